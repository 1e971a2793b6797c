// The bus from end to end against the simulated AT89S5253 ("SIM") on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/SysCalls.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DebugChannel.h"
#include "FakeWire.h"
#include "SignalRecorder.h"
#include "SimulatedTarget.h"
#include "VcdDump.h"

namespace pinwright::test {
namespace {

using Frame = std::vector<uint8_t>;

// The bus on the simulated target, folding line changes (as by default) unless a derived
// fixture says otherwise.
class SimBus : public ::testing::Test {
 protected:
  virtual bool Fold() const { return true; }
  void SetUp() override {
    // Run outside CTest, the simulated chip still stays away from the user's own file.
    if (!pinwright::sys::getenv("PINWRIGHT_SIM_FILE")) pinwright::sys::setenv("PINWRIGHT_SIM_FILE", "/tmp/pinwright-test-bus-sim.bin");
    ResetSharedSimulatedTarget(SimStart::Erased);
    Target = SharedSimulatedTarget();
    Target->SetFilePath("");  // nothing of these tests is kept
    Target->OnFrame = [this](const Frame& f) { Frames.push_back(f); };
    Bus.SetPort("SIM");
    Bus.SetDevice(9);
    Bus.SetFoldLines(Fold());
    ASSERT_TRUE(Bus.Open());
    W.ClearLog();
    Frames.clear();
  }
  void TearDown() override {
    Bus.Close();
    Target->OnFrame = nullptr;
    ResetSharedSimulatedTarget(SimStart::Erased);
  }

  void EnterProgMode() {
    ASSERT_TRUE(Bus.ProgEnable());
    ASSERT_TRUE(Target->InProgrammingMode());
    W.ClearLog();
    Frames.clear();
  }
  // Frames whose first byte is `cmd`.
  std::vector<Frame> FramesOf(uint8_t cmd) const {
    std::vector<Frame> out;
    for (const Frame& f : Frames) {
      if (!f.empty() && f[0] == cmd) out.push_back(f);
    }
    return out;
  }
  // SCK pulses the bus gave since the log was cleared (every SetSCK is logged).
  size_t SckCalls() const {
    size_t n = 0;
    for (const auto& s : W.Log) n += s[0] == 'C';
    return n;
  }

  VirtualClock Clock{100, 0};
  ScopedClock UseClock{Clock};
  ScopedLoggingPorts Ports;
  Wire& W = *Ports.W;
  std::shared_ptr<SimulatedTarget> Target;
  std::vector<Frame> Frames;
  TestBus Bus;
};

// Every instruction, with the line changes folded and one line per call.
class OnSim : public SimBus, public ::testing::WithParamInterface<bool> {
 protected:
  bool Fold() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Lines, OnSim, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Folded" : "OneLinePerCall";
                         });

TEST_P(OnSim, OpenIdlesTheTargetsPins) {
  EXPECT_TRUE(Target->SckPin());
  EXPECT_TRUE(Target->MosiPin());
  EXPECT_FALSE(Target->ResetPin());
}

// ------------------------------------------------------------------ programming enable

TEST_P(OnSim, ProgEnableOnTheFirstAttempt) {
  int64_t start = Clock.Now();
  EXPECT_TRUE(Bus.ProgEnable());
  EXPECT_GE(Clock.Now() - start, 51'000'000);
  EXPECT_TRUE(Target->InProgrammingMode());
  // One frame, no extra pulse: 32 bits since RESET rose.
  EXPECT_EQ(Frames, (std::vector<Frame>{{0xAC, 0x53, 0x00, 0x00}}));
  EXPECT_EQ(Target->BitsSinceReset(), 32u);
  // RESET stays asserted, SCK and MOSI low.
  EXPECT_TRUE(Target->ResetPin());
  EXPECT_FALSE(Target->SckPin());
  EXPECT_FALSE(Target->MosiPin());
}

// SCK calls between each RESET call and the next, from the first RESET call the log holds on.
std::vector<size_t> SckCallsBetweenResetCalls(const Wire& w) {
  std::vector<size_t> gaps;
  for (const auto& s : w.Log) {
    if (s[0] == 'R') {
      gaps.push_back(0);
    } else if (s[0] == 'C' && !gaps.empty()) {
      ++gaps.back();
    }
  }
  return gaps;
}

// What a ProgEnable of `attempts` attempts gives between its RESET calls: attempt k is k clock
// pulses and the 32 of the frame, every attempt after the first after RESET released and
// asserted again (no clock between those two).
std::vector<size_t> AttemptsShape(int attempts) {
  std::vector<size_t> gaps;
  for (int k = 0; k < attempts; ++k) {
    if (k > 0) gaps.push_back(0);
    gaps.push_back(2 * (32 + static_cast<size_t>(k)));
  }
  return gaps;
}

TEST_P(OnSim, ProgEnableRetriesFromAResetEdgeWithOnePulseMoreEachTime) {
  // Pulses the target counted under RESET before the call, clocks it misses after each
  // RESET edge, and the attempts it takes: the retries' RESET edges wipe out the stray
  // pulses, and attempt k brings a target that misses k clocks into step (k = 32 is a
  // whole frame ahead, which the target ignores before the enable).
  struct Case {
    int early;
    int late;
    int attempts;
  };
  const Case cases[] = {{0, 1, 2}, {0, 2, 3}, {0, 31, 32}, {31, 1, 2}, {31, 0, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "early " << c.early << ", late " << c.late);
    Target->SetLateStart(c.late);
    Bus.ResetTarget();
    Bus.SetMOSI(false);
    Bus.SetSCK(false);
    Bus.AssertReset();
    for (int i = 0; i < c.early; ++i) {
      Bus.SetSCK(true);
      Bus.SetSCK(false);
    }
    W.ClearLog();
    Frames.clear();
    ASSERT_TRUE(Bus.ProgEnable());
    EXPECT_TRUE(Target->InProgrammingMode());
    EXPECT_TRUE(Bus.InProgMode());
    EXPECT_EQ(SckCallsBetweenResetCalls(W), AttemptsShape(c.attempts));
    ASSERT_FALSE(Frames.empty());
    EXPECT_EQ(Frames.back(), (Frame{0xAC, 0x53, 0x00, 0x00}));
    // RESET stays asserted.
    EXPECT_TRUE(Target->ResetPin());
  }
  Target->SetLateStart(0);
}

TEST_P(OnSim, ProgEnableGivesUpAfter33AttemptsOnAWrongSetting) {
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"MISO polarity", [&] { Bus.SetMISOState(csHigh); }},
      {"MOSI polarity", [&] { Bus.SetMOSIState(csHigh); }},
      {"MISO on DSR", [&] { Bus.SetMISOPin(csDSR); }},
      {"RESET not connected", [&] { Bus.SetResetPIN(csnone); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bus.SetSCKState(csLow);
    Bus.SetMOSIState(csLow);
    Bus.SetMISOState(csLow);
    Bus.SetMISOPin(csCTS);
    Bus.SetResetPIN(csTXD);
    Bus.ResetTarget();
    c.set();
    W.ClearLog();
    const int64_t start = Clock.Now();
    EXPECT_FALSE(Bus.ProgEnable());
    // 50 ms, then 32 retries of a 1 ms RESET pulse and 20 ms: under a second in all.
    EXPECT_GE(Clock.Now() - start, 51'000'000 + 32 * 21'000'000);
    EXPECT_LT(Clock.Now() - start, 1'000'000'000);
    // 33 attempts, the k-th with k pulses before its frame.
    EXPECT_EQ((SckCalls() - 1) / 2, size_t(33 * 32 + 32 * 33 / 2));
    if (Bus.ResetPIN() != csnone) {
      EXPECT_EQ(SckCallsBetweenResetCalls(W), AttemptsShape(33));
    }
    EXPECT_EQ(Bus.ErrorState(), noError);
    EXPECT_FALSE(Bus.InProgMode());
  }
}

TEST_P(OnSim, ProgEnableSendsTheSameBytesForEveryRow) {
  for (int device : {0, 1, 9}) {
    SCOPED_TRACE(device);
    Bus.SetDevice(device);
    Bus.ResetTarget();
    Frames.clear();
    EXPECT_TRUE(Bus.ProgEnable());
    EXPECT_EQ(Frames, (std::vector<Frame>{{0xAC, 0x53, 0x00, 0x00}}));
  }
}

// ------------------------------------------------------------------ memories

TEST_P(OnSim, WritesAndReadsBackEveryPageOfEveryMemory) {
  Clock.SetReadStep(1000);  // fewer readings per millisecond of polling
  EnterProgMode();
  W.Logging = false;
  auto pattern = [](int page, int i, int salt) { return static_cast<uint8_t>(page * 31 + i * 7 + salt); };
  struct Memory {
    const char* what;
    int pages;
    int size;
    std::function<bool(int, const TPageBuffer&)> write;
    std::function<bool(int, TPageBuffer&)> read;
    std::function<uint8_t(size_t)> stored;
    int salt;
  };
  const Memory memories[] = {
      {"program", 192, 64, [&](int p, const TPageBuffer& b) { return Bus.WriteMemPage(p, b); },
       [&](int p, TPageBuffer& b) { return Bus.ReadMemPage(p, b); }, [&](size_t a) { return Target->ProgMem()[a]; },
       1},
      {"data", 64, 32, [&](int p, const TPageBuffer& b) { return Bus.WriteDataPage(p, b); },
       [&](int p, TPageBuffer& b) { return Bus.ReadDataPage(p, b); }, [&](size_t a) { return Target->DataMem()[a]; },
       2},
      {"user signature", 1, 64, [&](int p, const TPageBuffer& b) { return Bus.WriteUserPage(p, b); },
       [&](int p, TPageBuffer& b) { return Bus.ReadUserPage(p, b); }, [&](size_t a) { return Target->UserSig()[a]; },
       3},
  };
  EXPECT_EQ(Bus.ProgMemSize() / Bus.ProgPageSize(), 192u);
  EXPECT_EQ(Bus.DataMemSize() / Bus.DataPageSize(), 64u);
  EXPECT_EQ(Bus.UserSigSize() / Bus.UserPageSize(), 1u);
  for (const Memory& m : memories) {
    SCOPED_TRACE(m.what);
    for (int page = 0; page < m.pages; ++page) {
      TPageBuffer buf{};
      for (int i = 0; i < m.size; ++i) buf[static_cast<size_t>(i)] = static_cast<uint16_t>(0xAB00 | pattern(page, i, m.salt));
      ASSERT_TRUE(m.write(page, buf)) << page;
    }
    for (int page = 0; page < m.pages; ++page) {
      TPageBuffer buf;
      buf.fill(0x1200);
      ASSERT_TRUE(m.read(page, buf)) << page;
      for (int i = 0; i < m.size; ++i) {
        const size_t a = static_cast<size_t>(page * m.size + i);
        ASSERT_EQ(m.stored(a), pattern(page, i, m.salt)) << page << ":" << i;
        const uint16_t high = m.salt == 3 ? 0x1200 : 0xFF00;  // the user page keeps the high bytes
        ASSERT_EQ(buf[static_cast<size_t>(i)], high | pattern(page, i, m.salt)) << page << ":" << i;
      }
      EXPECT_EQ(buf[static_cast<size_t>(m.size)], 0x1200);  // cells past the page untouched
    }
  }
}

TEST_P(OnSim, AddressBytesOfTheLastPages) {
  EnterProgMode();
  std::vector<std::string> debug;
  std::vector<size_t> lineOpsBefore;  // line operations of the data-page write when its debug line went out
  SetDebugSink([&](const std::string& line) {
    debug.push_back(line);
    lineOpsBefore.push_back(W.Log.size());
  });
  TPageBuffer buf{};
  ASSERT_TRUE(Bus.WriteMemPage(191, buf));
  W.ClearLog();
  ASSERT_TRUE(Bus.WriteDataPage(63, buf));
  EXPECT_EQ(lineOpsBefore, std::vector<size_t>{0});
  ASSERT_TRUE(Bus.ReadMemPage(191, buf));
  ASSERT_TRUE(Bus.ReadDataPage(63, buf));
  SetDebugSink({});

  auto head = [](const Frame& f) { return Frame(f.begin(), f.begin() + 3); };
  ASSERT_EQ(FramesOf(0x50).size(), 1u);
  EXPECT_EQ(head(FramesOf(0x50)[0]), (Frame{0x50, 0x2F, 0xC0}));
  EXPECT_EQ(FramesOf(0x50)[0].size(), 3u + 64u);
  ASSERT_FALSE(FramesOf(0x20).empty());
  for (const Frame& poll : FramesOf(0x20)) EXPECT_EQ(head(poll), (Frame{0x20, 0x2F, 0xFF}));

  ASSERT_EQ(FramesOf(0xD0).size(), 1u);
  EXPECT_EQ(head(FramesOf(0xD0)[0]), (Frame{0xD0, 0x07, 0xE0}));
  EXPECT_EQ(FramesOf(0xD0)[0].size(), 3u + 32u);
  ASSERT_FALSE(FramesOf(0xA0).empty());
  for (const Frame& poll : FramesOf(0xA0)) EXPECT_EQ(head(poll), (Frame{0xA0, 0x07, 0xE0}));
  EXPECT_EQ(debug, std::vector<std::string>{"07e0"});

  EXPECT_EQ(head(FramesOf(0x30).at(0)), (Frame{0x30, 0x2F, 0xC0}));
  EXPECT_EQ(head(FramesOf(0xB0).at(0)), (Frame{0xB0, 0x07, 0xE0}));
}

TEST_P(OnSim, PageAddressesWrapAtSixteenBits) {
  // Page 1024 of 64 bytes starts at 65536, which is address 0 in sixteen bits.
  EnterProgMode();
  TPageBuffer buf{};
  ASSERT_TRUE(Bus.ReadMemPage(1024, buf));
  const std::vector<Frame> reads = FramesOf(0x30);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(Frame(reads[0].begin(), reads[0].begin() + 3), (Frame{0x30, 0x00, 0x00}));
}

TEST_P(OnSim, CleverWriteSkipsBlankPages) {
  EnterProgMode();
  struct Case {
    const char* what;
    int device;
    bool clever;
    uint16_t fill;
    int oddCell;  // -1: none; else that cell is 0x0000
    bool expected;
    bool traffic;
  };
  const Case cases[] = {
      {"row 9, cells 00FF", 9, true, 0x00FF, -1, true, false},
      {"row 9, cells FFFF", 9, true, 0xFFFF, -1, true, false},
      {"row 9, one cell 0000", 9, true, 0x00FF, 17, true, true},
      {"row 9, clever write off", 9, false, 0xFFFF, -1, true, true},
      {"row 5, cells FFFF", 5, true, 0xFFFF, -1, true, false},
      {"row 5, cells 00FF", 5, true, 0x00FF, -1, false, false},
      {"row 5, clever write off", 5, false, 0xFFFF, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bus.SetDevice(c.device);
    Bus.SetCleverWrite(c.clever);
    TPageBuffer buf;
    buf.fill(c.fill);
    if (c.oddCell >= 0) buf[static_cast<size_t>(c.oddCell)] = 0;
    W.ClearLog();
    EXPECT_EQ(Bus.WriteMemPage(3, buf), c.expected);
    EXPECT_EQ(!W.Log.empty(), c.traffic);
    if (c.device == 9) {
      W.ClearLog();
      EXPECT_EQ(Bus.WriteDataPage(3, buf), c.expected);
      EXPECT_EQ(!W.Log.empty(), c.traffic);
    }
  }
  // The user signature page has no blank test.
  Bus.SetDevice(9);
  Bus.SetCleverWrite(true);
  TPageBuffer blank;
  blank.fill(0xFFFF);
  W.ClearLog();
  EXPECT_TRUE(Bus.WriteUserPage(0, blank));
  EXPECT_FALSE(W.Log.empty());
}

TEST_P(OnSim, FailureValuesOnOtherRows) {
  EnterProgMode();
  for (int device : {0, 1, 3, 4, 5, 7, 8}) {
    SCOPED_TRACE(device);
    Bus.SetDevice(device);
    Bus.SetCleverWrite(true);
    TPageBuffer data;
    data.fill(0x1234);
    TPageBuffer buf = data;
    W.ClearLog();
    EXPECT_EQ(Bus.ReadMemByte(0), 0xFFFF);
    EXPECT_EQ(Bus.ReadDataByte(0), 0xFFFF);
    EXPECT_EQ(Bus.ReadUserSigByte(0), 0xFF);
    EXPECT_EQ(Bus.ReadUserFuses(), 0xFFFF);
    EXPECT_EQ(Bus.ReadLockBits(), 0xFFFF);
    EXPECT_FALSE(Bus.WriteUserFuses(0x05));
    EXPECT_FALSE(Bus.WriteLockBits(0x03));
    EXPECT_FALSE(Bus.ReadMemPage(0, buf));
    EXPECT_FALSE(Bus.WriteMemPage(0, data));
    EXPECT_FALSE(Bus.ReadDataPage(0, buf));
    EXPECT_FALSE(Bus.WriteDataPage(0, data));
    EXPECT_FALSE(Bus.ReadUserPage(0, buf));
    EXPECT_FALSE(Bus.WriteUserPage(0, data));
    EXPECT_EQ(buf, data);
    EXPECT_TRUE(W.Log.empty());

    // Rows without program page mode fail even for a blank page.
    TPageBuffer blank;
    blank.fill(0xFFFF);
    EXPECT_EQ(Bus.WriteMemPage(0, blank), Bus.ProgPageSize() != 0);
    EXPECT_TRUE(W.Log.empty());

    // The signature read still enters programming mode.
    EXPECT_EQ(Bus.ReadSignature(), -1);
    EXPECT_FALSE(W.Log.empty());
  }
}

TEST_P(OnSim, ChipEraseOnEveryRow) {
  for (int device = 0; device <= 9; ++device) {
    SCOPED_TRACE(device);
    Bus.SetDevice(device);
    Target->ProgMem()[5] = 0x12;
    EnterProgMode();
    int64_t start = Clock.Now();
    Bus.EraseChip();
    EXPECT_GE(Clock.Now() - start, 100'000'000);
    EXPECT_EQ(Frames, (std::vector<Frame>{{0xAC, 0x80, 0x00, 0x00}}));
    EXPECT_EQ(Target->ProgMem()[5], 0xFF);
  }
}

TEST_P(OnSim, APageWriteThatDoesNotTake) {
  EnterProgMode();
  struct Case {
    const char* what;
    SimMemory memory;
    uint8_t pollCmd;
    std::function<bool(const TPageBuffer&)> write;
  };
  const Case cases[] = {
      {"program", SimMemory::Program, 0x20, [&](const TPageBuffer& b) { return Bus.WriteMemPage(5, b); }},
      {"data", SimMemory::Data, 0xA0, [&](const TPageBuffer& b) { return Bus.WriteDataPage(5, b); }},
      {"user signature", SimMemory::UserSig, 0x22, [&](const TPageBuffer& b) { return Bus.WriteUserPage(0, b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPageBuffer buf;
    buf.fill(0x0042);
    Target->SetPageWriteFault(1, c.memory);
    Frames.clear();
    int64_t start = Clock.Now();
    EXPECT_FALSE(c.write(buf));
    EXPECT_EQ(FramesOf(c.pollCmd).size(), 31u);
    EXPECT_GE(Clock.Now() - start, 31'000'000);
    // The next attempt takes.
    Frames.clear();
    EXPECT_TRUE(c.write(buf));
    EXPECT_LE(FramesOf(c.pollCmd).size(), 30u);
  }
}

TEST_P(OnSim, PageWritesWaitBeforeEachReadBack) {
  EnterProgMode();
  // Every read-back follows a 1 ms wait; the user page is given 8 ms first. With the
  // virtual clock the number of read-backs a write cycle needs is exact.
  struct Case {
    const char* what;
    int64_t cycleNs;
    uint8_t pollCmd;
    std::function<bool(const TPageBuffer&)> write;
    size_t polls;
    int64_t atLeastNs, lessThanNs;
  };
  const Case cases[] = {
      {"program, 4 ms", 4'000'000, 0x20, [&](const TPageBuffer& b) { return Bus.WriteMemPage(7, b); }, 4, 4'000'000,
       4'100'000},
      {"program, at once", 0, 0x20, [&](const TPageBuffer& b) { return Bus.WriteMemPage(8, b); }, 1, 1'000'000,
       1'100'000},
      {"data, 4 ms", 4'000'000, 0xA0, [&](const TPageBuffer& b) { return Bus.WriteDataPage(7, b); }, 4, 4'000'000,
       4'100'000},
      {"user signature, 4 ms", 4'000'000, 0x22, [&](const TPageBuffer& b) { return Bus.WriteUserPage(0, b); }, 1,
       9'000'000, 9'100'000},
      {"user signature, 12 ms", 12'000'000, 0x22, [&](const TPageBuffer& b) { return Bus.WriteUserPage(0, b); }, 4,
       12'000'000, 12'100'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Target->SetWriteCycleNs(c.cycleNs);
    TPageBuffer buf;
    buf.fill(0x005A);
    Frames.clear();
    const int64_t start = Clock.Now();
    EXPECT_TRUE(c.write(buf));
    const int64_t took = Clock.Now() - start;
    EXPECT_EQ(FramesOf(c.pollCmd).size(), c.polls);
    EXPECT_GE(took, c.atLeastNs);
    EXPECT_LT(took, c.lessThanNs);
    ASSERT_FALSE(Frames.empty());
    // The read-backs come after the page, never before it.
    EXPECT_NE(Frames.front()[0], c.pollCmd);
  }
}

TEST_P(OnSim, APollThatMatchesOnlyOnThe31stReadIsAFailure) {
  EnterProgMode();
  // A write cycle of 30.5 ms: the read-backs after 1..30 waits see it still running.
  Target->SetWriteCycleNs(30'500'000);
  Clock.SetReadStep(1000);
  TPageBuffer buf;
  buf.fill(0x0033);
  Frames.clear();
  EXPECT_FALSE(Bus.WriteMemPage(2, buf));
  EXPECT_EQ(FramesOf(0x20).size(), 31u);
  EXPECT_EQ(Target->ProgMem()[2 * 64 + 63], 0x33);
  // A shorter cycle is caught within the thirty.
  Target->SetWriteCycleNs(4'000'000);
  buf.fill(0x0044);
  EXPECT_TRUE(Bus.WriteMemPage(2, buf));
}

TEST_P(OnSim, SignatureFusesAndLockBits) {
  EXPECT_EQ(Bus.ReadSignature(), static_cast<int32_t>(0xFFFF1E73));
  ASSERT_GE(Frames.size(), 4u);
  const std::vector<Frame> sig(Frames.end() - 3, Frames.end());
  EXPECT_EQ(sig, (std::vector<Frame>{{0x28, 0x00, 0x30, 0x00}, {0x28, 0x00, 0x31, 0x00}, {0x28, 0x00, 0x32, 0x00}}));

  EnterProgMode();
  struct Case {
    uint16_t written;
    uint8_t secondByte;
    uint8_t stored;
  };
  // Fuses: the selection is bits 3-0 after the fixed bits 0001.
  const Case fuses[] = {{0x0005, 0x15, 0x05}, {0x000F, 0x1F, 0x0F}, {0x00F0, 0x10, 0x00}, {0xFFFA, 0x1A, 0x0A}};
  for (const Case& c : fuses) {
    Frames.clear();
    EXPECT_TRUE(Bus.WriteUserFuses(c.written));
    EXPECT_EQ(Frames, (std::vector<Frame>{{0xAC, c.secondByte, 0x00, 0x00}}));
    EXPECT_EQ(Target->Fuses(), c.stored);
    EXPECT_EQ(Bus.ReadUserFuses(), c.stored);
    EXPECT_EQ(FramesOf(0x21).back(), (Frame{0x21, 0x00, 0x00, 0x00}));
  }
  // Lock bits: bits 2-0 after the fixed bits 11100.
  const Case locks[] = {{0x0003, 0xE3, 0x03}, {0x0007, 0xE7, 0x07}, {0x00F8, 0xE0, 0x00}, {0x0005, 0xE5, 0x05}};
  for (const Case& c : locks) {
    Frames.clear();
    EXPECT_TRUE(Bus.WriteLockBits(c.written));
    EXPECT_EQ(Frames, (std::vector<Frame>{{0xAC, c.secondByte, 0x00, 0x00}}));
    EXPECT_EQ(Target->LockBits(), c.stored);
    EXPECT_EQ(Bus.ReadLockBits(), c.stored);
    EXPECT_EQ(FramesOf(0x24).back(), (Frame{0x24, 0x00, 0x00, 0x00}));
  }
}

TEST_P(OnSim, ReadsAreMaskedByTheTemplate) {
  EnterProgMode();
  // The model answers F0h | fuses and F8h | lock bits; the masks keep the low bits.
  Target->SetFuses(0x05);
  Target->SetLockBits(0x02);
  EXPECT_EQ(Bus.ReadUserFuses(), 0x0005);
  EXPECT_EQ(Bus.ReadLockBits(), 0x0002);
  // The user signature byte address is masked to 3Fh.
  Target->UserSig()[0x05] = 0x5A;
  Frames.clear();
  EXPECT_EQ(Bus.ReadUserSigByte(0x45), 0x5A);
  EXPECT_EQ(Frames, (std::vector<Frame>{{0x22, 0x00, 0x05, 0x00}}));
  Target->ProgMem()[0x1234] = 0x99;
  Target->DataMem()[0x0123] = 0x66;
  EXPECT_EQ(Bus.ReadMemByte(0x1234), 0x99);
  EXPECT_EQ(Bus.ReadDataByte(0x0123), 0x66);
}

TEST_P(OnSim, ATargetThatStoppedAnswering) {
  EnterProgMode();
  Target->SetMisoStuck(true);
  TPageBuffer buf{};
  EXPECT_TRUE(Bus.ReadMemPage(0, buf));
  EXPECT_EQ(buf[0], 0xFFFF);
  EXPECT_EQ(Bus.ReadSignature(), -1);
  Target->SetMisoStuck(false);
  EXPECT_EQ(Bus.ReadSignature(), -1);
  // Answering again, after a RESET pulse (the failed enable attempts have left the
  // target's frame out of line).
  Target->SetMisoStuck(std::nullopt);
  Bus.ResetTarget();
  EXPECT_EQ(Bus.ReadSignature(), static_cast<int32_t>(0xFFFF1E73));
}

TEST_P(OnSim, ResetTargetEndsProgrammingMode) {
  EnterProgMode();
  Bus.SetResetTime(5);
  int64_t start = Clock.Now();
  Bus.ResetTarget();
  EXPECT_GE(Clock.Now() - start, 5'000'000);
  EXPECT_FALSE(Target->InProgrammingMode());
  EXPECT_FALSE(Target->ResetPin());
}

TEST_P(OnSim, InvertedResetDrivesTheLineTheOtherWay) {
  Bus.SetResetState(csLow);
  Bus.ReleaseReset();
  EXPECT_TRUE(Target->Break());
  Bus.AssertReset();
  EXPECT_FALSE(Target->Break());
}

// ------------------------------------------------------------------ calibration

TEST_P(OnSim, CalibrateAndCheckAgainstTheLineCost) {
  struct Case {
    int64_t lineCostNs;
    int32_t pulse, diff;
    bool checkAfter;
  };
  // 64 pulses are 192 line operations: 4 us each gives 768 us, Half 6; 10 us gives 1920 us, Half 15.
  const Case cases[] = {{4000, 10, 4, true}, {10000, 10, 0, true}, {4000, 6, 0, true}, {2000, 10, 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineCostNs);
    Clock.SetLineCost(c.lineCostNs);
    Bus.SetSCKPulse(c.pulse);
    Bus.SetSCKPulseDiff(50);
    Bus.Calibrate();
    EXPECT_EQ(Bus.SCKPulseDiff(), c.diff);
    EXPECT_EQ(Bus.CheckSCKPulse(), c.checkAfter);
    EXPECT_EQ(Bus.SCKPulseDiff(), c.diff);
    EXPECT_FALSE(Target->ResetPin());
  }
  // Asking for more than the pulses give fails the check and leaves the diff alone.
  Clock.SetLineCost(4000);
  Bus.SetSCKPulseDiff(0);
  Bus.SetSCKPulse(10);
  EXPECT_FALSE(Bus.CheckSCKPulse());
  EXPECT_EQ(Bus.SCKPulseDiff(), 0);
}

TEST_P(OnSim, CalibrateOpensAClosedPort) {
  Bus.Close();
  Clock.SetLineCost(4000);
  Bus.Calibrate();
  EXPECT_TRUE(Bus.IsOpen());
  EXPECT_EQ(Bus.SCKPulseDiff(), 4);
}

// ------------------------------------------------------------------ signal recording

TEST_P(OnSim, TheDumpCarriesTheBytesOnMOSIAndMISO) {
  const std::string path = ::testing::TempDir() + "bus-signature-" + std::to_string(GetParam()) + "-" +
                           std::to_string(::getpid()) + ".vcd";
  ASSERT_TRUE(StartRecording(path));
  Clock.SetLineCost(1000);
  int32_t sig = Bus.ReadSignature();
  StopRecording();
  ASSERT_EQ(sig, static_cast<int32_t>(0xFFFF1E73));

  const Decoded bytes = DecodeDump(ReadDump(path));
  std::remove(path.c_str());
  EXPECT_EQ(bytes.misoSamplesWithSckLow, 0);  // sampled at the end of the high phase
  const std::vector<uint8_t> wantSent = {0xAC, 0x53, 0x00, 0x00, 0x28, 0x00, 0x30, 0x00,
                                         0x28, 0x00, 0x31, 0x00, 0x28, 0x00, 0x32, 0x00};
  EXPECT_EQ(bytes.sent, wantSent);
  EXPECT_EQ(bytes.received, (std::vector<uint8_t>{0x53, 0x28, 0x1E, 0x28, 0x73, 0x28, 0xFF}));
}

TEST_F(SimBus, APageWriteRecordedFoldedAndNotCarriesTheSameBytes) {
  Target->SetWriteCycleNs(0);  // the first read-back matches, however long the transfer took
  Clock.SetLineCost(1000);     // every port call at a time stamp of its own
  TPageBuffer page{};
  for (size_t i = 0; i < 64; ++i) page[i] = static_cast<uint16_t>((i * 37 + 0x5A) ^ (i << 3));
  page[63] = 0x80;
  Decoded runs[2];
  for (bool fold : {false, true}) {
    SCOPED_TRACE(fold);
    Bus.SetFoldLines(fold);
    EnterProgMode();
    const std::string path =
        ::testing::TempDir() + "bus-page-write-" + std::to_string(fold) + "-" + std::to_string(::getpid()) + ".vcd";
    ASSERT_TRUE(StartRecording(path));
    EXPECT_TRUE(Bus.WriteMemPage(5, page));
    StopRecording();
    runs[fold] = DecodeDump(ReadDump(path));
    std::remove(path.c_str());
    EXPECT_EQ(runs[fold].mosiChangesWhileSckHigh, 0);
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(Target->ProgMem()[5 * 64 + i], static_cast<uint8_t>(page[i])) << i;
  }
  std::vector<uint8_t> want = {0x50, 0x01, 0x40};
  for (size_t i = 0; i < 64; ++i) want.push_back(static_cast<uint8_t>(page[i]));
  want.insert(want.end(), {0x20, 0x01, 0x7F, 0x00});  // one read-back of the page's last byte
  EXPECT_EQ(runs[0].sent, want);
  EXPECT_EQ(runs[1].sent, want);
  EXPECT_EQ(runs[1].received, runs[0].received);
  // The folded calls are in the recording as RTS and DTR changing at one instant.
  EXPECT_EQ(runs[0].instantsWithBothModemLines, 0);
  EXPECT_GT(runs[1].instantsWithBothModemLines, 0);
}

}  // namespace
}  // namespace pinwright::test
