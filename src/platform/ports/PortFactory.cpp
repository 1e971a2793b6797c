// The port factory: the one place that knows every port kind.
#include <utility>

#include "ControlLinePort.h"
#include "SimulatedPort.h"

namespace pinwright {

namespace {

PortFactory& Factory() {
  static PortFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<ControlLinePort> CreateDefaultControlLinePort(const std::string& name) {
  if (name == "SIM") return CreateSimulatedPort(name);
  return CreateSystemSerialPort(name);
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
