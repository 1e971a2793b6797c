#pragma once
// The time base of a signal recording: nanoseconds since it started, on whatever clock is
// active at the moment of a change. When another clock takes over (a test installs its
// own) the recording carries on from the last time it wrote.
#include <cstdint>

#include "Clock.h"

namespace pinwright {

class TRecordingClock {
 public:
  void Start() {
    Clock_ = &ActiveClock();
    Start_ = Clock_->Nanoseconds();
  }
  // The active clock's time, noting a change of clock first.
  int64_t ClockNow(int64_t lastTime) {
    Clock* c = &ActiveClock();
    if (c != Clock_) {
      Clock_ = c;
      Start_ = c->Nanoseconds() - lastTime;
    }
    return Clock_->Nanoseconds();
  }
  // The recording time of a moment on the active clock, never before `lastTime`.
  int64_t At(int64_t ns, int64_t lastTime) const {
    const int64_t t = ns - Start_;
    return t < lastTime ? lastTime : t;
  }

 private:
  Clock* Clock_ = nullptr;
  int64_t Start_ = 0;
};

}  // namespace pinwright
