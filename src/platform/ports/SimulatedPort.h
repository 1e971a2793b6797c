#pragma once
// The "SIM" port kind: the serial port of the adapter in front of the simulated target.
#include <memory>
#include <string>

#include "ControlLinePort.h"

namespace pinwright {

// A ControlLinePort bound to the shared simulated target.
std::unique_ptr<ControlLinePort> CreateSimulatedPort(const std::string& name);

}  // namespace pinwright
