#include "DebugChannel.h"

#include <cstdio>
#include <cstdlib>

#include "SysCalls.h"

namespace pinwright {

namespace {
DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}
bool Enabled() {
  static const bool enabled = sys::getenv("PINWRIGHT_DEBUG") != nullptr;
  return enabled;
}
}  // namespace

void DebugOutput(const std::string& line) {
  if (Sink()) Sink()(line);
  if (Enabled()) std::fprintf(stderr, "%s\n", line.c_str());
}

void DebugClear() {
  if (Enabled()) std::fprintf(stderr, "----\n");
}

void SetDebugSink(DebugSink sink) { Sink() = std::move(sink); }

}  // namespace pinwright
