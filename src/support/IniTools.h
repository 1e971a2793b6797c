#pragma once
// One call per setting that reads it with a default or writes it, in the registry
// (under RegRootKey()) and in INI files. Arguments: location, Value, Default, DoWrite;
// DoWrite false reads, true writes.
//
// Registry calls never throw: a read gives Default when the value is missing, of
// another type or unreadable; a write returns Value when it succeeded and Default when
// it failed. Registry booleans are the REG_SZ texts "1" and "0", integers REG_DWORD,
// strings REG_SZ; the address is Path + "\" + Name.
//
// INI reads never fail (missing values give the default); a failed INI write throws
// EFileError ("Unable to write to <file>").
#include <cstdint>
#include <string>

#include "IniFile.h"
#include "RegistryStore.h"

namespace pinwright {

// The root of all registry calls below; HKEY_CURRENT_USER at start.
HKEY RegRootKey();
void SetRegRootKey(HKEY RootKey);

// Read: true exactly when the stored string is "1".
bool RegBoolValue(const std::string& Path, const std::string& Name, bool Value, bool Default,
                  bool DoWrite);
int32_t RegIntValue(const std::string& Path, const std::string& Name, int32_t Value,
                    int32_t Default, bool DoWrite);
// Read: an existing empty string stays empty.
std::string RegStrValue(const std::string& Path, const std::string& Name, const std::string& Value,
                        const std::string& Default, bool DoWrite);

// Read: nonzero integer is true, Default when missing or not a number. Write: "1" or
// "0"; returns Value.
bool IniBoolValue(TIniFile& Ini, const std::string& Section, const std::string& Ident, bool Value,
                  bool Default, bool DoWrite);
// Read: decimal, or hexadecimal after "0x" or "$"; Default when missing or not a
// number. Write: decimal; returns Value.
int32_t IniIntValue(TIniFile& Ini, const std::string& Section, const std::string& Ident,
                    int32_t Value, int32_t Default, bool DoWrite);
// Read: the text (at most 2047 characters), Default when missing or empty. Write:
// returns Value, or Default when Value is empty.
std::string IniStrValue(TIniFile& Ini, const std::string& Section, const std::string& Ident,
                        const std::string& Value, const std::string& Default, bool DoWrite);

}  // namespace pinwright
