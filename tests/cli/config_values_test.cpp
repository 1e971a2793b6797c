// The command line's fuse and lock-bit checks in process, on the simulated chip with its
// faults: the value read back after a write, and the bits a device keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AVRProgTool.h"
#include "ConfigValues.h"
#include "ConsoleHost.h"
#include "DeviceActions.h"
#include "HexFile.h"
#include "ProgramData.h"
#include "platform/Clock.h"
#include "platform/sim/SimulatedTarget.h"

namespace pinwright {
namespace {

class ConfigValues : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedSimulatedTarget(SimStart::Erased);
    Sim = SharedSimulatedTarget();
    Sim->SetFilePath("");
    Bus.SetDevice(9);
    Bus.SetPort("SIM");
    Bus.SetShortStateDelay(0);
    ASSERT_TRUE(Bus.Open());
  }
  void TearDown() override { Sim->ClearFaults(); }

  VirtualClock Clock{2000, 0};
  ScopedClock UseClock{Clock};
  TsISPBus Bus{nullptr};
  THexFile Loader{nullptr};
  TData Data;
  TConsoleHost Host{true, false};
  TDeviceActions Actions{Bus, Loader, Data, Host};
  std::shared_ptr<SimulatedTarget> Sim;
};

TEST_F(ConfigValues, ReadBackAfterAWrite) {
  struct Case {
    const char* Name;
    bool Fuses;
    uint16_t Value;
    bool SilentAfterWrite;  // the target stops answering once the write went out
    bool Same;
    const char* Message;
  };
  const Case cases[] = {
      {"fuses taken", true, 0x0A, false, true, ""},
      {"lock bits taken", false, 0x05, false, true, ""},
      {"fuses read back wrong", true, 0x0A, true, false, "pinwright-cli: fuse bits read back as 00, not the 0A written\n"},
      {"lock bits read back wrong", false, 0x05, true, false, "pinwright-cli: lock bits read back as 00, not the 05 written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Sim->ClearFaults();
    Data.ProgModeActive = false;
    Sim->OnFrame = [&](const std::vector<uint8_t>& f) {
      const bool configWrite = f[0] == 0xAC && ((f[1] & 0xF0) == 0x10 || (f[1] & 0xF8) == 0xE0);
      if (c.SilentAfterWrite && configWrite) Sim->SetMisoStuck(false);
    };
    if (c.Fuses) {
      Data.WriteFuses = true;
      Data.FuseMask = c.Value;
      Actions.WriteUserFusesActExecute();
    } else {
      Data.WriteLockBits = true;
      Data.LockBitMask = c.Value;
      Actions.WriteLockBitsActExecute();
    }
    ::testing::internal::CaptureStderr();
    const bool same = ReadConfigBack(Actions, Host, c.Fuses, c.Value);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.Message);
    EXPECT_EQ(same, c.Same);
    Sim->OnFrame = nullptr;
  }
}

TEST_F(ConfigValues, TheBitsADeviceKeeps) {
  EXPECT_EQ(ConfigSelection(Bus, true), 0x0F);
  EXPECT_EQ(ConfigSelection(Bus, false), 0x07);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(CheckConfigValue(Bus, true, "--fuses", std::nullopt));
  EXPECT_TRUE(CheckConfigValue(Bus, true, "--fuses", 0x0F));
  EXPECT_FALSE(CheckConfigValue(Bus, true, "--fuses", 0x10));
  EXPECT_TRUE(CheckConfigValue(Bus, false, "--lockbits", 0x07));
  EXPECT_FALSE(CheckConfigValue(Bus, false, "--lockbits", 0x08));
  Bus.SetDevice(4);  // a row without fuse instructions: nothing can be written
  EXPECT_FALSE(CheckConfigValue(Bus, true, "--fuses", 0x01));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "pinwright-cli: --fuses takes fuse bits from 0x00 to 0x0F (bits 0-3), not 0x10\n"
            "pinwright-cli: --lockbits takes lock bits from 0x00 to 0x07 (bits 0-2), not 0x08\n"
            "pinwright-cli: --fuses: the ATmega8515 has no fuse bits to write\n");
}

}  // namespace
}  // namespace pinwright
