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
};

// CLOCK_MONOTONIC; on Windows QueryPerformanceCounter/QueryPerformanceFrequency and GetTickCount.
class RealClock final : public Clock {
 public:
  int64_t Frequency() override;
  int64_t Count() override;
  uint32_t TickCount() override;
  int64_t Nanoseconds() override;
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

// The clock in use: the real one unless a test or benchmark installed another.
Clock& ActiveClock();
// Installs a clock (not owned); nullptr goes back to the real clock.
void SetActiveClock(Clock* clock);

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
