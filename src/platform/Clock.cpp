#include "Clock.h"

#include <ctime>

namespace pinwright {

namespace {
int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

RealClock& TheRealClock() {
  static RealClock clock;
  return clock;
}

Clock* g_active = nullptr;
}  // namespace

int64_t RealClock::Frequency() { return 1'000'000'000; }
int64_t RealClock::Count() { return MonotonicNs(); }
uint32_t RealClock::TickCount() { return static_cast<uint32_t>(MonotonicNs() / 1'000'000); }
int64_t RealClock::Nanoseconds() { return MonotonicNs(); }

int64_t VirtualClock::Count() {
  ++Reads_;
  Now_ += ReadStep_;
  return Now_;
}

uint32_t VirtualClock::TickCount() {
  ++Reads_;
  Now_ += ReadStep_;
  return static_cast<uint32_t>(Now_ / 1'000'000);
}

void VirtualClock::LineOperation() {
  ++LineOps_;
  Now_ += LineCost_;
}

Clock& ActiveClock() { return g_active ? *g_active : TheRealClock(); }

void SetActiveClock(Clock* clock) { g_active = (clock == &TheRealClock()) ? nullptr : clock; }

}  // namespace pinwright
