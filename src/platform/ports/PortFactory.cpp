// The port factory: the one place that knows every port kind.
#include <utility>

#include "ControlLinePort.h"
#include "FtdiPort.h"
#include "SimulatedChips.h"
#include "SimulatedPort.h"

namespace pinwright {

namespace {

PortFactory& Factory() {
  static PortFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<ControlLinePort> CreateDefaultControlLinePort(const std::string& name) {
  if (IsSimulatedSerialPortName(name)) return CreateSimulatedPort(name);
  if (IsFtdiPortName(name)) return CreateFtdiPort(name);
  return CreateSystemSerialPort(name);
}

std::unique_ptr<ControlLinePort> CreateControlLinePort(const std::string& name) {
  if (Factory()) return Factory()(name);
  return CreateDefaultControlLinePort(name);
}

void SetPortFactory(PortFactory factory) { Factory() = std::move(factory); }

std::vector<SerialPortInfo> ListSerialPortsWithSim() {
  std::vector<SerialPortInfo> list = ListSystemSerialPorts();
  for (const FtdiAdapterInfo& a : ListFtdiAdapters()) {
    // By serial number where the adapter has one, so the name stays when it moves socket.
    const std::string id = a.Serial.empty() ? std::to_string(a.Index) : a.Serial;
    list.push_back({"ftdi:" + id, "", a.Description.empty() ? "FTDI adapter, bit-bang" : a.Description + ", bit-bang"});
  }
  list.push_back({"SIM", "", "simulated AT89S5253"});
  list.push_back({"ftdi:SIM", "", "simulated AT89S5253 behind an FTDI adapter"});
  return list;
}

bool ProbeSerialPort(const std::string& name) {
  if (SimulatedChipNumber(name) >= 0) return true;
  auto port = CreateControlLinePort(name);
  if (!port || !port->Open()) return false;
  port->Close();
  return true;
}

}  // namespace pinwright
