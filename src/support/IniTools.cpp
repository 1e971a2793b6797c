/*
 * Loads or stores one setting per call: DoWrite picks the direction, so a caller can use the same
 * call for both. The Reg functions work under a root shared by all of them and return Default when
 * a read or write fails. The Ini functions work on the file object passed in and do not check
 * their writes.
 */
#include "IniTools.h"

#include "MiniReg.h"

namespace pinwright {

namespace {
// Changing this redirects every later Reg call, reads and writes alike.
HKEY CurrentRoot = HKEY_CURRENT_USER;

// Path "A\B" and Name "C" give "A\B\C", so Path comes without a trailing backslash.
std::string Address(const std::string& Path, const std::string& Name) { return Path + "\\" + Name; }
}  // namespace

HKEY RegRootKey() { return CurrentRoot; }
void SetRegRootKey(HKEY RootKey) { CurrentRoot = RootKey; }

bool RegBoolValue(const std::string& Path, const std::string& Name, bool Value, bool Default,
                  bool DoWrite) {
  if (DoWrite) return RegWriteString(CurrentRoot, Address(Path, Name), Value ? "1" : "0") ? Value : Default;
  std::string text;
  if (!RegReadString(CurrentRoot, Address(Path, Name), text)) return Default;
  // Any stored text other than "1" reads as false; Default stands in only when the read fails.
  return text == "1";
}

int32_t RegIntValue(const std::string& Path, const std::string& Name, int32_t Value, int32_t Default,
                    bool DoWrite) {
  if (DoWrite)
    return RegWriteDWord(CurrentRoot, Address(Path, Name), static_cast<uint32_t>(Value)) ? Value : Default;
  uint32_t n = 0;
  if (!RegReadDWord(CurrentRoot, Address(Path, Name), n)) return Default;
  // Undoes the cast made on writing: -1 is stored as 4294967295 and comes back as -1.
  return static_cast<int32_t>(n);
}

std::string RegStrValue(const std::string& Path, const std::string& Name, const std::string& Value,
                        const std::string& Default, bool DoWrite) {
  if (DoWrite) return RegWriteString(CurrentRoot, Address(Path, Name), Value) ? Value : Default;
  std::string text;
  if (!RegReadString(CurrentRoot, Address(Path, Name), text)) return Default;
  return text;
}

bool IniBoolValue(TIniFile& Ini, const std::string& Section, const std::string& Ident, bool Value,
                  bool Default, bool DoWrite) {
  if (!DoWrite) return Ini.ReadBool(Section, Ident, Default);
  Ini.WriteBool(Section, Ident, Value);
  return Value;
}

int32_t IniIntValue(TIniFile& Ini, const std::string& Section, const std::string& Ident, int32_t Value,
                    int32_t Default, bool DoWrite) {
  if (!DoWrite) return Ini.ReadInteger(Section, Ident, Default);
  Ini.WriteInteger(Section, Ident, Value);
  return Value;
}

std::string IniStrValue(TIniFile& Ini, const std::string& Section, const std::string& Ident,
                        const std::string& Value, const std::string& Default, bool DoWrite) {
  if (!DoWrite) {
    std::string text = Ini.ReadString(Section, Ident, Default);
    // An empty entry counts as missing here, whereas RegStrValue returns a stored empty text as it
    // is.
    return text.empty() ? Default : text;
  }
  Ini.WriteString(Section, Ident, Value);
  // The empty text is still written, but the caller gets Default, as a later read would give.
  return Value.empty() ? Default : Value;
}

}  // namespace pinwright
