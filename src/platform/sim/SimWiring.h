#pragma once
// The cable between the simulated target's serial adapter and its chip: which line carries
// each programming signal and which of them a level shifter inverts. The default is the
// cable "SIM" always had; PINWRIGHT_SIM_WIRING names another one in the words of the
// command line's wiring options:
//   reset:RTS,sck:TXD,mosi:DTR,miso:DSR,invert:sck+miso
// (outputs RTS, DTR, TXD, each on its own line; MISO on CTS, DSR, RI or RLSD/DCD;
// "invert:none" for no inversion). A part left out keeps the default cable's choice.
#include <array>
#include <cstdint>
#include <string>

namespace pinwright {

enum class SimLine : uint8_t { RTS, DTR, TXD };
enum class SimInput : uint8_t { CTS, DSR, RI, DCD };

struct SimWiring {
  SimLine Reset = SimLine::TXD;
  SimLine Sck = SimLine::RTS;
  SimLine Mosi = SimLine::DTR;
  SimInput Miso = SimInput::CTS;
  bool ResetInverted = false;
  bool SckInverted = true;
  bool MosiInverted = true;
  bool MisoInverted = true;

  bool operator==(const SimWiring&) const = default;
};

inline constexpr const char* kSimWiringVariable = "PINWRIGHT_SIM_WIRING";

// Reads a cable description; false with the reason ("mosi and sck are both on DTR").
bool ParseSimWiring(const std::string& text, SimWiring& wiring, std::string& why);
// The description ParseSimWiring reads back to the same cable.
std::string FormatSimWiring(const SimWiring& wiring);
// The cable PINWRIGHT_SIM_WIRING names, the default one when it is unset or empty; false
// with a text naming the variable when its value is malformed.
bool SimWiringFromEnvironment(SimWiring& wiring, std::string& error);

}  // namespace pinwright
