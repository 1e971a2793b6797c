// Programming mode as the bus holds it: every way the target leaves the mode turns the flag
// and the lamp off, and every action that would skip its prologue while the flag is on then
// enters the mode again, so that nothing is read from, compared with or written to a chip
// that is not listening (a chip read as all FF and then programmed with that pane).
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "platform/sim/FtdiModel.h"

namespace pinwright::testing {
namespace {

class ProgMode : public SimFixture {
 protected:
  void SetUp() override {
    SharedFtdiModel()->Reset();
    SimFixture::SetUp();
  }
  void TearDown() override {
    Bus.Close();
    SharedFtdiModel()->Reset();
    SimFixture::TearDown();
  }

  // The chip holds data of its own, unlike an erased one or what a silent chip reads as.
  void FillChip() {
    const auto prog = Pattern(12288, 11), data = Pattern(2048, 12), user = Pattern(64, 13);
    std::copy(prog.begin(), prog.end(), Sim->ProgMem().begin());
    std::copy(data.begin(), data.end(), Sim->DataMem().begin());
    std::copy(user.begin(), user.end(), Sim->UserSig().begin());
    Sim->SetFuses(0x05);
    Sim->SetLockBits(0x03);
  }

 public:
  std::string OtherPort() const { return Bus.Port() == "SIM" ? "ftdi:SIM" : "SIM"; }
};

struct WayOut {
  const char* Name;
  std::function<void(ProgMode&, TsISPBus&, TDeviceActions&)> Leave;
  bool FtdiOnly = false;
};

struct Action {
  const char* Name;
  // Readies the panes and the chip before the mode is entered.
  std::function<void(TsISPBus&, TData&, TScriptedHost&, SimulatedTarget&)> Prepare;
  void (TDeviceActions::*Act)();
  // Whether the outcome is what a chip in programming mode gives.
  std::function<void(TData&, TScriptedHost&, SimulatedTarget&)> Check;
};

std::vector<uint8_t> PaneBytes(const TMemoryPane& pane, int n) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(pane.Data(i));
  return v;
}

TEST_F(ProgMode, EveryWayOutMakesTheNextActionEnterTheModeAgain) {
  const WayOut ways[] = {
      {"Reset", [](ProgMode&, TsISPBus&, TDeviceActions& a) { a.ResetActExecute(); }},
      {"ResetTarget on the bus", [](ProgMode&, TsISPBus& b, TDeviceActions&) { b.ResetTarget(); }},
      {"Calibrate", [](ProgMode&, TsISPBus&, TDeviceActions& a) { a.CalibrateActExecute(); }},
      {"CheckSCKPulse", [](ProgMode&, TsISPBus& b, TDeviceActions&) { b.CheckSCKPulse(); }},
      {"Close, Open", [](ProgMode&, TsISPBus& b, TDeviceActions&) { b.Close(), b.Open(); }},
      {"Open again", [](ProgMode&, TsISPBus& b, TDeviceActions&) { b.Open(); }},
      {"another port", [](ProgMode& f, TsISPBus& b, TDeviceActions&) { b.SetPort(f.OtherPort()); }},
      {"another device and back", [](ProgMode&, TsISPBus& b, TDeviceActions&) { b.SetDevice(8), b.SetDevice(9); }},
      {"other wiring and back", [](ProgMode&, TsISPBus& b, TDeviceActions&) { b.SetResetPIN(csRTS), b.SetResetPIN(csTXD); }},
      {"adapter lost and plugged in again",
       [](ProgMode&, TsISPBus&, TDeviceActions& a) {
         SharedFtdiModel()->UnplugAfter(0);
         a.ReadSignatureActExecute();
         SharedFtdiModel()->PlugIn();
       },
       true},
  };
  auto loaded = [](TData& d, TScriptedHost& h, TMemoryKind k, const std::vector<uint8_t>& bytes) {
    h.Pane(k).LoadBytes(bytes);
    (k == mtProgram ? d.ProgMemLoaded : k == mtData ? d.DataMemLoaded : d.UserSigLoaded) = true;
  };
  auto erased = [](TsISPBus&, TData&, TScriptedHost&, SimulatedTarget&) {};
  auto noDifference = [](TData& d, TScriptedHost& h, SimulatedTarget&) {
    EXPECT_EQ(d.VerifyErrors, 0);
    EXPECT_TRUE(h.Boxes.empty());
  };
  const Action actions[] = {
      {"Read program memory", erased, &TDeviceActions::ReadMemPageActExecute,
       [](TData&, TScriptedHost& h, SimulatedTarget& s) {
         EXPECT_EQ(PaneBytes(h.ProgramPane, 12288), std::vector<uint8_t>(s.ProgMem().begin(), s.ProgMem().end()));
       }},
      {"Read data memory", erased, &TDeviceActions::ReadDataPageActExecute,
       [](TData&, TScriptedHost& h, SimulatedTarget& s) {
         EXPECT_EQ(PaneBytes(h.DataPane, 2048), std::vector<uint8_t>(s.DataMem().begin(), s.DataMem().end()));
       }},
      {"Read user signature", erased, &TDeviceActions::ReadUserPageActExecute,
       [](TData&, TScriptedHost& h, SimulatedTarget& s) {
         EXPECT_EQ(PaneBytes(h.UserPane, 64), std::vector<uint8_t>(s.UserSig().begin(), s.UserSig().end()));
       }},
      {"Read fuses", erased, &TDeviceActions::ReadUserFusesActExecute,
       [](TData&, TScriptedHost& h, SimulatedTarget&) { EXPECT_EQ(h.Status[1], "Fuses : 05"); }},
      {"Read lock bits", erased, &TDeviceActions::ReadLockBitsActExecute,
       [](TData&, TScriptedHost& h, SimulatedTarget&) { EXPECT_EQ(h.Status[1], "LockBits : 03"); }},
      {"Verify program memory",
       [&](TsISPBus&, TData& d, TScriptedHost& h, SimulatedTarget&) { loaded(d, h, mtProgram, Pattern(12288, 11)); },
       &TDeviceActions::VerifyProgMemActExecute,
       noDifference},
      {"Verify data memory",
       [&](TsISPBus&, TData& d, TScriptedHost& h, SimulatedTarget&) { loaded(d, h, mtData, Pattern(2048, 12)); },
       &TDeviceActions::VerifyDataMemActExecute,
       noDifference},
      {"Verify user signature",
       [&](TsISPBus&, TData& d, TScriptedHost& h, SimulatedTarget&) { loaded(d, h, mtUser, Pattern(64, 13)); },
       &TDeviceActions::VerifyUserMemActExecute,
       noDifference},
      {"Write program memory",
       [&](TsISPBus&, TData& d, TScriptedHost& h, SimulatedTarget& s) {
         s.EraseMemory();
         loaded(d, h, mtProgram, Pattern(12288, 21));
       },
       &TDeviceActions::WriteMemPageActExecute,
       [](TData&, TScriptedHost& h, SimulatedTarget& s) {
         EXPECT_EQ(std::vector<uint8_t>(s.ProgMem().begin(), s.ProgMem().end()), Pattern(12288, 21));
         EXPECT_EQ(h.Status[1], "192 pages ok");
       }},
      {"Write data memory",
       [&](TsISPBus&, TData& d, TScriptedHost& h, SimulatedTarget& s) {
         s.EraseMemory();
         loaded(d, h, mtData, Pattern(2048, 22));
       },
       &TDeviceActions::WriteDataPageActExecute,
       [](TData&, TScriptedHost&, SimulatedTarget& s) {
         EXPECT_EQ(std::vector<uint8_t>(s.DataMem().begin(), s.DataMem().end()), Pattern(2048, 22));
       }},
      {"Write user signature",
       [&](TsISPBus&, TData& d, TScriptedHost& h, SimulatedTarget& s) {
         s.EraseMemory();
         loaded(d, h, mtUser, Pattern(64, 23));
       },
       &TDeviceActions::WriteUserPageActExecute,
       [](TData&, TScriptedHost& h, SimulatedTarget& s) {
         EXPECT_EQ(std::vector<uint8_t>(s.UserSig().begin(), s.UserSig().end()), Pattern(64, 23));
         EXPECT_EQ(h.Status[1], "User Sig writing ok");
       }},
      {"Write fuses",
       [](TsISPBus&, TData& d, TScriptedHost&, SimulatedTarget&) {
         d.WriteFuses = true;
         d.FuseMask = 0x0A;
       },
       &TDeviceActions::WriteUserFusesActExecute,
       [](TData&, TScriptedHost&, SimulatedTarget& s) { EXPECT_EQ(s.Fuses(), 0x0A); }},
      {"Write lock bits",
       [](TsISPBus&, TData& d, TScriptedHost&, SimulatedTarget&) {
         d.WriteLockBits = true;
         d.LockBitMask = 0x06;
       },
       &TDeviceActions::WriteLockBitsActExecute,
       [](TData&, TScriptedHost&, SimulatedTarget& s) { EXPECT_EQ(s.LockBits(), 0x06); }},
      {"Erase", erased, &TDeviceActions::EraseActExecute,
       [](TData&, TScriptedHost&, SimulatedTarget& s) {
         EXPECT_TRUE(std::all_of(s.ProgMem().begin(), s.ProgMem().end(), [](uint8_t b) { return b == 0xFF; }));
       }},
  };
  const std::string port = Bus.Port();
  for (const WayOut& way : ways) {
    if (way.FtdiOnly && port != "ftdi:SIM") continue;
    for (const Action& action : actions) {
      SCOPED_TRACE(std::string(way.Name) + " / " + action.Name);
      Bus.SetPort(port);
      ASSERT_TRUE(Bus.Open());
      Data.ProgModeActive = false;
      Data.WriteFuses = Data.WriteLockBits = false;
      Data.ProgMemLoaded = Data.DataMemLoaded = Data.UserSigLoaded = false;
      TDeviceActions::FillEditor(Host.ProgramPane, 12288, 0xFF);
      TDeviceActions::FillEditor(Host.DataPane, 2048, 0xFF);
      TDeviceActions::FillEditor(Host.UserPane, 64, 0xFF);
      FillChip();
      action.Prepare(Bus, Data, Host, *Sim);
      Actions->ProgEnableActExecute();
      ASSERT_TRUE(Data.ProgModeActive);
      ASSERT_TRUE(Host.ProgEnableLed);
      way.Leave(*this, Bus, *Actions);
      EXPECT_FALSE(Data.ProgModeActive);
      EXPECT_FALSE(Host.ProgEnableLed);
      EXPECT_FALSE(Bus.InProgMode());
      Host.ClearRecord();
      (Actions.get()->*action.Act)();
      EXPECT_TRUE(Host.ReportTexts(rkError).empty());
      action.Check(Data, Host, *Sim);
    }
  }
}

// The bus's own view, without the actions: a ProgEnable the target answers holds the mode,
// one it does not answer ends it, and the event fires once per leaving.
TEST_F(ProgMode, TheBusSaysWhenTheTargetLeavesTheMode) {
  int left = 0;
  const auto actionsOwn = Bus.OnProgModeLeft;
  Bus.OnProgModeLeft = [&](TComponent*) { ++left; };
  EXPECT_FALSE(Bus.InProgMode());
  ASSERT_TRUE(Bus.ProgEnable());
  EXPECT_TRUE(Bus.InProgMode());
  EXPECT_TRUE(Sim->InProgrammingMode());
  TPageBuffer page{};
  Bus.ReadMemPage(0, page);
  EXPECT_TRUE(Bus.InProgMode());
  Bus.ResetTarget();
  EXPECT_FALSE(Bus.InProgMode());
  EXPECT_FALSE(Sim->InProgrammingMode());
  EXPECT_EQ(left, 1);
  Bus.ResetTarget();
  EXPECT_EQ(left, 1);  // once per leaving
  ASSERT_TRUE(Bus.ProgEnable());
  Sim->SetMisoStuck(true);
  EXPECT_FALSE(Bus.ProgEnable());
  EXPECT_FALSE(Bus.InProgMode());
  EXPECT_EQ(left, 2);
  Sim->SetMisoStuck(std::nullopt);
  Bus.ResetTarget();
  ASSERT_TRUE(Bus.ProgEnable());
  // In the mode, an enable whose first attempt goes unanswered and a retry is answered:
  // the retry's RESET pulse took the chip out and the enable put it back, so nothing left.
  Sim->SetMisoStuck(true);
  Sim->OnFrame = [&](const std::vector<uint8_t>&) {
    Sim->SetMisoStuck(std::nullopt);
    Sim->SetLateStart(1);  // the retry with one pulse is in step
  };
  ASSERT_TRUE(Bus.ProgEnable());
  Sim->OnFrame = nullptr;
  Sim->SetLateStart(0);
  EXPECT_TRUE(Bus.InProgMode());
  EXPECT_TRUE(Sim->InProgrammingMode());
  EXPECT_EQ(left, 2);
  Bus.SetDevice(9);  // the same device: nothing changes
  Bus.SetSCKPin(Bus.SCKPin());
  EXPECT_TRUE(Bus.InProgMode());
  Bus.Close();
  EXPECT_FALSE(Bus.InProgMode());
  EXPECT_EQ(left, 3);
  Bus.OnProgModeLeft = actionsOwn;
}

}  // namespace
}  // namespace pinwright::testing
