#include "SignalTrace.h"

#include <algorithm>
#include <array>
#include <map>
#include <sstream>

#include "RecordingClock.h"

namespace pinwright {

namespace {

constexpr int kSignals = static_cast<int>(RecSignal::DCD) + 1;

class TraceRecorder final : public SignalRecorder {
 public:
  SignalTrace Events;
  bool Running = false;
  uint64_t Generation = 0;

  void Restart() {
    Events.clear();
    Time_.Start();
    LastTime_ = 0;
    Last_.fill(-1);
  }

  void Level(RecSignal signal, bool level) override { LevelAt(signal, level, ClockNow()); }
  void Sample(RecSignal signal, bool level) override { SampleAt(signal, level, ClockNow()); }
  void LevelAt(RecSignal signal, bool level, int64_t ns) override {
    const int i = static_cast<int>(signal);
    if (i < 0 || i >= kSignals || Last_[static_cast<size_t>(i)] == (level ? 1 : 0)) return;
    Add(signal, level, ns, false);
  }
  void SampleAt(RecSignal signal, bool level, int64_t ns) override {
    const int i = static_cast<int>(signal);
    if (i < 0 || i >= kSignals) return;
    Add(signal, level, ns, true);
  }
  void Flush() override {}

 private:
  int64_t ClockNow() { return Time_.ClockNow(LastTime_); }
  void Add(RecSignal signal, bool level, int64_t ns, bool sample) {
    ClockNow();
    if (Events.size() >= kTraceLimit) return;
    const int64_t t = Time_.At(ns, LastTime_);
    LastTime_ = t;
    Last_[static_cast<size_t>(signal)] = level ? 1 : 0;
    Events.push_back({t, signal, level, sample});
    ++Generation;
  }

  TRecordingClock Time_;
  int64_t LastTime_ = 0;
  std::array<signed char, kSignals> Last_{};
};

TraceRecorder& TheTrace() {
  static TraceRecorder trace;
  return trace;
}

}  // namespace

void StartTrace() {
  TraceRecorder& t = TheTrace();
  if (t.Running) return;
  t.Restart();
  t.Running = true;
}

void StopTrace() {
  TraceRecorder& t = TheTrace();
  t.Running = false;
  t.Events.clear();
  t.Events.shrink_to_fit();
}

bool TraceRunning() { return TheTrace().Running; }

void ClearTrace() {
  if (TheTrace().Running) TheTrace().Restart();
}

const SignalTrace& Trace() { return TheTrace().Events; }
uint64_t TraceGeneration() { return TheTrace().Generation; }

SignalRecorder* RunningTrace() { return TheTrace().Running ? &TheTrace() : nullptr; }

std::string TraceToVcd(const SignalTrace& trace, int64_t from, int64_t to) {
  std::array<char, kSignals> start;
  start.fill('x');
  auto first = std::lower_bound(trace.begin(), trace.end(), from, [](const SignalEvent& e, int64_t t) { return e.Ns < t; });
  for (auto it = trace.begin(); it != first; ++it) start[static_cast<size_t>(it->Signal)] = it->Level ? '1' : '0';
  std::string out = VcdHeader();
  out += "#0\n$dumpvars\n";
  for (int i = 0; i < kSignals; ++i) {
    out += start[static_cast<size_t>(i)];
    out += VcdId(static_cast<RecSignal>(i));
    out += '\n';
  }
  out += "$end\n";
  int64_t last = 0;
  for (auto it = first; it != trace.end() && it->Ns <= to; ++it) {
    const int64_t t = it->Ns - from;
    if (t != last) {
      out += '#';
      out += std::to_string(t);
      out += '\n';
      last = t;
    }
    out += it->Level ? '1' : '0';
    out += VcdId(it->Signal);
    out += '\n';
  }
  if (to - from > last) {
    out += '#';
    out += std::to_string(to - from);
    out += '\n';
  }
  return out;
}

bool ReadVcd(const std::string& text, SignalTrace& trace, std::string& why) {
  trace.clear();
  std::map<std::string, RecSignal> names;  // id -> signal
  std::istringstream in(text);
  std::string tok, scope;
  int64_t now = 0;
  bool definitions = false, dumpvars = false;
  while (in >> tok) {
    if (tok == "$scope") {
      std::string kind;
      in >> kind >> scope;
    } else if (tok == "$var") {
      std::string type, width, id, name;
      in >> type >> width >> id >> name;
      for (int i = 0; i < kSignals; ++i) {
        const RecSignal s = static_cast<RecSignal>(i);
        const std::string wanted = i <= static_cast<int>(RecSignal::MISO) ? "isp" : "port";
        if (scope == wanted && name == RecSignalName(s)) names[id] = s;
      }
    } else if (tok == "$enddefinitions") {
      definitions = true;
    } else if (tok == "$dumpvars") {
      dumpvars = true;
    } else if (tok == "$end") {
      dumpvars = false;
    } else if (tok[0] == '$') {
      // Another section ($date, $version, $timescale, $comment, $upscope): up to its $end.
      if (tok != "$upscope")
        while (in >> tok && tok != "$end") {
        }
    } else if (tok[0] == '#') {
      try {
        const int64_t t = std::stoll(tok.substr(1));
        if (t < now) {
          why = "the times go backwards at " + tok;
          return false;
        }
        now = t;
      } catch (const std::exception&) {
        why = "\"" + tok + "\" is no time";
        return false;
      }
    } else if ((tok[0] == '0' || tok[0] == '1') && definitions) {
      auto it = names.find(tok.substr(1));
      if (it == names.end()) continue;
      // MISO is written at every sample: each entry is one.
      const bool sample = it->second == RecSignal::MISO && !dumpvars;
      trace.push_back({now, it->second, tok[0] == '1', sample});
    }
  }
  if (!definitions || names.empty()) {
    why = "no signal recording of this program (no RESET, SCK, MOSI or MISO in it)";
    return false;
  }
  return true;
}

}  // namespace pinwright
