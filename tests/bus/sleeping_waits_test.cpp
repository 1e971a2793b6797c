// The bus's waits while several targets share the processors: a wait of a millisecond or
// more sleeps the most of its time and busy waits the end, as long as it lasts in all; a
// shorter one, and every wait of a thread that did not ask for it, spins as always.
#include <gtest/gtest.h>

#include <thread>

#include "FakeWire.h"

namespace pinwright::test {
namespace {

// A virtual clock that counts what was slept.
class SleepCountingClock final : public Clock {
 public:
  int64_t Frequency() override { return 1'000'000'000; }
  int64_t Count() override {
    ++Reads;
    Now += 100;
    return Now;
  }
  uint32_t TickCount() override { return static_cast<uint32_t>(Count() / 1'000'000); }
  int64_t Nanoseconds() override { return Now; }
  void Sleep(int64_t ns) override {
    ++Sleeps;
    Slept += ns;
    Longest = std::max(Longest, ns);
    Now += ns;
  }
  int64_t Now = 0, Slept = 0, Longest = 0;
  int64_t Reads = 0, Sleeps = 0;
};

class SleepingWaits : public ::testing::Test {
 protected:
  void TearDown() override { SetWaitsMaySleep(false); }
  SleepCountingClock Clock;
  ScopedClock UseClock{Clock};
  ScopedFakePorts Ports;
  TestBus Bus;
};

TEST_F(SleepingWaits, LongWaitsSleepShortOnesSpinAndAllLastTheirTime) {
  struct Case {
    const char* what;
    bool maySleep;
    int64_t us;
    bool sleeps;
  } cases[] = {
      {"5 ms, one target", false, 5000, false},
      {"5 ms, several", true, 5000, true},
      {"1 ms, several", true, 1000, true},
      {"999 us, several", true, 999, false},
      {"10 us, several", true, 10, false},
  };
  for (const Case& c : cases) {
    SetWaitsMaySleep(c.maySleep);
    Clock = SleepCountingClock{};
    Bus.WaitMicroseconds(c.us);
    EXPECT_EQ(Clock.Sleeps > 0, c.sleeps) << c.what;
    EXPECT_GT(Clock.Now, c.us * 1000) << c.what;
    EXPECT_LE(Clock.Now, c.us * 1000 + 300) << c.what;
    // The end of a sleeping wait is busy waited: the sleep never overshoots the wait.
    EXPECT_LE(Clock.Slept, std::max<int64_t>(0, c.us * 1000 - kSleepMarginNs)) << c.what;
    if (c.sleeps) {
      EXPECT_LT(Clock.Reads, c.us * 10 / 2) << c.what;
    }
  }
}

TEST_F(SleepingWaits, ACancellableWaitSleepsInStepsAndEndsOnCancel) {
  SetWaitsMaySleep(true);
  int queries = 0;
  Bus.CancelQuery = [&] { return ++queries == 4; };
  Bus.WaitMilliseconds(1000);
  EXPECT_EQ(queries, 4);
  EXPECT_LE(Clock.Longest, TsISPBus::kCancelQueryUs * 1000);
  EXPECT_LT(Clock.Now, 100'000'000);
}

TEST_F(SleepingWaits, OnlyTheThreadThatAsksSleeps) {
  std::thread other([] { SetWaitsMaySleep(true); });
  other.join();
  EXPECT_FALSE(WaitsMaySleep());
  Bus.WaitMilliseconds(2);
  EXPECT_EQ(Clock.Sleeps, 0);
}

TEST(ThreadClock, AThreadsOwnClockStandsBeforeTheProgramsClock) {
  VirtualClock program, own;
  ScopedClock useProgram(program);
  std::thread target([&] {
    SetThreadClock(&own);
    EXPECT_EQ(&ActiveClock(), &own);
    SetThreadClock(nullptr);
    EXPECT_EQ(&ActiveClock(), &program);
  });
  target.join();
  EXPECT_EQ(&ActiveClock(), &program);
}

}  // namespace
}  // namespace pinwright::test
