/*
 * Supplies the real and the virtual clock and picks the one in use: the thread's own clock first,
 * then the program-wide one, then the real one. WaitUntilNanoseconds works with either kind,
 * because its loop also reads Count, which is what moves a virtual clock on.
 */
#include "Clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

#include <chrono>
#include <thread>

namespace pinwright {

namespace {
#ifdef _WIN32
// The performance counter and the system's millisecond tick count.
int64_t CounterFrequency() {
  // Asked once and kept; 0 means there is no counter and sends MonotonicNs to the tick count.
  static const int64_t f = [] {
    LARGE_INTEGER v{};
    return ::QueryPerformanceFrequency(&v) ? static_cast<int64_t>(v.QuadPart) : 0;
  }();
  return f;
}

int64_t CounterNow() {
  LARGE_INTEGER v{};
  ::QueryPerformanceCounter(&v);
  return static_cast<int64_t>(v.QuadPart);
}

int64_t MonotonicNs() {
  const int64_t f = CounterFrequency();
  const int64_t c = CounterNow();
  if (f <= 0) return static_cast<int64_t>(::GetTickCount64()) * 1'000'000;
  // Whole seconds and remainder are scaled apart, since c * 1e9 would overflow 64 bits: at 10 MHz
  // after about 15 minutes. There, 25,000,003 ticks give 2 s + 500,000,300 ns.
  return (c / f) * 1'000'000'000 + (c % f) * 1'000'000'000 / f;
}
#else
int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
#endif

RealClock& TheRealClock() {
  static RealClock clock;
  return clock;
}

// A plain pointer shared by all threads without a lock, so set it while no other thread reads it.
Clock* g_active = nullptr;
thread_local Clock* t_clock = nullptr;
thread_local bool t_waitsMaySleep = false;
}  // namespace

#ifdef _WIN32
int64_t RealClock::Frequency() { return CounterFrequency(); }
int64_t RealClock::Count() { return CounterNow(); }
uint32_t RealClock::TickCount() { return ::GetTickCount(); }
#else
int64_t RealClock::Frequency() { return 1'000'000'000; }
int64_t RealClock::Count() { return MonotonicNs(); }
uint32_t RealClock::TickCount() { return static_cast<uint32_t>(MonotonicNs() / 1'000'000); }
#endif
int64_t RealClock::Nanoseconds() { return MonotonicNs(); }

void RealClock::Sleep(int64_t ns) {
  if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

int64_t VirtualClock::Count() {
  ++Reads_;
  Now_ += ReadStep_;
  return Now_;
}

uint32_t VirtualClock::TickCount() {
  // A tick read moves the time too, so a loop that polls only this ends: at 100 ns a read, one
  // millisecond takes 10,000 reads.
  ++Reads_;
  Now_ += ReadStep_;
  return static_cast<uint32_t>(Now_ / 1'000'000);
}

void VirtualClock::LineOperation() {
  ++LineOps_;
  Now_ += LineCost_;
}

Clock& ActiveClock() {
  if (t_clock) return *t_clock;
  return g_active ? *g_active : TheRealClock();
}

// The real clock is stored as null, so handing back what ActiveClock returned is the same as a
// reset.
void SetActiveClock(Clock* clock) { g_active = (clock == &TheRealClock()) ? nullptr : clock; }

void SetThreadClock(Clock* clock) { t_clock = clock; }

bool WaitsMaySleep() { return t_waitsMaySleep; }
void SetWaitsMaySleep(bool on) { t_waitsMaySleep = on; }

void WaitUntilNanoseconds(Clock& clock, int64_t until) {
  if (WaitsMaySleep()) {
    const int64_t left = until - clock.Nanoseconds();
    // With 5 ms left it sleeps 4.8 ms and busy waits the rest; below 1 ms it does not sleep.
    if (left >= kSleepingWaitNs) clock.Sleep(left - kSleepMarginNs);
  }
  int64_t last = clock.Nanoseconds();
  int same = 0;
  while (clock.Nanoseconds() < until) {
    // The result is not needed: Nanoseconds alone does not advance a VirtualClock, but this read
    // does.
    clock.Count();
    const int64_t now = clock.Nanoseconds();
    // A clock that stands still (a virtual one nobody advances) ends the wait.
    if (now == last && ++same > 1'000'000) return;
    if (now != last) same = 0;
    last = now;
  }
}

}  // namespace pinwright
