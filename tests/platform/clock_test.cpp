#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Clock.h"

namespace pinwright {
namespace {

// The shape of the bus's busy wait: read until more than the wanted time has passed.
uint64_t BusyWaitReads(int64_t microseconds, bool lineOperationEachTurn) {
  Clock& c = ActiveClock();
  double period = 1e9 / static_cast<double>(c.Frequency());
  int64_t limit = static_cast<int64_t>(1000.0 * static_cast<double>(microseconds) / period);
  uint64_t reads = 0;
  int64_t start = c.Count();
  for (;;) {
    if (lineOperationEachTurn) c.LineOperation();
    ++reads;
    if (c.Count() - start > limit) break;
  }
  return reads;
}

TEST(VirtualClock, BusyWaitOf100MsEndsAfterABoundedNumberOfReads) {
  struct Case {
    int64_t Step, Cost;
    bool LineOps;
    uint64_t Reads;
  };
  const Case cases[] = {
      {100, 0, false, 1'000'001},  // 100 ms in 100 ns steps, then the first reading past it
      {1000, 0, false, 100'001},
      {100'000'000, 0, false, 2},
      {100, 900, true, 100'001},   // every turn costs a line operation as well
  };
  for (const auto& c : cases) {
    VirtualClock clock(c.Step, c.Cost);
    ScopedClock scoped(clock);
    EXPECT_EQ(BusyWaitReads(100'000, c.LineOps), c.Reads) << "step " << c.Step << " cost " << c.Cost;
    EXPECT_EQ(clock.Reads(), c.Reads + 1);
    EXPECT_EQ(clock.LineOperations(), c.LineOps ? c.Reads : 0u);
    EXPECT_GT(clock.Now(), 100'000'000);
  }
}

TEST(VirtualClock, AdvancesOnReadsLineOperationsAndByHand) {
  VirtualClock clock(10, 250);
  EXPECT_EQ(clock.Frequency(), 1'000'000'000);
  EXPECT_EQ(clock.Count(), 10);
  EXPECT_EQ(clock.Count(), 20);
  clock.LineOperation();
  EXPECT_EQ(clock.Now(), 270);
  EXPECT_EQ(clock.Nanoseconds(), 270);  // reading the time for a recording costs nothing
  clock.Advance(1'000'000);
  clock.SetReadStep(0);
  clock.SetLineCost(5);
  EXPECT_EQ(clock.Count(), 1'000'270);
  EXPECT_EQ(clock.TickCount(), 1u);
  clock.LineOperation();
  EXPECT_EQ(clock.Now(), 1'000'275);
  EXPECT_EQ(clock.Reads(), 4u);
  EXPECT_EQ(clock.LineOperations(), 2u);
}

TEST(VirtualClock, TickCountWrapsAt32Bits) {
  VirtualClock clock(0, 0);
  clock.Advance((int64_t{1} << 32) * 1'000'000 + 7'000'000);
  EXPECT_EQ(clock.TickCount(), 7u);
}

TEST(ActiveClock, ScopedClocksNestAndRestore) {
  Clock* real = &ActiveClock();
  {
    VirtualClock a, b;
    ScopedClock sa(a);
    EXPECT_EQ(&ActiveClock(), &a);
    {
      ScopedClock sb(b);
      EXPECT_EQ(&ActiveClock(), &b);
    }
    EXPECT_EQ(&ActiveClock(), &a);
  }
  EXPECT_EQ(&ActiveClock(), real);
  VirtualClock c;
  SetActiveClock(&c);
  EXPECT_EQ(&ActiveClock(), &c);
  SetActiveClock(nullptr);
  EXPECT_EQ(&ActiveClock(), real);
}

TEST(RealClock, IsMonotonicInNanoseconds) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows counter has a frequency of its own (WindowsClock tests it)";
#endif
  RealClock clock;
  EXPECT_EQ(clock.Frequency(), 1'000'000'000);
  int64_t a = clock.Count();
  uint32_t tick = clock.TickCount();
  int64_t b = clock.Count();
  EXPECT_LE(a, b);
  EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(a / 1'000'000)),
            static_cast<uint32_t>(b / 1'000'000 - a / 1'000'000));
  int64_t n1 = clock.Nanoseconds();
  int64_t n2 = clock.Nanoseconds();
  EXPECT_LE(n1, n2);
}

}  // namespace
}  // namespace pinwright
