#pragma once
// The signal recording kept in memory, for a signal view: while the trace runs, every
// change the recorder is given (SignalRecorder.h) is kept here as well, with its time in
// nanoseconds since the trace started or was last cleared. Nothing is kept, and nothing
// costs, while it does not run. Also: a part of a trace as a Value Change Dump in the
// recorder's format, and a dump read back into a trace.
#include <cstdint>
#include <string>
#include <vector>

#include "SignalRecorder.h"

namespace pinwright {

struct SignalEvent {
  int64_t Ns;
  RecSignal Signal;
  bool Level;
  bool Sample;  // a MISO sample (written even when the level stayed)
};
using SignalTrace = std::vector<SignalEvent>;

void StartTrace();
// Stops and forgets the trace.
void StopTrace();
bool TraceRunning();
// Forgets what was kept; times count from now.
void ClearTrace();
// What was kept, in time order. A trace stops growing at kTraceLimit events.
const SignalTrace& Trace();
inline constexpr size_t kTraceLimit = 8'000'000;
// Counts every event kept since the program started, so a viewer can tell news cheaply.
uint64_t TraceGeneration();

// The recorder of the running trace, or nullptr (for ActiveRecorder).
SignalRecorder* RunningTrace();

// The events from `from` to `to` (nanoseconds) as a dump: each signal's level at `from`
// (x where it was never set) as its start values, times counted from `from`.
std::string TraceToVcd(const SignalTrace& trace, int64_t from, int64_t to);
// Reads a dump this program wrote (or any with the same signal names in scopes "isp" and
// "port"); false with the reason when it is no such dump.
bool ReadVcd(const std::string& text, SignalTrace& trace, std::string& why);

}  // namespace pinwright
