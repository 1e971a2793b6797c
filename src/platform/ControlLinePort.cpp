#include "ControlLinePort.h"

#include <cctype>
#include <utility>

#include "PosixSerialPort.h"

#if __has_include("SimulatedTarget.h")
#include "SimulatedTarget.h"
#else
namespace pinwright {
std::unique_ptr<ControlLinePort> CreateSimulatedPort(const std::string& name);
}
#endif

namespace pinwright {

namespace {

PortFactory& Factory() {
  static PortFactory factory;
  return factory;
}

bool IsPlainDeviceName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

// A path below /dev/ with no "." or ".." component and no empty one, so that a name
// given on the command line or in the settings cannot reach anything but a device node.
bool IsDevicePath(const std::string& path) {
  constexpr std::string_view kDev = "/dev/";
  if (path.size() <= kDev.size() || path.compare(0, kDev.size(), kDev) != 0) return false;
  size_t start = kDev.size();
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7F) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string PortDevicePath(const std::string& name) {
  if (name == "SIM") return "";
  // "COM1".."COM9", in any letter case as Windows takes them.
  if (name.size() == 4 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm') && name[3] >= '1' && name[3] <= '9') {
    return "/dev/ttyS" + std::string(1, static_cast<char>(name[3] - 1));
  }
  if (name.find('/') != std::string::npos) return IsDevicePath(name) ? name : "";
  return IsPlainDeviceName(name) ? "/dev/" + name : "";
}

std::unique_ptr<ControlLinePort> CreateDefaultControlLinePort(const std::string& name) {
  if (name == "SIM") return CreateSimulatedPort(name);
  return std::make_unique<PosixSerialPort>(name);
}

std::unique_ptr<ControlLinePort> CreateControlLinePort(const std::string& name) {
  if (Factory()) return Factory()(name);
  return CreateDefaultControlLinePort(name);
}

void SetPortFactory(PortFactory factory) { Factory() = std::move(factory); }

std::vector<SerialPortInfo> ListSerialPortsWithSim() {
  std::vector<SerialPortInfo> list = ListSystemSerialPorts();
  list.push_back({"SIM", "", "simulated AT89S5253"});
  return list;
}

bool ProbeSerialPort(const std::string& name) {
  if (name == "SIM") return true;
  auto port = CreateControlLinePort(name);
  if (!port || !port->Open()) return false;
  port->Close();
  return true;
}

}  // namespace pinwright
