#pragma once
// A cable's wiring as the bus sees it: the line of each programming signal and its
// polarity, with the words the command line's wiring options use, the presets of
// "Interfaces.Ini" and the bus's present settings.
#include <optional>
#include <string>
#include <vector>

#include "AVRProgTool.h"

namespace pinwright {

struct TWiring {
  TsDataOut Reset = csTXD;
  TsDataOut SCK = csRTS;
  TsDataOut MOSI = csDTR;
  TsDataIn MISO = csCTS;
  bool ResetInverted = false;
  bool SCKInverted = true;
  bool MOSIInverted = true;
  bool MISOInverted = true;

  bool operator==(const TWiring&) const = default;
};

// "RTS", "DTR", "TXD"; "CTS", "DSR", "RI", "RLSD".
const char* OutputLineName(TsDataOut line);
const char* InputLineName(TsDataIn line);
// "reset:TXD,sck:RTS,mosi:DTR,miso:CTS,invert:sck+mosi+miso" ("invert:none" for none).
std::string DescribeWiring(const TWiring& wiring);
// The same, one signal to a line, for people: "RESET on TxD, SCK on RTS (inverted), ...".
std::string DescribeWiringLong(const TWiring& wiring);

// The bus's lines and polarities now; the lines it has set (a line "not connected", csnone,
// counts as none of the three: such a bus gives an empty result).
std::optional<TWiring> WiringOf(const TsISPBus& bus);
void ApplyWiring(TsISPBus& bus, const TWiring& wiring);

// The presets of an "Interfaces.Ini" that are not disabled and name three different output
// lines and an input line, in button order.
std::vector<TWiring> ReadPresetWirings(const std::string& iniFile);
// Writes section "Button<n>" of that file with this wiring under the name given; empty when
// it worked, else why not.
std::string WritePresetWiring(const std::string& iniFile, int preset, const std::string& name, const TWiring& wiring);

}  // namespace pinwright
