#pragma once
// -v and -vv: what the bus does, on standard error, for a user who debugs the wiring without
// a logic analyser. -v gives a line for each instruction the bus carries out and what came
// back; -vv also every frame, the bytes sent on MOSI and those received from MISO in hex,
// slot by slot ("--" where the slot carried the other way).
#include <string>
#include <vector>

#include "AVRProgTool.h"

namespace pinwright {

// "frame 3: sent AC 53 -- 00  received -- -- 53 --"
std::string FrameText(int number, const std::vector<TsISPBus::TFrameSlot>& slots);

// Sets the bus's traces for the verbosity (0: none); each line names the port.
void AttachTraces(TsISPBus& bus, int verbosity);

}  // namespace pinwright
