// The simulated target's serial interface and instructions, driven line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Clock.h"
#include "SimulatedTarget.h"
#include "sim_wire.h"

namespace pinwright {
namespace {

using simtest::SimWire;

constexpr int64_t kMs = 1'000'000;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 37 * i);
  return v;
}

class SimProtocol : public ::testing::Test {
 protected:
  void EnterProgrammingMode() {
    wire.Idle();
    wire.BeginReset();
    ASSERT_EQ(wire.Enable(), 0x53);
    ASSERT_TRUE(target.InProgrammingMode());
  }

  VirtualClock clock{0, 0};
  ScopedClock scoped{clock};
  SimulatedTarget target;
  SimWire wire = SimWire::To(target);
};

// --- programming-mode entry ------------------------------------------------------------

TEST_F(SimProtocol, EnableFrameAnswers53InTheThirdSlotAndEntersProgrammingMode) {
  wire.Idle();
  wire.BeginReset();
  std::vector<uint8_t> in = wire.Frame({0xAC, 0x53, 0x00, 0x00});
  EXPECT_EQ(in[2], 0x53);
  EXPECT_TRUE(target.InProgrammingMode());
  EXPECT_EQ(target.BitsSinceReset(), 32u);
}

TEST_F(SimProtocol, EnableIsIgnoredWhileResetIsLow) {
  wire.Idle();
  wire.Mosi(false);
  wire.Sck(false);
  std::vector<uint8_t> in = wire.Frame({0xAC, 0x53, 0x00, 0x00});
  EXPECT_EQ(in, std::vector<uint8_t>({0xFF, 0xFF, 0xFF, 0xFF}));  // MISO pulled high
  EXPECT_FALSE(target.InProgrammingMode());
  EXPECT_EQ(target.BitsSinceReset(), 0u);
}

TEST_F(SimProtocol, OnlyTheEnableFrameEntersProgrammingMode) {
  wire.Idle();
  wire.BeginReset();
  EXPECT_EQ(wire.Frame({0xAC, 0x54, 0x00, 0x00})[2], 0xFF);  // no answer
  EXPECT_FALSE(target.InProgrammingMode());
  // Instructions before entry do nothing: no signature, no data.
  target.ProgMem()[0x10] = 0x5A;
  EXPECT_NE(wire.ReadByte(0x28, 0x00, 0x30), 0x1E);
  EXPECT_NE(wire.ReadByte(0x20, 0x00, 0x10), 0x5A);
  EXPECT_FALSE(target.InProgrammingMode());
  EXPECT_EQ(wire.Enable(), 0x53);
  EXPECT_TRUE(target.InProgrammingMode());
}

TEST_F(SimProtocol, ResetLowLeavesProgrammingMode) {
  EnterProgrammingMode();
  target.ProgMem()[0x10] = 0x5A;
  EXPECT_EQ(wire.ReadByte(0x20, 0x00, 0x10), 0x5A);
  wire.Reset(false);
  EXPECT_FALSE(target.InProgrammingMode());
  wire.Reset(true);
  EXPECT_NE(wire.ReadByte(0x20, 0x00, 0x10), 0x5A);
}

// --- bit timing --------------------------------------------------------------------------

TEST_F(SimProtocol, MisoChangesOnlyOnTheFallingEdge) {
  EnterProgrammingMode();
  target.ProgMem()[0] = 0xA5;
  const std::vector<uint8_t> out = {0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00};
  for (uint8_t b : out) {
    for (int bit = 7; bit >= 0; --bit) {
      wire.Mosi(((b >> bit) & 1) != 0);
      bool before = wire.Miso();
      wire.Sck(true);
      EXPECT_EQ(wire.Miso(), before) << "MISO moved on a rising edge";
      wire.Mosi(!((b >> bit) & 1));  // MOSI changes while SCK is high are not sampled
      wire.Sck(false);
      wire.Mosi(((b >> bit) & 1) != 0);
    }
  }
  EXPECT_EQ(target.BitsSinceReset(), 32u + 64u);
}

TEST_F(SimProtocol, SamplingAfterTheFallingEdgeMisreads) {
  EnterProgrammingMode();
  wire.Transfer(0x28);
  wire.Transfer(0x00);
  wire.Transfer(0x30);
  EXPECT_NE(wire.Transfer(0x00, /*lateSample=*/true), 0x1E);
  // A correct read right after is fine: the frames are still in step.
  EXPECT_EQ(wire.ReadByte(0x28, 0x00, 0x30), 0x1E);
}

// --- frame alignment ---------------------------------------------------------------------

struct LateCase {
  const char* Name;
  int LateStart;      // target misses this many clocks after RESET goes high
  int LeadingPulses;  // stray pulses before the first frame
};

class SimLateTarget : public SimProtocol, public ::testing::WithParamInterface<LateCase> {};

TEST_P(SimLateTarget, FrameOneBitOutOfStepIsMisreadAndOneExtraPulseRecovers) {
  const LateCase& c = GetParam();
  target.SetLateStart(c.LateStart);
  wire.Idle();
  wire.BeginReset();
  for (int i = 0; i < c.LeadingPulses; ++i) wire.Pulse();
  EXPECT_NE(wire.Enable(), 0x53);
  EXPECT_FALSE(target.InProgrammingMode());
  wire.Pulse();
  EXPECT_EQ(wire.Enable(), 0x53);
  EXPECT_TRUE(target.InProgrammingMode());
  EXPECT_EQ(wire.ReadByte(0x28, 0x00, 0x31), 0x73);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimLateTarget,
                         ::testing::Values(LateCase{"MissedFirstClock", 1, 0},
                                           LateCase{"ThirtyOneStrayPulses", 0, 31}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SimProtocol, TargetOneBitAheadIsBroughtIntoStepWithinTheAttemptsTheBusMakes) {
  wire.Idle();
  wire.BeginReset();
  wire.Pulse();  // one stray pulse: every extra pulse moves the target one more bit on
  int attempts = 0;
  uint8_t r = 0;
  do {
    r = wire.Enable();
    if (r != 0x53) wire.Pulse();
    ++attempts;
  } while (r != 0x53 && attempts <= 32);
  EXPECT_EQ(r, 0x53);
  EXPECT_EQ(attempts, 32);
}

TEST_F(SimProtocol, LateStartAppliesAfterEveryRisingEdgeOfReset) {
  target.SetLateStart(1);
  wire.Idle();
  wire.BeginReset();
  EXPECT_NE(wire.Enable(), 0x53);
  wire.Reset(false);
  wire.Reset(true);
  EXPECT_NE(wire.Enable(), 0x53);
  target.SetLateStart(0);
  wire.Reset(false);
  wire.Reset(true);
  EXPECT_EQ(wire.Enable(), 0x53);
}

// --- signature ---------------------------------------------------------------------------

TEST_F(SimProtocol, SignatureReadEchoesTheInstructionAndGives1E73FF) {
  EnterProgrammingMode();
  const std::pair<uint8_t, uint8_t> cases[] = {{0x30, 0x1E}, {0x31, 0x73}, {0x32, 0xFF}};
  for (auto [addr, value] : cases) {
    std::vector<uint8_t> in = wire.Frame({0x28, 0x00, addr, 0x00});
    EXPECT_EQ(in[1], 0x28) << std::hex << int(addr);
    EXPECT_EQ(in[3], value) << std::hex << int(addr);
  }
}

// --- page and byte writes ----------------------------------------------------------------

struct MemCase {
  const char* Name;
  SimMemory Memory;
  uint8_t WriteOp, ReadOp, ByteReadOp, ByteWriteOp;
  size_t PageSize;
  uint8_t Hi, Lo;        // as sent, low byte with bits the page mask drops
  uint32_t PageStart;    // where the page lands
  uint32_t Outside;      // a location in another page, or the page itself for the user signature
};

class SimMemoryTest : public SimProtocol, public ::testing::WithParamInterface<MemCase> {
 protected:
  uint8_t Stored(uint32_t a) {
    switch (GetParam().Memory) {
      case SimMemory::Program: return target.ProgMem()[a];
      case SimMemory::Data: return target.DataMem()[a];
      case SimMemory::UserSig: return target.UserSig()[a];
    }
    return 0;
  }
  uint8_t ReadBack(uint32_t a) {
    const MemCase& c = GetParam();
    if (c.Memory == SimMemory::UserSig) return wire.ReadByte(c.ByteReadOp, 0x00, static_cast<uint8_t>(a));
    return wire.ReadByte(c.ByteReadOp, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a));
  }
};

TEST_P(SimMemoryTest, PageWriteReadsBit7InvertedDuringTheWriteCycleAndNewAfter) {
  const MemCase& c = GetParam();
  EnterProgrammingMode();
  const std::vector<uint8_t> page = Pattern(c.PageSize, 0x11);
  std::vector<uint8_t> inverted = page;
  for (uint8_t& b : inverted) b ^= 0x80;

  wire.WritePage(c.WriteOp, c.Hi, c.Lo, page);
  EXPECT_TRUE(target.Busy());
  const uint32_t last = c.PageStart + c.PageSize - 1;
  EXPECT_EQ(ReadBack(last), page.back() ^ 0x80);
  EXPECT_EQ(ReadBack(c.PageStart), page.front() ^ 0x80);
  EXPECT_EQ(wire.ReadPage(c.ReadOp, c.Hi, c.Lo, c.PageSize), inverted);
  if (c.Outside != c.PageStart) {
    EXPECT_EQ(ReadBack(c.Outside), 0xFF);
  }
  EXPECT_EQ(Stored(last), 0xFF);

  // A second write while the first runs is not taken.
  wire.WritePage(c.WriteOp, c.Hi, c.Lo, Pattern(c.PageSize, 0x99));

  clock.Advance(4 * kMs - 1);
  EXPECT_EQ(ReadBack(last), page.back() ^ 0x80);
  clock.Advance(1);
  EXPECT_FALSE(target.Busy());
  EXPECT_EQ(ReadBack(last), page.back());
  EXPECT_EQ(wire.ReadPage(c.ReadOp, c.Hi, c.Lo, c.PageSize), page);
  for (size_t i = 0; i < c.PageSize; ++i) EXPECT_EQ(Stored(c.PageStart + i), page[i]) << i;
  EXPECT_EQ(target.PageWritesTaken(), 1u);
}

TEST_P(SimMemoryTest, ByteWriteTakesAWriteCycle) {
  const MemCase& c = GetParam();
  EnterProgrammingMode();
  target.SetWriteCycleNs(2 * kMs);
  const uint32_t a = c.PageStart + 3;
  const uint8_t hi = c.Memory == SimMemory::UserSig ? 0 : static_cast<uint8_t>(a >> 8);
  wire.Frame({c.ByteWriteOp, hi, static_cast<uint8_t>(a), 0x3C});
  EXPECT_EQ(ReadBack(a), 0x3C ^ 0x80);
  EXPECT_EQ(ReadBack(a + 1), 0xFF);
  clock.Advance(2 * kMs);
  EXPECT_EQ(ReadBack(a), 0x3C);
  EXPECT_EQ(Stored(a), 0x3C);
  EXPECT_EQ(Stored(a + 1), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Memories, SimMemoryTest,
    ::testing::Values(
        // page 5 at 0140h; low byte 55h is masked to 40h
        MemCase{"Program", SimMemory::Program, 0x50, 0x30, 0x20, 0x40, 64, 0x01, 0x55, 0x0140, 0x0100},
        // page 191 at 2FC0h
        MemCase{"ProgramLastPage", SimMemory::Program, 0x50, 0x30, 0x20, 0x40, 64, 0x2F, 0xC0, 0x2FC0, 0x0000},
        // page 63 at 07E0h; low byte FFh is masked to E0h
        MemCase{"Data", SimMemory::Data, 0xD0, 0xB0, 0xA0, 0xC0, 32, 0x07, 0xFF, 0x07E0, 0x07C0},
        MemCase{"UserSig", SimMemory::UserSig, 0x52, 0x32, 0x22, 0x42, 64, 0x00, 0x00, 0x0000, 0x0000}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SimProtocol, AddressesWrapAtTheMemorysAddressLinesAndMissingProgramMemoryReadsFF) {
  EnterProgrammingMode();
  target.ProgMem()[0x0123] = 0x42;
  target.DataMem()[0x0012] = 0x43;
  target.UserSig()[0x05] = 0x44;
  EXPECT_EQ(wire.ReadByte(0x20, 0x41, 0x23), 0x42);  // 4123h -> 0123h
  EXPECT_EQ(wire.ReadByte(0xA0, 0x08, 0x12), 0x43);  // 0812h -> 0012h
  EXPECT_EQ(wire.ReadByte(0x22, 0x00, 0x45), 0x44);  // 45h -> 05h
  EXPECT_EQ(wire.ReadByte(0x20, 0x30, 0x00), 0xFF);  // beyond 12 KB
  wire.WritePage(0x50, 0x30, 0x00, Pattern(64, 0));
  EXPECT_FALSE(target.Busy());
}

// --- chip erase --------------------------------------------------------------------------

TEST_F(SimProtocol, ChipEraseTakes50msAndLeavesFFEverywhereAndTheLockBitsCleared) {
  EnterProgrammingMode();
  target.ProgMem().fill(0x00);
  target.DataMem().fill(0x01);
  target.UserSig().fill(0x02);
  target.SetFuses(0x03);
  target.SetLockBits(0x05);

  wire.Frame({0xAC, 0x80, 0x00, 0x00});
  EXPECT_TRUE(target.Busy());
  EXPECT_EQ(wire.ReadByte(0x20, 0x00, 0x00), 0x7F);
  EXPECT_EQ(wire.ReadByte(0xA0, 0x07, 0xFF), 0x7F);
  wire.WritePage(0x50, 0x00, 0x00, Pattern(64, 1));  // ignored while erasing
  clock.Advance(50 * kMs - 1);
  EXPECT_TRUE(target.Busy());
  clock.Advance(1);
  EXPECT_FALSE(target.Busy());

  auto allFF = [](const auto& mem) {
    return std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0xFF; });
  };
  EXPECT_TRUE(allFF(target.ProgMem()));
  EXPECT_TRUE(allFF(target.DataMem()));
  EXPECT_TRUE(allFF(target.UserSig()));
  EXPECT_EQ(target.LockBits(), 0x00);
  EXPECT_EQ(target.Fuses(), 0x03);
  EXPECT_EQ(wire.ReadByte(0x20, 0x2F, 0xFF), 0xFF);
}

// --- fuses and lock bits -----------------------------------------------------------------

TEST_F(SimProtocol, FuseAndLockBitWritesAreStoredAndReadBackWithUnusedBitsSet) {
  EnterProgrammingMode();
  wire.Frame({0xAC, 0x1A, 0x00, 0x00});
  EXPECT_EQ(target.Fuses(), 0x0A);
  EXPECT_EQ(wire.ReadByte(0x21, 0x00, 0x00), 0xFA);
  EXPECT_EQ(wire.ReadByte(0x21, 0x00, 0x00) & 0x0F, 0x0A);

  wire.Frame({0xAC, 0xE5, 0x00, 0x00});
  EXPECT_EQ(target.LockBits(), 0x05);
  EXPECT_EQ(wire.ReadByte(0x24, 0x00, 0x00), 0xFD);
  EXPECT_EQ(wire.ReadByte(0x24, 0x00, 0x00) & 0x07, 0x05);
  EXPECT_EQ(target.Fuses(), 0x0A);

  // A second byte without the instruction's fixed bits says neither fuses nor lock bits.
  wire.Frame({0xAC, 0x05, 0x00, 0x00});
  EXPECT_EQ(target.Fuses(), 0x0A);
  EXPECT_EQ(target.LockBits(), 0x05);

  wire.Frame({0xAC, 0x10, 0x00, 0x00});
  wire.Frame({0xAC, 0xE0, 0x00, 0x00});
  EXPECT_EQ(wire.ReadByte(0x21, 0x00, 0x00), 0xF0);
  EXPECT_EQ(wire.ReadByte(0x24, 0x00, 0x00), 0xF8);
}

TEST_F(SimProtocol, LockBitsDoNotRestrictReads) {
  EnterProgrammingMode();
  target.ProgMem()[7] = 0x77;
  wire.Frame({0xAC, 0xE7, 0x00, 0x00});
  EXPECT_EQ(wire.ReadByte(0x20, 0x00, 0x07), 0x77);
}

// --- faults ------------------------------------------------------------------------------

TEST_F(SimProtocol, PageWriteFaultSkipsTheFirstAttemptsOfThatPage) {
  EnterProgrammingMode();
  target.SetPageWriteFault(2, SimMemory::Program, 0x0140);
  const std::vector<uint8_t> page = Pattern(64, 5);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    wire.WritePage(0x50, 0x01, 0x40, page);
    clock.Advance(5 * kMs);
    EXPECT_EQ(wire.ReadByte(0x20, 0x01, 0x7F), attempt < 3 ? 0xFF : page.back()) << attempt;
    // Other pages are not affected.
    if (attempt == 1) {
      wire.WritePage(0x50, 0x00, 0x00, page);
      clock.Advance(5 * kMs);
      EXPECT_EQ(target.ProgMem()[63], page.back());
    }
  }
  EXPECT_EQ(target.PageWriteFaultsLeft(), 0);
}

TEST_F(SimProtocol, PageWriteFaultWithoutFilterCountsEveryPageWrite) {
  EnterProgrammingMode();
  target.SetPageWriteFault(1);
  wire.WritePage(0xD0, 0x00, 0x00, Pattern(32, 1));
  EXPECT_FALSE(target.Busy());
  wire.WritePage(0xD0, 0x00, 0x00, Pattern(32, 1));
  EXPECT_TRUE(target.Busy());
}

TEST_F(SimProtocol, ReadFaultsChangeWhatIsReadNotWhatIsStored) {
  EnterProgrammingMode();
  target.ProgMem()[0x0042] = 0x10;
  target.DataMem()[0x0003] = 0x20;
  target.AddReadFaultValue(SimMemory::Program, 0x0042, 0x99);
  target.AddReadFaultXor(SimMemory::Data, 0x0003, 0x01);
  EXPECT_EQ(wire.ReadByte(0x20, 0x00, 0x42), 0x99);
  EXPECT_EQ(wire.ReadPage(0x30, 0x00, 0x40, 64)[2], 0x99);
  EXPECT_EQ(wire.ReadByte(0xA0, 0x00, 0x03), 0x21);
  EXPECT_EQ(wire.ReadPage(0xB0, 0x00, 0x00, 32)[3], 0x21);
  EXPECT_EQ(wire.ReadByte(0x20, 0x00, 0x43), 0xFF);
  EXPECT_EQ(target.ProgMem()[0x0042], 0x10);
  target.ClearFaults();
  EXPECT_EQ(wire.ReadByte(0x20, 0x00, 0x42), 0x10);
}

TEST_F(SimProtocol, StuckMisoMakesTheTargetSilent) {
  for (bool level : {false, true}) {
    target.SetMisoStuck(level);
    wire.Idle();
    wire.BeginReset();
    EXPECT_EQ(wire.Enable(), level ? 0xFF : 0x00);
    EXPECT_EQ(target.ModemStatus(), level ? 0u : MS_CTS_ON);
    EXPECT_EQ(wire.ReadByte(0x28, 0x00, 0x30), level ? 0xFF : 0x00);
    wire.Reset(false);
  }
  target.ClearFaults();
  EnterProgrammingMode();
}

// --- observation -------------------------------------------------------------------------

TEST_F(SimProtocol, OnFrameSeesEveryCompleteFrame) {
  std::vector<std::vector<uint8_t>> frames;
  target.OnFrame = [&frames](const std::vector<uint8_t>& f) { frames.push_back(f); };
  EnterProgrammingMode();
  wire.ReadPage(0xB0, 0x00, 0x20, 32);
  wire.Transfer(0x20);  // incomplete
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], std::vector<uint8_t>({0xAC, 0x53, 0x00, 0x00}));
  EXPECT_EQ(frames[1].size(), 35u);
  EXPECT_EQ(frames[1][2], 0x20);
}

TEST_F(SimProtocol, ResetStateKeepsMemoryAndDropsEverythingElse) {
  EnterProgrammingMode();
  target.ProgMem()[1] = 0x01;
  target.SetMisoStuck(true);
  target.SetWriteCycleNs(1);
  target.ResetState();
  EXPECT_FALSE(target.InProgrammingMode());
  EXPECT_EQ(target.WriteCycleNs(), SimulatedTarget::kDefaultWriteCycleNs);
  EXPECT_EQ(target.ProgMem()[1], 0x01);
  EnterProgrammingMode();
}

}  // namespace
}  // namespace pinwright
