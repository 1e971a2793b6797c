// The system's serial ports, from udev.
#include <fcntl.h>
#include <libudev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

#include "ControlLinePort.h"

namespace pinwright {

namespace {

// Asks the driver without opening the port where sysfs tells the UART type already:
// opening a serial port raises RTS and DTR, which would disturb a connected target.
bool Is8250Present(udev_device* dev, const char* node) {
  if (const char* type = udev_device_get_sysattr_value(dev, "type")) {
    return std::atoi(type) != PORT_UNKNOWN;
  }
  if (!node) return false;
  int fd = ::open(node, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct ss{};
  bool present = ::ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type != PORT_UNKNOWN;
  ::close(fd);
  return present;
}

std::string ModelOf(udev_device* dev) {
  static const char* const kKeys[] = {"ID_MODEL_FROM_DATABASE", "ID_MODEL"};
  for (const char* key : kKeys) {
    for (udev_device* d = dev; d; d = udev_device_get_parent(d)) {
      if (const char* v = udev_device_get_property_value(d, key); v && *v) return v;
    }
  }
  // Without the udev database (no udev daemon) the USB device still names itself.
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device")) {
    if (const char* v = udev_device_get_sysattr_value(usb, "product"); v && *v) return v;
  }
  return "";
}

bool NameBefore(const SerialPortInfo& a, const SerialPortInfo& b) {
  return ::strcasecmp(a.Name.c_str(), b.Name.c_str()) < 0;
}

// "usb-FTDI_TTL232R-3V3_FT9ABCDE-if00-port0" -> "FTDI TTL232R-3V3 FT9ABCDE": what udev put
// into the name, for an adapter whose port has no model of its own.
std::string ModelFromIdName(std::string name) {
  if (name.rfind("usb-", 0) == 0) name.erase(0, 4);
  if (const size_t at = name.rfind("-if"); at != std::string::npos) name.resize(at);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

}  // namespace

std::vector<SerialPortInfo> ListPortsById(const std::vector<SerialPortInfo>& ports, const std::string& folder) {
  std::vector<SerialPortInfo> named;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    const std::filesystem::path target = std::filesystem::canonical(it->path(), linkError);
    if (linkError) continue;  // a link to an adapter that is gone
    for (const SerialPortInfo& port : ports) {
      std::error_code portError;
      if (port.Device.empty() || std::filesystem::canonical(port.Device, portError) != target || portError) continue;
      const std::string id = it->path().filename().string();
      const std::string model = port.Model.empty() ? ModelFromIdName(id) : port.Model;
      named.push_back({it->path().string(), it->path().string(), model + ", " + port.Name});
      break;
    }
  }
  std::sort(named.begin(), named.end(), NameBefore);
  return named;
}

std::vector<SerialPortInfo> ListSystemSerialPorts() {
  std::vector<SerialPortInfo> ports;
  udev* ud = udev_new();
  if (!ud) return ports;
  udev_enumerate* en = udev_enumerate_new(ud);
  if (en && udev_enumerate_add_match_subsystem(en, "tty") >= 0 && udev_enumerate_scan_devices(en) >= 0) {
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
      udev_device* dev = udev_device_new_from_syspath(ud, udev_list_entry_get_name(entry));
      if (!dev) continue;
      const char* sysname = udev_device_get_sysname(dev);
      // Consoles, virtual terminals and pseudo terminals have no device behind them.
      const char* syspath = udev_device_get_syspath(dev);
      bool real = sysname && syspath && udev_device_get_parent(dev) != nullptr &&
                  ::access((std::string(syspath) + "/device").c_str(), F_OK) == 0;
      const char* node = udev_device_get_devnode(dev);
      std::string device = node ? node : (sysname ? "/dev/" + std::string(sysname) : "");
      // The 8250 driver registers placeholders for UARTs that are not there.
      if (real && std::strncmp(sysname, "ttyS", 4) == 0) {
        real = Is8250Present(dev, device.c_str());
      }
      if (real) {
        SerialPortInfo info;
        info.Device = device;
        info.Name = sysname;
        if (device.size() == 10 && device.compare(0, 9, "/dev/ttyS") == 0 && device[9] >= '0' && device[9] <= '8') {
          info.Name = "COM" + std::string(1, static_cast<char>(device[9] + 1));
        }
        info.Model = ModelOf(dev);
        ports.push_back(std::move(info));
      }
      udev_device_unref(dev);
    }
  }
  if (en) udev_enumerate_unref(en);
  udev_unref(ud);
  std::stable_sort(ports.begin(), ports.end(), NameBefore);
  // Then the adapters' lasting names, where udev made them.
  std::vector<SerialPortInfo> byId = ListPortsById(ports, "/dev/serial/by-id");
  ports.insert(ports.end(), byId.begin(), byId.end());
  return ports;
}

}  // namespace pinwright
