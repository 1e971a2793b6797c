#pragma once
// The raw registry layer: one typed value addressed by a single path string,
// "key\path\ValueName". The part after the last backslash is the value name (empty:
// the key's default value); the key path comes without a leading backslash.
//
// No call throws and none keeps a key open: every failure (no backslash, key missing,
// type mismatch, store not writable) is a false result. A read never changes the
// store; a write creates the whole key path on demand.
#include <cstdint>
#include <string>
#include <vector>

#include "RegistryStore.h"

namespace pinwright {

// 1-based position of the last Ch in S; 0 when there is none.
int LastCharPos(char Ch, const std::string& S);

// Writes Size bytes at Data as a value of ValueType.
bool RegWriteValue(HKEY RootKey, const std::string& Path, uint32_t ValueType, const void* Data,
                   uint32_t Size);
// Reads a value of ValueType; on success Data holds its bytes and Size their number.
// A value of another type fails.
bool RegReadValue(HKEY RootKey, const std::string& Path, uint32_t ValueType,
                  std::vector<uint8_t>& Data, uint32_t& Size);

// REG_SZ: the characters and one NUL byte.
bool RegWriteString(HKEY RootKey, const std::string& Path, const std::string& Value);
// REG_DWORD: 4 bytes, little-endian.
bool RegWriteDWord(HKEY RootKey, const std::string& Path, uint32_t Value);
// Value is cleared first; on success it holds the stored bytes without the last one
// (the terminating NUL).
bool RegReadString(HKEY RootKey, const std::string& Path, std::string& Value);
// Value is set to 0 first; on success it holds the first 4 stored bytes, little-endian.
bool RegReadDWord(HKEY RootKey, const std::string& Path, uint32_t& Value);

}  // namespace pinwright
