#include "SignalRecorder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Clock.h"

namespace pinwright {

namespace {

constexpr int kSignals = 11;
constexpr const char* kNames[kSignals] = {"RESET", "SCK", "MOSI", "MISO", "RTS", "DTR",
                                          "TXD",   "CTS", "DSR",  "RI",   "DCD"};

// Writes a Value Change Dump through a large stdio buffer; times are nanoseconds since
// the recorder started, on whatever clock is active at the moment of the change.
class VcdRecorder final : public SignalRecorder {
 public:
  explicit VcdRecorder(std::FILE* file) : File_(file) {
    std::setvbuf(File_, nullptr, _IOFBF, 1 << 16);
    Clock_ = &ActiveClock();
    Start_ = Clock_->Nanoseconds();
    WriteHeader();
  }
  ~VcdRecorder() override {
    // The end of the recording, so that a viewer shows the last levels for as long as they held.
    int64_t t = Now();
    if (t != LastTime_) std::fprintf(File_, "#%lld\n", static_cast<long long>(t));
    std::fclose(File_);
  }
  VcdRecorder(const VcdRecorder&) = delete;
  VcdRecorder& operator=(const VcdRecorder&) = delete;

  void Level(RecSignal signal, bool level) override {
    int i = static_cast<int>(signal);
    if (i < 0 || i >= kSignals || Last_[i] == (level ? 1 : 0)) return;
    Write(i, level);
  }

  void Sample(RecSignal signal, bool level) override {
    int i = static_cast<int>(signal);
    if (i < 0 || i >= kSignals) return;
    Write(i, level);
  }

  void Flush() override { std::fflush(File_); }

 private:
  void WriteHeader() {
    char date[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&now, &tm)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(File_, "$date %s $end\n", date);
    std::fprintf(File_, "$version Pinwright %s $end\n", PINWRIGHT_VERSION);
    std::fprintf(File_, "$timescale 1ns $end\n");
    std::fprintf(File_, "$scope module isp $end\n");
    for (int i = 0; i < kSignals; ++i) {
      if (i == static_cast<int>(RecSignal::RTS)) std::fprintf(File_, "$upscope $end\n$scope module port $end\n");
      std::fprintf(File_, "$var wire 1 %c %s $end\n", Id(i), kNames[i]);
    }
    std::fprintf(File_, "$upscope $end\n$enddefinitions $end\n");
    // Every signal is unknown until it is first driven or read.
    std::fprintf(File_, "#0\n$dumpvars\n");
    for (int i = 0; i < kSignals; ++i) std::fprintf(File_, "x%c\n", Id(i));
    std::fprintf(File_, "$end\n");
    LastTime_ = 0;
  }

  static char Id(int i) { return static_cast<char>('A' + i); }

  int64_t Now() {
    Clock* c = &ActiveClock();
    if (c != Clock_) {
      // Another clock took over (a test installed its own): carry on from the last time written.
      Clock_ = c;
      Start_ = c->Nanoseconds() - LastTime_;
    }
    int64_t t = Clock_->Nanoseconds() - Start_;
    return t < LastTime_ ? LastTime_ : t;
  }

  void Write(int i, bool level) {
    int64_t t = Now();
    if (t != LastTime_) {
      std::fprintf(File_, "#%lld\n", static_cast<long long>(t));
      LastTime_ = t;
    }
    std::fprintf(File_, "%c%c\n", level ? '1' : '0', Id(i));
    Last_[i] = level ? 1 : 0;
  }

  std::FILE* File_;
  Clock* Clock_ = nullptr;
  int64_t Start_ = 0;
  int64_t LastTime_ = 0;
  signed char Last_[kSignals] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// The recorder in use lives in a holder whose destructor flushes and closes the file at
// process exit; the plain pointer stays readable (and null) after that.
SignalRecorder* g_recorder = nullptr;
bool g_environmentChecked = false;

struct Holder {
  std::unique_ptr<SignalRecorder> Recorder;
  ~Holder() {
    g_recorder = nullptr;
    Recorder.reset();
  }
};

Holder& TheHolder() {
  static Holder holder;
  return holder;
}

bool Start(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "we");
  if (!f) return false;
  Holder& h = TheHolder();
  g_recorder = nullptr;
  h.Recorder = std::make_unique<VcdRecorder>(f);
  g_recorder = h.Recorder.get();
  return true;
}

}  // namespace

SignalRecorder* ActiveRecorder() {
  if (!g_environmentChecked) {
    g_environmentChecked = true;
    const char* path = std::getenv("PINWRIGHT_VCD");
    if (path && *path && !Start(path)) {
      std::fprintf(stderr, "pinwright: cannot write the signal recording to %s: %s\n", path, std::strerror(errno));
    }
  }
  return g_recorder;
}

bool StartRecording(const std::string& path) {
  g_environmentChecked = true;
  StopRecording();
  return Start(path);
}

void StopRecording() {
  g_recorder = nullptr;
  TheHolder().Recorder.reset();
}

}  // namespace pinwright
