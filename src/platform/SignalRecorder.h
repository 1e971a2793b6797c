#pragma once
// Records the programming signals as a Value Change Dump (nanosecond timescale).
//
// Active() is non-null when PINWRIGHT_VCD names a file (or a recorder was started by hand),
// or while the trace in memory runs (SignalTrace.h; with a file, both are written).
// The port layer records the raw lines, the bus the ISP signals as the target sees them.
// A change is written only when a level changes; MISO at every sample.
#include <cstdint>
#include <memory>
#include <string>

namespace pinwright {

enum class RecSignal : uint8_t {
  // ISP signals, logical levels after polarity
  RESET, SCK, MOSI, MISO,
  // raw lines
  RTS, DTR, TXD, CTS, DSR, RI, DCD,
};

class SignalRecorder {
 public:
  virtual ~SignalRecorder() = default;
  // A level change; written only when it differs from the last one written.
  virtual void Level(RecSignal signal, bool level) = 0;
  // A sample; always written (MISO, each time the bus reads it).
  virtual void Sample(RecSignal signal, bool level) = 0;
  // The same at a time already past (active clock, nanoseconds): a change that went out in
  // a stream of pin states sent earlier. A time before the last one written counts as that.
  virtual void LevelAt(RecSignal signal, bool level, int64_t ns) = 0;
  virtual void SampleAt(RecSignal signal, bool level, int64_t ns) = 0;
  virtual void Flush() = 0;
};

// "RESET", "SCK", ... "DCD".
const char* RecSignalName(RecSignal signal);
// The one-character name a signal has in the dump ('A' for RESET, in the enumeration's order).
char VcdId(RecSignal signal);
// The dump's header, up to and with $enddefinitions: the ISP signals in scope "isp", the
// raw lines in scope "port".
std::string VcdHeader();

// The recorder in use, or nullptr. The first call looks at PINWRIGHT_VCD.
SignalRecorder* ActiveRecorder();
// Whether the calling thread records into it (on unless turned off): the targets of a
// parallel run, each on a thread of its own, do not write into the one recording.
void SetThreadRecording(bool on);
// Starts recording into a file (replacing any recorder in use), written by the file
// writer's rules; false when it cannot be written, with the reason in *why
// ("permission denied").
bool StartRecording(const std::string& path, std::string* why = nullptr);
// Ends recording and puts the file in place; false when not all of the recording got
// there, with the reason in *why ("no space left on device"). A recording still running
// when the program ends is finished then, and a failure is told on the error output.
bool StopRecording(std::string* why = nullptr);

}  // namespace pinwright
