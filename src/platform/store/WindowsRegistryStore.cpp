#include "RegistryStore.h"
#include "WindowsRegistryCalls.h"

namespace pinwright {

// The same rules for names as the other stores: a malformed path or an unknown root
// writes nothing.
bool WindowsRegistryStore::WriteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                                  uint32_t type, const std::vector<uint8_t>& data) {
  if (RootKeyName(root).empty() || !ValidRegistryKeyPath(keyPath) || !ValidRegistryValueName(valueName)) return false;
  return winreg::Write(root, keyPath, valueName, type, data);
}

bool WindowsRegistryStore::ReadValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                                 uint32_t& type, std::vector<uint8_t>& data) {
  if (RootKeyName(root).empty()) return false;
  return winreg::Read(root, keyPath, valueName, type, data);
}

bool WindowsRegistryStore::KeyExists(HKEY root, const std::string& keyPath) {
  if (RootKeyName(root).empty()) return false;
  return winreg::KeyExists(root, keyPath);
}

}  // namespace pinwright
