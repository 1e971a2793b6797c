#pragma once
// The debug-output channel: lines go to standard error when PINWRIGHT_DEBUG is set,
// nowhere otherwise. A test may install a sink to capture them.
#include <functional>
#include <string>

namespace pinwright {

void DebugOutput(const std::string& line);
// Marks a new run in the output (the bus clears the viewer when it is created).
void DebugClear();
using DebugSink = std::function<void(const std::string& line)>;
// Installs a sink that receives every line whatever PINWRIGHT_DEBUG says; empty removes it.
void SetDebugSink(DebugSink sink);

}  // namespace pinwright
