// The bus over an FTDI adapter in synchronous bit-bang mode, against the model of the chip
// with the simulated AT89S5253 on its pins ("ftdi:SIM"), beside the simulated serial
// adapter ("SIM"): the same frames, each one USB buffer, and a lost adapter that ends
// everything at once.
#include <gtest/gtest.h>

#include "platform/SysCalls.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeWire.h"
#include "FtdiModel.h"
#include "SignalRecorder.h"
#include "SimulatedTarget.h"
#include "VcdDump.h"

namespace pinwright::test {
namespace {

using Frame = std::vector<uint8_t>;
constexpr int64_t kSecond = 1'000'000'000;

TPageBuffer PagePattern(uint8_t seed) {
  TPageBuffer b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}

std::string Hex(const TPageBuffer& b, size_t n) {
  std::ostringstream s;
  for (size_t i = 0; i < n; ++i) s << std::hex << (b[i] & 0xFF) << ' ';
  return s.str();
}

class OverFtdi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pinwright::sys::getenv("PINWRIGHT_SIM_FILE")) pinwright::sys::setenv("PINWRIGHT_SIM_FILE", "/tmp/pinwright-test-bus-ftdi.bin");
    Model = SharedFtdiModel();
    Model->Reset();
    Fresh();
  }
  void TearDown() override {
    Bus.Close();
    Target->OnFrame = nullptr;
    Model->Reset();
    ResetSharedSimulatedTarget(SimStart::Erased);
  }
  // An erased chip, nothing kept, every frame noted.
  void Fresh() {
    ResetSharedSimulatedTarget(SimStart::Erased);
    Target = SharedSimulatedTarget();
    Target->SetFilePath("");
    Frames.clear();
    Target->OnFrame = [this](const Frame& f) { Frames.push_back(f); };
  }
  void OpenOn(const std::string& port) {
    Bus.Close();
    Bus.SetPort(port);
    Bus.SetDevice(9);
    ASSERT_TRUE(Bus.Open());
  }

  struct Run {
    std::string Result;
    std::vector<Frame> Frames;
    Decoded Wire;
  };
  // Runs `op` on a fresh chip through `port`, recording the signals.
  // The chip finishes its writes before the first read-back on either port, so that
  // both make the same number of polls (the stream itself takes time the serial lines
  // do not take on this clock).
  Run RunOn(const std::string& port, const std::function<std::string(TestBus&)>& op) {
    Fresh();
    Target->SetWriteCycleNs(500'000);
    OpenOn(port);
    // One name per process: the suites of other builds may run this case at the same time.
    const std::string path = ::testing::TempDir() + "bus-ftdi-" + std::to_string(sys::getpid()) + ".vcd";
    EXPECT_TRUE(StartRecording(path));
    Run r;
    r.Result = op(Bus);
    StopRecording();
    Bus.Close();
    r.Frames = Frames;
    r.Wire = DecodeDump(ReadDump(path));
    std::remove(path.c_str());
    return r;
  }

  VirtualClock Clock{100, 0};
  ScopedClock UseClock{Clock};
  std::shared_ptr<FtdiModel> Model;
  std::shared_ptr<SimulatedTarget> Target;
  std::vector<Frame> Frames;
  TestBus Bus;
};

TEST_F(OverFtdi, TheSameFramesAsThroughTheSerialPort) {
  struct Case {
    const char* Name;
    std::function<std::string(TestBus&)> Op;
  };
  const Case cases[] = {
      {"programming enable", [](TestBus& b) { return std::to_string(b.ProgEnable()); }},
      {"signature", [](TestBus& b) { return std::to_string(b.ReadSignature()); }},
      {"program page written and read back",
       [](TestBus& b) {
         TPageBuffer got{};
         const bool ok = b.ProgEnable() && b.WriteMemPage(191, PagePattern(3)) && b.ReadMemPage(191, got);
         return std::to_string(ok) + Hex(got, 64) + std::to_string(b.ReadMemByte(0x2FFF));
       }},
      {"data page written and read back",
       [](TestBus& b) {
         TPageBuffer got{};
         const bool ok = b.ProgEnable() && b.WriteDataPage(63, PagePattern(9)) && b.ReadDataPage(63, got);
         return std::to_string(ok) + Hex(got, 32) + std::to_string(b.ReadDataByte(0x07E0));
       }},
      {"user signature",
       [](TestBus& b) {
         TPageBuffer got{};
         const bool ok = b.ProgEnable() && b.WriteUserPage(0, PagePattern(1)) && b.ReadUserPage(0, got);
         return std::to_string(ok) + Hex(got, 64) + std::to_string(b.ReadUserSigByte(5));
       }},
      {"fuses and lock bits",
       [](TestBus& b) {
         b.ProgEnable();
         b.WriteUserFuses(0x05);
         b.WriteLockBits(0x03);
         return std::to_string(b.ReadUserFuses()) + " " + std::to_string(b.ReadLockBits());
       }},
      {"programming enable of a target that starts late, resynchronised by extra pulses",
       [this](TestBus& b) {
         Target->SetLateStart(3);
         return std::to_string(b.ProgEnable());
       }},
      {"a page write the chip does not take, polled 31 times",
       [this](TestBus& b) {
         const bool entered = b.ProgEnable();
         Target->SetPageWriteFault(1);
         return std::to_string(entered) + std::to_string(b.WriteMemPage(2, PagePattern(4)));
       }},
      {"chip erase",
       [](TestBus& b) {
         b.ProgEnable();
         b.WriteMemPage(0, PagePattern(5));
         b.EraseChip();
         return std::to_string(b.ReadMemByte(0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Run serial = RunOn("SIM", c.Op);
    const Run ftdi = RunOn("ftdi:SIM", c.Op);
    EXPECT_EQ(ftdi.Result, serial.Result);
    EXPECT_EQ(ftdi.Frames, serial.Frames);
    EXPECT_FALSE(ftdi.Wire.sent.empty());
    EXPECT_EQ(ftdi.Wire.sent, serial.Wire.sent);
    EXPECT_EQ(ftdi.Wire.received, serial.Wire.received);
    EXPECT_EQ(ftdi.Wire.misoSamplesWithSckLow, 0);
    EXPECT_EQ(ftdi.Wire.mosiChangesWhileSckHigh, 0);
    EXPECT_TRUE(ftdi.Wire.timesInOrder);
  }
}

TEST_F(OverFtdi, AFrameIsOneBufferOutAndOneBack) {
  OpenOn("ftdi:SIM");
  ASSERT_TRUE(Bus.ProgEnable());
  TPageBuffer page{};
  Model->ResetCounters();
  ASSERT_TRUE(Bus.ReadMemPage(7, page));
  EXPECT_EQ(Model->Count().Writes, 1u);
  EXPECT_EQ(Model->Count().Reads, 1u);
  // Three address bytes and 64 received ones, every bit a rising and a falling edge.
  EXPECT_GE(Model->Count().StatesWritten, 67u * 16);
  Model->ResetCounters();
  ASSERT_TRUE(Bus.WriteMemPage(7, PagePattern(2)));
  // The page's frame, then one frame per read-back of the poll.
  const auto& c = Model->Count();
  ASSERT_GE(c.Writes, 2u);
  EXPECT_EQ(c.Reads, c.Writes);
  EXPECT_GE(c.WriteSizes[0], 67u * 16);
  for (size_t i = 1; i < c.WriteSizes.size(); ++i) EXPECT_LT(c.WriteSizes[i], c.WriteSizes[0] / 10);
}

// The read-back polls of a page write go into the page's buffer, as many as the page before
// took: once learned, a page write is one round trip. A longer write cycle goes on with
// polls of their own; at most 31 polls, a match counting within the first 30.
TEST_F(OverFtdi, PageWritePollsGoInThePagesBufferAsManyAsThePageBeforeTook) {
  OpenOn("ftdi:SIM");
  Bus.SetSCKPulse(1);
  ASSERT_TRUE(Bus.ProgEnable());
  struct Step {
    const char* Name;
    int64_t WriteCycleUs;  // -1: the chip does not take the page
    bool Ok;
    size_t Polls;          // poll frames on the wire
    uint64_t RoundTrips;
  };
  // In the buffer a poll comes every 1 ms and its 64 pin states of 1 us; one of its own
  // waits its 1 ms and then the round trip's 1 ms.
  const Step steps[] = {
      {"first page: one poll in the buffer, two of their own", 4'000, true, 3, 3},
      {"three in the buffer, one of its own", 4'000, true, 4, 2},
      {"learned: all four in the buffer", 4'000, true, 4, 1},
      {"a longer write cycle: one more of its own", 6'000, true, 5, 2},
      {"a shorter one: the match among the five in the buffer", 2'500, true, 5, 1},
      {"learned three", 2'500, true, 3, 1},
      {"matched at the 30th poll, the 4th to 30th of their own", 57'500, true, 30, 28},
      {"all 30 in the buffer, the match at the last", 31'500, true, 30, 1},
      {"matched only at the 31st: false", 32'500, false, 31, 2},
      {"never taken: 31 polls, false", -1, false, 31, 2},
      {"the 30 still in the buffer", 31'500, true, 30, 1},
  };
  int page = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    if (s.WriteCycleUs < 0) {
      Target->SetPageWriteFault(1);
    } else {
      Target->SetWriteCycleNs(s.WriteCycleUs * 1000);
    }
    const TPageBuffer data = PagePattern(static_cast<uint8_t>(page));
    Frames.clear();
    Model->ResetCounters();
    EXPECT_EQ(Bus.WriteMemPage(page, data), s.Ok);
    EXPECT_EQ(Model->Count().Writes, s.RoundTrips);
    EXPECT_EQ(Model->Count().Reads, s.RoundTrips);
    // The page frame first, then the polls of its last byte, nothing else.
    ASSERT_FALSE(Frames.empty());
    EXPECT_EQ(Frames[0][0], 0x50);
    EXPECT_EQ(Frames.size(), 1 + s.Polls);
    const uint32_t last = static_cast<uint32_t>(page) * 64 + 63;
    for (size_t i = 1; i < Frames.size(); ++i) {
      EXPECT_EQ(Frame(Frames[i].begin(), Frames[i].begin() + 3),
                (Frame{0x20, static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last)}))
          << i;
    }
    Target->Flush();
    if (s.Ok) {
      for (size_t i = 0; i < 64; ++i) EXPECT_EQ(Target->ProgMem()[page * 64 + i], data[i] & 0xFF) << i;
    }
    ++page;
  }
}

// A verify's pages come several to a buffer; what each holds is what a page read gives.
TEST_F(OverFtdi, PagesReadTogetherAreThePagesReadOneByOne) {
  OpenOn("ftdi:SIM");
  ASSERT_TRUE(Bus.ProgEnable());
  for (uint32_t i = 0; i < SimulatedTarget::kProgMemSize; ++i) Target->ProgMem()[i] = static_cast<uint8_t>(i * 5 + (i >> 6));
  for (uint32_t i = 0; i < SimulatedTarget::kDataMemSize; ++i) Target->DataMem()[i] = static_cast<uint8_t>(i * 3 + 1);
  std::array<TPageBuffer, 8> together{};
  for (auto& b : together) b.fill(0x1234);
  Model->ResetCounters();
  ASSERT_TRUE(Bus.ReadMemPages(184, 8, together.data()));
  EXPECT_EQ(Model->Count().Writes, 1u);
  for (int k = 0; k < 8; ++k) {
    TPageBuffer one{};
    one.fill(0x1234);
    ASSERT_TRUE(Bus.ReadMemPage(184 + k, one));
    EXPECT_EQ(together[static_cast<size_t>(k)], one) << k;
    EXPECT_EQ(one[0] & 0xFF, Target->ProgMem()[(184 + k) * 64]);
    EXPECT_EQ(one[64], 0x1234);  // past the page: untouched
  }
  Model->ResetCounters();
  ASSERT_TRUE(Bus.ReadDataPages(60, 4, together.data()));
  EXPECT_EQ(Model->Count().Writes, 1u);
  for (int k = 0; k < 4; ++k) {
    for (size_t i = 0; i < 32; ++i) {
      EXPECT_EQ(together[static_cast<size_t>(k)][i], 0xFF00 | Target->DataMem()[(60 + k) * 32 + i]) << k << " " << i;
    }
  }
}

TEST_F(OverFtdi, AnAdapterUnpluggedMidPageEndsAtOnce) {
  OpenOn("ftdi:SIM");
  ASSERT_TRUE(Bus.ProgEnable());
  const uint64_t taken = Target->PageWritesTaken();
  Model->UnplugAfterStates(400);  // a third of the page's frame reaches the target
  const int64_t start = Clock.Now();
  EXPECT_FALSE(Bus.WriteMemPage(4, PagePattern(7)));
  EXPECT_TRUE(Bus.LinkLost());
  EXPECT_EQ(Bus.LinkLostText(), "ftdi:SIM: the adapter was unplugged");
  EXPECT_EQ(Target->PageWritesTaken(), taken);
  EXPECT_FALSE(Target->ResetPin());  // no power on the adapter: RESET dropped
  // Everything after fails at once, without another transfer or a wait.
  const auto transfers = Model->Count().Writes + Model->Count().Reads;
  TPageBuffer page{};
  EXPECT_FALSE(Bus.ReadMemPage(4, page));
  EXPECT_FALSE(Bus.ProgEnable());
  Bus.ResetTarget();
  EXPECT_EQ(Bus.ReadSignature(), -1);
  EXPECT_EQ(Bus.ReadUserFuses(), 0xFFFF);
  EXPECT_EQ(Model->Count().Writes + Model->Count().Reads, transfers);
  EXPECT_LT(Clock.Now() - start, kSecond);
  // Plugged in again, opening the port anew brings it back.
  Model->PlugIn();
  Bus.Close();
  ASSERT_TRUE(Bus.Open());
  EXPECT_FALSE(Bus.LinkLost());
  EXPECT_TRUE(Bus.ProgEnable());
}

// Open on a port whose adapter went away opens the adapter anew, as on a closed port: it
// works at once when the adapter is back, and says why not when it is not.
TEST_F(OverFtdi, OpenAfterALostAdapterOpensItAnew) {
  for (bool pluggedIn : {true, false}) {
    SCOPED_TRACE(pluggedIn ? "plugged in again" : "still unplugged");
    Model->Reset();
    OpenOn("ftdi:SIM");
    ASSERT_TRUE(Bus.ProgEnable());
    Model->UnplugAfter(0);
    EXPECT_FALSE(Bus.ProgEnable());
    ASSERT_TRUE(Bus.LinkLost());
    if (pluggedIn) Model->PlugIn();
    int opened = 0;
    Bus.OnOpenDevice = [&](TComponent*) { ++opened; };
    EXPECT_EQ(Bus.Open(), pluggedIn);
    Bus.OnOpenDevice = nullptr;
    EXPECT_EQ(opened, pluggedIn ? 1 : 0);
    EXPECT_FALSE(Bus.LinkLost());
    if (pluggedIn) {
      EXPECT_TRUE(Bus.ProgEnable());
    } else {
      EXPECT_EQ(Bus.LastOpenErrorText(), "no such adapter");
    }
  }
}

TEST_F(OverFtdi, ASilentAdapterEndsWithinTwoSeconds) {
  OpenOn("ftdi:SIM");
  ASSERT_TRUE(Bus.ProgEnable());
  Model->SetSilent(true);
  const int64_t start = Clock.Now();
  TPageBuffer page{};
  EXPECT_FALSE(Bus.ReadMemPage(0, page));
  EXPECT_FALSE(Bus.WriteMemPage(1, PagePattern(1)));
  EXPECT_TRUE(Bus.LinkLost());
  EXPECT_EQ(Bus.LinkLostText(), "ftdi:SIM: the adapter stopped answering");
  EXPECT_LT(Clock.Now() - start, 2 * kSecond);
}

// The host answers the bus's cancel question with its window working, so a port change,
// a Close or a re-Open can come in the middle of a byte whose half-periods are waits the
// user may cancel (on the adapter, waited between two buffers of the frame). The rest of
// the frame then goes wherever the port now is, and the bus works on afterwards.
TEST_F(OverFtdi, APortChangeInALongWaitOfAFrame) {
  struct Case {
    const char* Name;
    const char* Port;
    std::function<void(TestBus&)> Change;
    bool OpenAfter;
  };
  const Case cases[] = {
      {"serial, closed", "SIM", [](TestBus& b) { b.Close(); }, false},
      {"serial, opened again", "SIM", [](TestBus& b) { b.Close(), b.Open(); }, true},
      {"serial, changed to the adapter", "SIM", [](TestBus& b) { b.SetPort("ftdi:SIM"); }, true},
      {"adapter, closed", "ftdi:SIM", [](TestBus& b) { b.Close(); }, false},
      {"adapter, opened again", "ftdi:SIM", [](TestBus& b) { b.Close(), b.Open(); }, true},
      {"adapter, changed to the serial port", "ftdi:SIM", [](TestBus& b) { b.SetPort("SIM"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenOn(c.Port);
    ASSERT_TRUE(Bus.ProgEnable());
    // The first question changes the port, and the user has cancelled: the frame ends at once.
    Bus.SetSCKPulseDiff(200'000);
    int asked = 0;
    Bus.CancelQuery = [&] {
      if (++asked == 1) c.Change(Bus);
      return true;
    };
    Bus.ReadUserFuses();
    Bus.CancelQuery = nullptr;
    Bus.SetSCKPulseDiff(0);
    EXPECT_GE(asked, 1);
    EXPECT_EQ(Bus.IsOpen(), c.OpenAfter);
    EXPECT_FALSE(Bus.LinkLost());
    if (c.OpenAfter) {
      EXPECT_TRUE(Bus.ProgEnable());
    }
  }
}

// The stream's pin states follow the clock width, and a state is a wait no Cancel ends.
// A stored or typed width of 2147483647 us gives no state longer than a wait the user may
// cancel: every buffer is back within a fraction of a second and the instruction ends.
TEST_F(OverFtdi, AHugeClockWidthMakesNoStateLongerThanACancellableWait) {
  OpenOn("ftdi:SIM");
  Bus.SetSCKPulse(INT32_MAX);
  int asked = 0;
  Bus.CancelQuery = [&] { return ++asked < 0; };
  Model->ResetCounters();
  const int64_t start = Clock.Now();
  EXPECT_TRUE(Bus.ProgEnable());
  EXPECT_EQ(Bus.ReadUserFuses(), SimulatedTarget::kFreshFuses);
  Bus.CancelQuery = nullptr;
  EXPECT_LT(Clock.Now() - start, 60 * kSecond);
  for (size_t n : Model->Count().WriteSizes) {
    EXPECT_LE(static_cast<int64_t>(n) * Model->StateNs(), 300'000'000);
  }
}

TEST_F(OverFtdi, CalibrationMeasuresTheStream) {
  OpenOn("ftdi:SIM");
  Bus.SetShortStateDelay(0);
  Bus.SetSCKPulse(10);
  Bus.SetSCKPulseDiff(7);
  Model->SetTransferCostNs(0);
  Bus.Calibrate();
  // Every half-period is at least one 10 us pin state already: nothing to add.
  EXPECT_EQ(Bus.SCKPulseDiff(), 0);
  EXPECT_TRUE(Bus.CheckSCKPulse());
  // A clock wanted slower than the stream's states are long follows SCKPulse instead.
  Bus.SetSCKPulse(200);
  Bus.Calibrate();
  EXPECT_EQ(Bus.SCKPulseDiff(), 0);
  EXPECT_TRUE(Bus.CheckSCKPulse());
  EXPECT_EQ(Model->Baud(), 78);  // 5 000 states a second
}

}  // namespace
}  // namespace pinwright::test
