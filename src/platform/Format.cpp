#include "Format.h"

#include <cstdio>
#include <vector>

namespace pinwright {

std::string FormatImpl(bool upperHex, const char* pattern, ...) {
  std::string fmt = pattern ? pattern : "";
  if (upperHex) {
    // Turn every "%...x" conversion into "%...X"; "%%" is left alone.
    for (size_t i = 0; i < fmt.size(); ++i) {
      if (fmt[i] != '%') continue;
      size_t j = i + 1;
      if (j < fmt.size() && fmt[j] == '%') {
        i = j;
        continue;
      }
      while (j < fmt.size() && std::string_view("-+ #0123456789.*hlLqjzt").find(fmt[j]) != std::string_view::npos) ++j;
      if (j < fmt.size() && fmt[j] == 'x') fmt[j] = 'X';
      i = j;
    }
  }
  va_list ap;
  va_start(ap, pattern);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt.c_str(), ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt.c_str(), ap2);
    out.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

}  // namespace pinwright
