#pragma once
// Text formatting for every message the program shows.
//
// Format() takes a printf-style pattern. Following the program's text convention,
// "%x" prints upper-case hexadecimal ("%.4x" of 0x2fc0 gives "2FC0"); use FormatLower()
// for the few texts that are defined in lower case. std::string arguments may be
// passed directly for "%s".
#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

namespace pinwright {

std::string FormatImpl(bool upperHex, const char* pattern, ...);

namespace detail {
template <class T>
decltype(auto) FormatArg(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.c_str();
  } else {
    return v;
  }
}
}  // namespace detail

template <class... A>
std::string Format(const char* pattern, const A&... args) {
  return FormatImpl(true, pattern, detail::FormatArg(args)...);
}

template <class... A>
std::string FormatLower(const char* pattern, const A&... args) {
  return FormatImpl(false, pattern, detail::FormatArg(args)...);
}

}  // namespace pinwright
