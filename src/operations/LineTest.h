#pragma once
// Testing each line of a port by hand: the three outputs set to a level, the four inputs
// read (with a loopback plug RTS shows on CTS and DTR on DSR; with a meter, on the pins).
// The command line's `lines` and the setup dialog's line panel share it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AVRProgTool.h"

namespace pinwright {

struct TInputStates {
  bool CTS = false, DSR = false, RI = false, DCD = false;
  bool operator==(const TInputStates&) const = default;
};

using TOutputSettings = std::vector<std::pair<TsDataOut, bool>>;

// The inputs of the bus's open port; empty when they cannot be read.
std::optional<TInputStates> ReadInputStates(TsISPBus& bus);
// "CTS=1 DSR=0 RI=0 DCD=1".
std::string FormatInputStates(const TInputStates& states);
// "rts=1,dtr=0,txd=1" (any of the three, each at most once, 0 or 1, names in any case);
// false with the reason.
bool ParseOutputSettings(const std::string& text, TOutputSettings& settings, std::string& why);
// Sets them in the order given; false when one did not reach the port.
bool ApplyOutputSettings(TsISPBus& bus, const TOutputSettings& settings);

}  // namespace pinwright
