#include "MiniReg.h"

namespace pinwright {

namespace {

// "key\path\Name" into the key path and the value name; false without a backslash.
bool SplitPath(const std::string& Path, std::string& key, std::string& name) {
  int pos = LastCharPos('\\', Path);
  if (pos == 0) return false;
  key = Path.substr(0, static_cast<size_t>(pos - 1));
  name = Path.substr(static_cast<size_t>(pos));
  return true;
}

}  // namespace

int LastCharPos(char Ch, const std::string& S) {
  size_t pos = S.rfind(Ch);
  return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

bool RegWriteValue(HKEY RootKey, const std::string& Path, uint32_t ValueType, const void* Data,
                   uint32_t Size) {
  std::string key, name;
  if (!SplitPath(Path, key, name)) return false;
  if (Size > 0 && Data == nullptr) return false;
  const auto* bytes = static_cast<const uint8_t*>(Data);
  std::vector<uint8_t> data(bytes, bytes + Size);
  return ActiveRegistryStore().WriteValue(RootKey, key, name, ValueType, data);
}

bool RegReadValue(HKEY RootKey, const std::string& Path, uint32_t ValueType,
                  std::vector<uint8_t>& Data, uint32_t& Size) {
  Data.clear();
  Size = 0;
  std::string key, name;
  if (!SplitPath(Path, key, name)) return false;
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  if (!ActiveRegistryStore().ReadValue(RootKey, key, name, type, data)) return false;
  if (type != ValueType) return false;
  Data = std::move(data);
  Size = static_cast<uint32_t>(Data.size());
  return true;
}

bool RegWriteString(HKEY RootKey, const std::string& Path, const std::string& Value) {
  std::vector<uint8_t> data(Value.begin(), Value.end());
  data.push_back(0);
  return RegWriteValue(RootKey, Path, REG_SZ, data.data(), static_cast<uint32_t>(data.size()));
}

bool RegWriteDWord(HKEY RootKey, const std::string& Path, uint32_t Value) {
  const uint8_t data[4] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8),
                           static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 24)};
  return RegWriteValue(RootKey, Path, REG_DWORD, data, 4);
}

bool RegReadString(HKEY RootKey, const std::string& Path, std::string& Value) {
  Value.clear();
  std::vector<uint8_t> data;
  uint32_t size = 0;
  if (!RegReadValue(RootKey, Path, REG_SZ, data, size)) return false;
  if (size > 0) Value.assign(data.begin(), data.end() - 1);
  return true;
}

bool RegReadDWord(HKEY RootKey, const std::string& Path, uint32_t& Value) {
  Value = 0;
  std::vector<uint8_t> data;
  uint32_t size = 0;
  if (!RegReadValue(RootKey, Path, REG_DWORD, data, size)) return false;
  for (uint32_t i = 0; i < size && i < 4; ++i) Value |= static_cast<uint32_t>(data[i]) << (8 * i);
  return true;
}

}  // namespace pinwright
