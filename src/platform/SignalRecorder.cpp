#include "SignalRecorder.h"
#include "SysCalls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Clock.h"
#include "RecordingClock.h"
#include "SignalTrace.h"
#include "store/FileWriter.h"

namespace pinwright {

namespace {

constexpr int kSignals = 11;
constexpr const char* kNames[kSignals] = {"RESET", "SCK", "MOSI", "MISO", "RTS", "DTR",
                                          "TXD",   "CTS", "DSR",  "RI",   "DCD"};

}  // namespace

const char* RecSignalName(RecSignal signal) {
  const int i = static_cast<int>(signal);
  return i >= 0 && i < kSignals ? kNames[i] : "?";
}

char VcdId(RecSignal signal) { return static_cast<char>('A' + static_cast<int>(signal)); }

std::string VcdHeader() {
  std::string h;
  char date[64] = "";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (sys::localtime(now, tm)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
  h += std::string("$date ") + date + " $end\n";
  h += std::string("$version Pinwright ") + PINWRIGHT_VERSION + " $end\n";
  h += "$timescale 1ns $end\n";
  h += "$scope module isp $end\n";
  for (int i = 0; i < kSignals; ++i) {
    if (i == static_cast<int>(RecSignal::RTS)) h += "$upscope $end\n$scope module port $end\n";
    h += std::string("$var wire 1 ") + VcdId(static_cast<RecSignal>(i)) + " " + kNames[i] + " $end\n";
  }
  h += "$upscope $end\n$enddefinitions $end\n";
  return h;
}

namespace {

// Writes a Value Change Dump through the file writer, in pieces of 64 KiB; times are
// nanoseconds since the recorder started, on whatever clock is active at the moment of
// the change.
class VcdRecorder final : public SignalRecorder {
 public:
  explicit VcdRecorder(std::unique_ptr<TFileWriter> file) : File_(std::move(file)) {
    Buffer_.reserve(kPiece + 256);
    Time_.Start();
    WriteHeader();
  }
  ~VcdRecorder() override { Finish(); }

  // Ends the recording; empty when all of it reached the file, else the reason.
  std::string Finish() {
    if (!File_) return Error_;
    // The end of the recording, so that a viewer shows the last levels for as long as they held.
    int64_t t = Now();
    if (t != LastTime_) Print("#%lld\n", static_cast<long long>(t));
    Flush();
    if (Error_.empty() && !File_->Commit()) Error_ = File_->Error();
    File_.reset();
    return Error_;
  }
  VcdRecorder(const VcdRecorder&) = delete;
  VcdRecorder& operator=(const VcdRecorder&) = delete;

  void Level(RecSignal signal, bool level) override { LevelAt(signal, level, ClockNow()); }
  void Sample(RecSignal signal, bool level) override { SampleAt(signal, level, ClockNow()); }

  void LevelAt(RecSignal signal, bool level, int64_t ns) override {
    int i = static_cast<int>(signal);
    if (i < 0 || i >= kSignals || Last_[i] == (level ? 1 : 0)) return;
    Write(i, level, ns);
  }

  void SampleAt(RecSignal signal, bool level, int64_t ns) override {
    int i = static_cast<int>(signal);
    if (i < 0 || i >= kSignals) return;
    Write(i, level, ns);
  }

  void Flush() override {
    if (File_ && Error_.empty() && !File_->Write(Buffer_)) Error_ = File_->Error();
    Buffer_.clear();
  }

 private:
  static constexpr size_t kPiece = 1 << 16;

  // A fixed text goes in as it is (no pattern from outside reaches snprintf).
  void Print(const char* text) {
    Buffer_ += text;
    if (Buffer_.size() >= kPiece) Flush();
  }

  template <class... A>
  void Print(const char* pattern, A... args) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, pattern, args...);
    if (n > 0) Buffer_.append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
    if (Buffer_.size() >= kPiece) Flush();
  }

  void WriteHeader() {
    Buffer_ += VcdHeader();
    // Every signal is unknown until it is first driven or read.
    Print("#0\n$dumpvars\n");
    for (int i = 0; i < kSignals; ++i) Print("x%c\n", Id(i));
    Print("$end\n");
    LastTime_ = 0;
  }

  static char Id(int i) { return VcdId(static_cast<RecSignal>(i)); }

  int64_t ClockNow() { return Time_.ClockNow(LastTime_); }
  int64_t At(int64_t ns) const { return Time_.At(ns, LastTime_); }
  int64_t Now() { return At(ClockNow()); }

  void Write(int i, bool level, int64_t ns) {
    ClockNow();
    int64_t t = At(ns);
    if (t != LastTime_) {
      Print("#%lld\n", static_cast<long long>(t));
      LastTime_ = t;
    }
    Print("%c%c\n", level ? '1' : '0', Id(i));
    Last_[i] = level ? 1 : 0;
  }

  std::unique_ptr<TFileWriter> File_;
  std::string Buffer_;
  std::string Error_;  // the first write error; nothing more is written after it
  TRecordingClock Time_;
  int64_t LastTime_ = 0;
  signed char Last_[kSignals] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

class TeeRecorder final : public SignalRecorder {
 public:
  SignalRecorder* First = nullptr;
  SignalRecorder* Second = nullptr;
  void Level(RecSignal signal, bool level) override {
    First->Level(signal, level);
    Second->Level(signal, level);
  }
  void Sample(RecSignal signal, bool level) override {
    First->Sample(signal, level);
    Second->Sample(signal, level);
  }
  void LevelAt(RecSignal signal, bool level, int64_t ns) override {
    First->LevelAt(signal, level, ns);
    Second->LevelAt(signal, level, ns);
  }
  void SampleAt(RecSignal signal, bool level, int64_t ns) override {
    First->SampleAt(signal, level, ns);
    Second->SampleAt(signal, level, ns);
  }
  void Flush() override {
    First->Flush();
    Second->Flush();
  }
};

// The recorder in use lives in a holder whose destructor flushes and closes the file at
// process exit; the plain pointer stays readable (and null) after that.
SignalRecorder* g_recorder = nullptr;
bool g_environmentChecked = false;
thread_local bool t_recording = true;

struct Holder {
  std::unique_ptr<VcdRecorder> Recorder;
  std::string Path;
  ~Holder() {
    g_recorder = nullptr;
    // Nobody is left to ask: a recording that did not reach its file says so here.
    if (Recorder) {
      const std::string why = Recorder->Finish();
      if (!why.empty()) std::fprintf(stderr, "pinwright: cannot write the signal recording to %s: %s\n", Path.c_str(), why.c_str());
    }
  }
};

Holder& TheHolder() {
  static Holder holder;
  return holder;
}

std::string Start(const std::string& path) {
  auto file = std::make_unique<TFileWriter>(path, true);
  if (!file->Open()) return file->Error();
  Holder& h = TheHolder();
  g_recorder = nullptr;
  h.Recorder = std::make_unique<VcdRecorder>(std::move(file));
  h.Path = path;
  g_recorder = h.Recorder.get();
  return {};
}

}  // namespace

void SetThreadRecording(bool on) { t_recording = on; }

SignalRecorder* ActiveRecorder() {
  if (!t_recording) return nullptr;
  if (!g_environmentChecked) {
    g_environmentChecked = true;
    const char* path = sys::getenv("PINWRIGHT_VCD");
    if (path && *path) {
      if (const std::string why = Start(path); !why.empty())
        std::fprintf(stderr, "pinwright: cannot write the signal recording to %s: %s\n", path, why.c_str());
    }
  }
  SignalRecorder* trace = RunningTrace();
  if (trace == nullptr) return g_recorder;
  if (g_recorder == nullptr) return trace;
  // Both a file and the trace: each change goes to both.
  static TeeRecorder tee;
  tee.First = g_recorder;
  tee.Second = trace;
  return &tee;
}

bool StartRecording(const std::string& path, std::string* why) {
  g_environmentChecked = true;
  StopRecording();
  std::string error = Start(path);
  if (why) *why = error;
  return error.empty();
}

bool StopRecording(std::string* why) {
  g_recorder = nullptr;
  Holder& h = TheHolder();
  std::string error;
  if (h.Recorder) error = h.Recorder->Finish();
  h.Recorder.reset();
  if (why) *why = error;
  return error.empty();
}

}  // namespace pinwright
