#pragma once
// UTF-8 <-> UTF-16 for the wide-character Windows calls (Windows builds only).
#include <string>

namespace pinwright {

// Invalid UTF-8 gives an empty result.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
inline std::string Narrow(const wchar_t* utf16) { return utf16 ? Narrow(std::wstring(utf16)) : std::string(); }
// The system's text for an error number of GetLastError().
std::string SystemErrorText(unsigned long error);

}  // namespace pinwright
