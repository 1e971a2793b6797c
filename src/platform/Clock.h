#pragma once
// The high-resolution counter and the millisecond tick count.
//
// All timing of the bus and of the simulated target goes through the active clock,
// so tests can swap in a VirtualClock whose busy waits end at once and exactly.
#include <cstdint>
#include <memory>

namespace pinwright {

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks per second of Count(); 0 when there is no counter.
  virtual int64_t Frequency() = 0;
  virtual int64_t Count() = 0;
  // Milliseconds since some fixed start, wrapping at 2^32.
  virtual uint32_t TickCount() = 0;
  // Called by the port layer for every control-line operation (set, clear, status read).
  virtual void LineOperation() {}
  // Nanoseconds since the clock's start, for the signal recorder and the simulated target.
  virtual int64_t Nanoseconds() = 0;
  // Gives the processor away for about ns nanoseconds (at most that long, as the system
  // allows); waits that may sleep call it and busy wait the rest.
  virtual void Sleep(int64_t ns) { (void)ns; }
};

// CLOCK_MONOTONIC; on Windows QueryPerformanceCounter/QueryPerformanceFrequency and GetTickCount.
class RealClock final : public Clock {
 public:
  int64_t Frequency() override;
  int64_t Count() override;
  uint32_t TickCount() override;
  int64_t Nanoseconds() override;
  void Sleep(int64_t ns) override;
};

// Counts in nanoseconds (Frequency() = 1e9). Every Count() read advances the time by
// ReadStep, every LineOperation() by LineCost; Advance() moves it by hand.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(int64_t readStepNs = 100, int64_t lineCostNs = 0)
      : ReadStep_(readStepNs), LineCost_(lineCostNs) {}
  int64_t Frequency() override { return 1'000'000'000; }
  int64_t Count() override;
  uint32_t TickCount() override;
  void LineOperation() override;
  int64_t Nanoseconds() override { return Now_; }
  // Time passes at once, exactly.
  void Sleep(int64_t ns) override { Now_ += ns > 0 ? ns : 0; }

  void SetReadStep(int64_t ns) { ReadStep_ = ns; }
  void SetLineCost(int64_t ns) { LineCost_ = ns; }
  void Advance(int64_t ns) { Now_ += ns; }
  int64_t Now() const { return Now_; }
  uint64_t Reads() const { return Reads_; }
  uint64_t LineOperations() const { return LineOps_; }

 private:
  int64_t Now_ = 0;
  int64_t ReadStep_;
  int64_t LineCost_;
  uint64_t Reads_ = 0;
  uint64_t LineOps_ = 0;
};

// The clock in use: the calling thread's own clock where one is installed (a target of a
// parallel run), else the real one unless a test or benchmark installed another.
Clock& ActiveClock();
// Installs a clock (not owned) for the whole program; nullptr goes back to the real clock.
void SetActiveClock(Clock* clock);
// Installs a clock (not owned) for the calling thread only; nullptr removes it.
void SetThreadClock(Clock* clock);

// Whether waits of a millisecond or more may sleep instead of busy waiting on the calling
// thread: set while several targets share the processors. Off unless set.
bool WaitsMaySleep();
void SetWaitsMaySleep(bool on);
// The shortest wait that may sleep, and what of it is busy waited after the sleep (a sleep
// ends late rather than early).
inline constexpr int64_t kSleepingWaitNs = 1'000'000;
inline constexpr int64_t kSleepMarginNs = 200'000;
// Waits until the clock reaches `until` (Nanoseconds()): sleeps the most of a long wait
// where WaitsMaySleep(), then busy waits. For the simulated adapter, whose USB frames pass
// on the clock.
void WaitUntilNanoseconds(Clock& clock, int64_t until);

// Installs a clock for one scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& c) : Previous_(&ActiveClock()) { SetActiveClock(&c); }
  ~ScopedClock() { SetActiveClock(Previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* Previous_;
};

}  // namespace pinwright
