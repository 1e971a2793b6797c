// The system's serial ports, from the registry's device map (what the port drivers
// announce under HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM).
// The port's header first: windows.h names the modem-status bits as macros.
#include "ControlLinePort.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "WindowsText.h"

namespace pinwright {

std::vector<SerialPortInfo> ListSystemSerialPorts() {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return ports;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLen = 256;
    wchar_t data[256] = {};
    DWORD dataSize = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    LONG rc = ::RegEnumValueW(key, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    SerialPortInfo info;
    info.Name = Narrow(std::wstring(data, wcsnlen(data, dataSize / sizeof(wchar_t))));
    if (info.Name.empty()) continue;
    info.Device = PortDevicePath(info.Name);
    info.Model = Narrow(std::wstring(name, nameLen));  // the driver's device, "\Device\Serial0"
    ports.push_back(std::move(info));
  }
  ::RegCloseKey(key);
  std::stable_sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return ::_stricmp(a.Name.c_str(), b.Name.c_str()) < 0;
  });
  return ports;
}

}  // namespace pinwright
