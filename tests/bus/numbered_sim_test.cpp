// The numbered simulated chips: each "SIM:n" is a chip of its own, reached the same through
// "ftdi:SIM:n", kept in a file of its own beside the shared chip's; plain "SIM" stays the
// shared chip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeWire.h"
#include "FtdiModel.h"
#include "FtdiPort.h"
#include "SimulatedChips.h"
#include "SimulatedTarget.h"
#include "platform/SysCalls.h"

namespace pinwright::test {
namespace {

TEST(SimulatedChipNames, NumbersOneToSixteenBehindEitherAdapter) {
  const struct {
    const char* name;
    int chip;
    bool serial;
  } cases[] = {
      {"SIM", 0, true},        {"ftdi:SIM", 0, false},    {"SIM:1", 1, true},      {"SIM:16", 16, true},
      {"ftdi:SIM:7", 7, false}, {"ftdi:SIM:16", 16, false}, {"SIM:0", -1, false},    {"SIM:17", -1, false},
      {"SIM:01", -1, false},   {"SIM:", -1, false},       {"sim:1", -1, false},    {"SIM:1x", -1, false},
      {"COM1", -1, false},     {"ftdi:0", -1, false},     {"ftdi:ftdi:SIM", -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimulatedChipNumber(c.name), c.chip) << c.name;
    EXPECT_EQ(IsSimulatedSerialPortName(c.name), c.serial) << c.name;
  }
  EXPECT_TRUE(IsFtdiPortName("ftdi:SIM:3"));
  EXPECT_EQ(ParseFtdiPortName("ftdi:SIM:3").SimChip, 3);
  EXPECT_FALSE(IsFtdiPortName("ftdi:SIM:17"));
}

TEST(SimulatedChipNames, EachChipsFileLiesBesideTheSharedOne) {
  const std::string before = sys::getenv("PINWRIGHT_SIM_FILE") ? sys::getenv("PINWRIGHT_SIM_FILE") : "";
  const struct {
    const char* shared;
    const char* third;
  } cases[] = {
      {"/x/chip.bin", "/x/chip-3.bin"},
      {"/x/chip", "/x/chip-3"},
      {"/x.y/chip", "/x.y/chip-3"},
      {"/x/.chip", "/x/.chip-3"},
  };
  for (const auto& c : cases) {
    sys::setenv("PINWRIGHT_SIM_FILE", c.shared);
    EXPECT_EQ(SimulatedChipFilePath(0), c.shared);
    EXPECT_EQ(SimulatedChipFilePath(3), c.third) << c.shared;
  }
  sys::setenv("PINWRIGHT_SIM_FILE", before.c_str());
}

class NumberedChips : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int n : {0, 2, 3}) {
      SimulatedChip(n)->EraseMemory();
      SimulatedChip(n)->SaveIfChanged();
    }
  }
  // The first program byte of the chip behind `port`, read over the bus.
  int FirstByteVia(const std::string& port) {
    TestBus bus;
    bus.SetPort(port);
    bus.SetDevice(9);
    if (!bus.Open() || !bus.ProgEnable()) return -1;
    const int b = bus.ReadMemByte(0);
    bus.Close();
    return b;
  }
  VirtualClock Clock{100, 0};
  ScopedClock UseClock{Clock};
};

TEST_F(NumberedChips, EachIsItsOwnChipAndBothAdaptersReachIt) {
  SimulatedChip(2)->ProgMem()[0] = 0x22;
  SimulatedChip(3)->ProgMem()[0] = 0x33;
  SharedSimulatedTarget()->ProgMem()[0] = 0x44;
  EXPECT_EQ(FirstByteVia("SIM:2"), 0x22);
  EXPECT_EQ(FirstByteVia("ftdi:SIM:2"), 0x22);
  EXPECT_EQ(FirstByteVia("SIM:3"), 0x33);
  EXPECT_EQ(FirstByteVia("SIM"), 0x44);
  EXPECT_EQ(FirstByteVia("ftdi:SIM"), 0x44);
  EXPECT_EQ(&SimulatedFtdiModel(2)->Target(), SimulatedChip(2).get());
  EXPECT_EQ(SimulatedChip(0), SharedSimulatedTarget());
}

TEST_F(NumberedChips, AChipKeepsItsMemoryInItsOwnFile) {
  namespace fs = std::filesystem;
  const std::string shared = SimulatedChipFilePath(0), third = SimulatedChipFilePath(3);
  const auto sharedTime = fs::exists(shared) ? fs::last_write_time(shared) : fs::file_time_type{};
  SimulatedChip(3)->ProgMem()[5] = 0x5A;
  SimulatedChip(3)->SetFuses(0x03);
  ASSERT_TRUE(SimulatedChip(3)->Save());
  SimulatedTarget reread(third);
  EXPECT_EQ(reread.ProgMem()[5], 0x5A);
  EXPECT_EQ(reread.Fuses(), 0x03);
  EXPECT_EQ(SimulatedChip(3)->FilePath(), third);
  EXPECT_NE(third, shared);
  if (fs::exists(shared)) {
    EXPECT_EQ(fs::last_write_time(shared), sharedTime);
  }
  EXPECT_TRUE(SimulatedChipSaveErrors().empty());
}

}  // namespace
}  // namespace pinwright::test
