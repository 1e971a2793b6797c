#include "VersionResource.h"

#include <cctype>

#include "SysCalls.h"

namespace pinwright {

std::string FileTypeFromExtension(const std::string& fileName) {
  constexpr size_t kMaxFileTypeLength = 80;
  const size_t sep = fileName.find_last_of(sys::PathSeparators());
  const std::string name = sep == std::string::npos ? fileName : fileName.substr(sep + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return "File";
  std::string text;
  for (size_t i = dot + 1; i < name.size(); ++i) text += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  text += " File";
  if (text.size() > kMaxFileTypeLength) text.resize(kMaxFileTypeLength);
  return text;
}

}  // namespace pinwright
