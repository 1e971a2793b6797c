#pragma once
// The registry calls of the system, apart from the store's own types (windows.h names
// the root keys as macros, which the store's header declares as constants).
#include <cstdint>
#include <string>
#include <vector>

namespace pinwright::winreg {

bool Write(uint32_t root, const std::string& keyPath, const std::string& valueName, uint32_t type,
           const std::vector<uint8_t>& data);
bool Read(uint32_t root, const std::string& keyPath, const std::string& valueName, uint32_t& type,
          std::vector<uint8_t>& data);
bool KeyExists(uint32_t root, const std::string& keyPath);

}  // namespace pinwright::winreg
