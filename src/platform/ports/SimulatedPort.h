#pragma once
// The "SIM" port kind: the serial port of the adapter in front of the simulated target
// ("SIM", or a numbered chip "SIM:1" to "SIM:16", sim/SimulatedChips.h).
#include <memory>
#include <string>

#include "ControlLinePort.h"

namespace pinwright {

// A ControlLinePort bound to the simulated chip its name gives.
std::unique_ptr<ControlLinePort> CreateSimulatedPort(const std::string& name);

}  // namespace pinwright
