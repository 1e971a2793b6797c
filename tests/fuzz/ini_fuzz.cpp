// libFuzzer entry for the INI files through the profile helpers. The input is a file's
// text, then (after NUL bytes) a section, an ident and a value to write. Any file reads
// without harm; a write that is refused leaves the file as it was; a write that is done
// reads back, and every other value reads as before.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "FuzzSupport.h"
#include "platform/store/IniFile.h"
#include "support/IniTools.h"

namespace {

using namespace pinwright;

std::string Contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names are found with blanks trimmed and without regard to ASCII case.
std::string Key(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  std::string k = s.substr(b, e - b);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

Values ReadAll(const TIniFile& ini) {
  Values all;
  for (const std::string& s : ini.ReadSections()) {
    for (const std::string& i : ini.ReadSection(s)) all[{Key(s), Key(i)}] = ini.ReadString(s, i, "\x01");
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto f = fuzz::Fields(data, size);
  f.resize(4);
  const std::string& section = f[1];
  const std::string& ident = f[2];
  // Values are read back up to 2047 characters, as the operating system's profile calls do.
  const std::string value = f[3].substr(0, 2047);
  const auto path = fuzz::Folder() / "fuzz.ini";
  fuzz::WriteFile(path, f[0]);
  TIniFile ini(path.string());
  const Values before = ReadAll(ini);

  const std::string old = Contents(path);
  bool written = true;
  try {
    IniStrValue(ini, section, ident, value, "\x02", true);
  } catch (const EFileError&) {
    written = false;
  }
  if (!written) {
    fuzz::Check(Contents(path) == old, "a refused write changed the file");
    return 0;
  }
  // An empty value reads back as the reader's default.
  const std::string expected = value.empty() ? "\x03" : value;
  const std::string back = IniStrValue(ini, section, ident, "", "\x03", false);
  fuzz::Check(back == expected, "written [" + section + "] " + ident + "=" + expected + ", read back " + back);
  Values after = ReadAll(ini);
  for (const auto& [name, v] : before) {
    if (name == std::make_pair(Key(section), Key(ident))) continue;
    auto it = after.find(name);
    fuzz::Check(it != after.end() && it->second == v,
                "[" + name.first + "] " + name.second + " changed by a write of [" + section + "] " + ident);
  }

  // The number and truth helpers read back what they wrote.
  const int32_t n = static_cast<int32_t>(size * 2654435761u);
  try {
    IniIntValue(ini, section, ident, n, 0, true);
    fuzz::Check(IniIntValue(ini, section, ident, 0, n ^ 1, false) == n, "a number did not read back");
    IniBoolValue(ini, section, ident, (n & 1) != 0, false, true);
    fuzz::Check(IniBoolValue(ini, section, ident, false, (n & 1) == 0, false) == ((n & 1) != 0),
                "a truth value did not read back");
  } catch (const EFileError&) {
    fuzz::Fail("a number write was refused where a text write was done");
  }
  return 0;
}
