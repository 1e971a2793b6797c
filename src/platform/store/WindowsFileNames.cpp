#include "FileNames.h"

#include <string_view>

namespace pinwright {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9 name devices in every folder, also with an
// extension and trailing spaces ("nul.txt", "CON ").
bool IsDeviceName(std::string_view part) {
  const size_t dot = part.find('.');
  std::string_view stem = part.substr(0, dot);
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const char* name : {"CON", "PRN", "AUX", "NUL"})
    if (SameLetters(stem, name)) return true;
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
    return SameLetters(stem.substr(0, 3), "COM") || SameLetters(stem.substr(0, 3), "LPT");
  return false;
}

}  // namespace

std::string FileNameProblem(const std::string& fileName) {
  std::string_view rest = fileName;
  // The long-name prefix ("\\?\C:\...") and a drive ("C:") are no part of any name.
  if (rest.starts_with("\\\\?\\")) rest.remove_prefix(4);
  if (rest.size() >= 2 && rest[1] == ':' && Upper(rest[0]) >= 'A' && Upper(rest[0]) <= 'Z') rest.remove_prefix(2);
  for (unsigned char c : rest) {
    if (c < 32 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return "is not a file name: Windows allows none of < > : \" | ? * in a file name";
    }
  }
  const size_t sep = rest.find_last_of("\\/");
  const std::string_view last = sep == std::string_view::npos ? rest : rest.substr(sep + 1);
  if (IsDeviceName(last)) {
    return "is not a file name: Windows keeps " + std::string(last) +
           " for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension)";
  }
  return {};
}

}  // namespace pinwright
