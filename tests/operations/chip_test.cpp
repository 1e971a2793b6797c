// Chip reset, programming mode, erase, signature, fuses, lock bits, user signature, calibration.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SimFixture.h"

namespace pinwright::testing {
namespace {

class Chip : public SimFixture {};

TEST_F(Chip, ResetAfterASignatureReadDropsItAndTheNextActionEntersProgModeAgain) {
  Actions->ProgEnableActExecute();
  ASSERT_TRUE(Data.ProgModeActive);
  EXPECT_TRUE(Host.ProgEnableLed);
  EXPECT_EQ(Host.Caption.Caption, "Pinwright v.0.1     Device: AT89S5253  Signature : 1E73");

  Actions->ResetActExecute();
  EXPECT_FALSE(Data.ProgModeActive);
  EXPECT_FALSE(Host.ProgEnableLed);
  EXPECT_EQ(Data.SignatureText, "");
  EXPECT_EQ(Host.Caption.Caption, "Pinwright v.0.1     Device: AT89S5253");
  EXPECT_FALSE(Sim->InProgrammingMode());

  Sim->SetFuses(0x05);
  Actions->ReadUserFusesActExecute();
  EXPECT_TRUE(Data.ProgModeActive);
  EXPECT_EQ(Host.Status[1], "Fuses : 05");
}

TEST_F(Chip, ProgModeOnASilentTargetOnlyChangesTheStatusLine) {
  Actions->ProgEnableActExecute();
  ASSERT_TRUE(Data.ProgModeActive);
  Sim->SetMisoStuck(true);
  Host.ClearRecord();
  Actions->ProgEnableActExecute();
  EXPECT_EQ(Host.Status[1], "Error going into programming mode");
  // The target did not answer: it is not in programming mode, whatever it was before.
  EXPECT_FALSE(Data.ProgModeActive);
  EXPECT_FALSE(Host.ProgEnableLed);
  EXPECT_TRUE(Host.ReportTexts(rkCaption).empty());
}

// The ways a target stays silent, each undone by the fixture's TearDown or the next case.
struct SilentTarget {
  const char* Name;
  std::function<void(TsISPBus&, SimulatedTarget&)> Make;
};
const SilentTarget kSilentTargets[] = {
    {"port closed", [](TsISPBus& bus, SimulatedTarget&) { bus.Close(); }},
    {"MISO polarity wrong", [](TsISPBus& bus, SimulatedTarget&) { bus.SetMISOState(csHigh); }},
    {"MISO stuck high", [](TsISPBus&, SimulatedTarget& sim) { sim.SetMisoStuck(true); }},
    {"MISO stuck low", [](TsISPBus&, SimulatedTarget& sim) { sim.SetMisoStuck(false); }},
};

TEST_F(Chip, ReadsOfASilentTargetReportNoValue) {
  struct Read {
    const char* Name;
    void (TDeviceActions::*Act)();
  };
  const Read reads[] = {{"Read Fuses", &TDeviceActions::ReadUserFusesActExecute},
                        {"Read LockBits", &TDeviceActions::ReadLockBitsActExecute},
                        {"Read Sig", &TDeviceActions::ReadSignatureActExecute}};
  for (const SilentTarget& t : kSilentTargets) {
    for (const Read& r : reads) {
      SCOPED_TRACE(std::string(t.Name) + ", " + r.Name);
      // An earlier signature in the caption; the chip's fuses would read as 0F.
      ASSERT_TRUE(Bus.Open());
      Bus.SetMISOState(csLow);
      Sim->ClearFaults();
      Data.SignatureText = "1E73";
      Data.ProgModeActive = false;
      t.Make(Bus, *Sim);
      Host.ClearRecord();
      (Actions.get()->*r.Act)();
      EXPECT_EQ(Host.StatusHistory, std::vector<std::string>{"Error going into programming mode"});
      // The signature read shows its failure value instead of a chip that may be gone; the
      // other reads stop at their prologue and leave the caption alone.
      const bool sig = r.Act == &TDeviceActions::ReadSignatureActExecute;
      EXPECT_EQ(Host.ReportTexts(rkCaption).size(), sig ? 1u : 0u);
      EXPECT_EQ(Data.SignatureText, sig ? "FFFF" : "1E73");
      EXPECT_FALSE(Data.ProgModeActive);
      EXPECT_TRUE(Host.Boxes.empty());
    }
  }
}

TEST_F(Chip, EraseOfASilentTargetSendsNoEraseAndShowsTheErrorBox) {
  for (const SilentTarget& t : kSilentTargets) {
    SCOPED_TRACE(t.Name);
    ASSERT_TRUE(Bus.Open());
    Bus.SetMISOState(csLow);
    Sim->ClearFaults();
    std::fill(Sim->ProgMem().begin(), Sim->ProgMem().end(), 0x12);
    Data.ProgModeActive = false;
    bool eraseSent = false;
    Sim->OnFrame = [&](const std::vector<uint8_t>& f) { eraseSent = eraseSent || (f[0] == 0xAC && f[1] == 0x80); };
    t.Make(Bus, *Sim);
    Host.ClearRecord();
    Actions->EraseActExecute();
    Sim->OnFrame = nullptr;
    EXPECT_FALSE(eraseSent);
    EXPECT_EQ(SimProg(), std::vector<uint8_t>(12288, 0x12));
    EXPECT_EQ(Host.Status[1], "Error going into programming mode");
    ASSERT_EQ(Host.Boxes.size(), 1u);
    EXPECT_EQ(Host.Boxes[0].Text, "Error going into programming mode");
    EXPECT_EQ(Host.Boxes[0].Icon, biError);
    EXPECT_EQ(Host.Boxes[0].Caption, "Confirm");
  }
}

struct ReadConfigCase {
  int Device;
  uint8_t Fuses;
  uint8_t Lock;
  const char* FuseText;
  const char* LockText;
};

TEST_F(Chip, ReadFusesAndLockBits) {
  const ReadConfigCase cases[] = {
      {9, 0x05, 0x03, "Fuses : 05", "LockBits : 03"},
      {9, 0x0F, 0x07, "Fuses : 0F", "LockBits : 07"},
      {4, 0x05, 0x03, "Fuses : FFFF", "LockBits : FFFF"},  // no such instruction for the row
  };
  for (const ReadConfigCase& c : cases) {
    SCOPED_TRACE(c.Device);
    Bus.SetDevice(c.Device);
    Sim->SetFuses(c.Fuses);
    Sim->SetLockBits(c.Lock);
    Actions->ReadUserFusesActExecute();
    EXPECT_EQ(Host.Status[1], c.FuseText);
    Actions->ReadLockBitsActExecute();
    EXPECT_EQ(Host.Status[1], c.LockText);
  }
}

TEST_F(Chip, WritesOfFusesAndLockBitsNeedTheirFlags) {
  Data.FuseMask = 0x0A;
  Data.LockBitMask = 0x05;
  const uint64_t lines = Clock.LineOperations();
  Actions->WriteUserFusesActExecute();
  Actions->WriteLockBitsActExecute();
  EXPECT_EQ(Clock.LineOperations(), lines);
  EXPECT_TRUE(Host.Log.empty());
  EXPECT_EQ(Sim->Fuses(), SimulatedTarget::kFreshFuses);

  Data.WriteFuses = true;
  Data.WriteLockBits = true;
  Actions->WriteUserFusesActExecute();
  Actions->WriteLockBitsActExecute();
  EXPECT_EQ(Sim->Fuses(), 0x0A);
  EXPECT_EQ(Sim->LockBits(), 0x05);
  EXPECT_TRUE(Host.StatusHistory.empty());  // nothing is reported
}

// The chip keeps its writes in memory for a while; the end of each action puts them in its
// file, with the port still open.
TEST_F(Chip, WhatAnActionWroteIsInTheChipsFileWhenItEnds) {
  const std::string file = TempFile("chip.bin");
  Sim->SetFilePath(file);
  Data.FuseMask = 0x05;
  Data.WriteFuses = true;
  Actions->WriteUserFusesActExecute();
  EXPECT_EQ(SimulatedTarget(file).Fuses(), 0x05);
  LoadPane(mtUser, Pattern(64, 3));
  Actions->WriteUserPageActExecute();
  const auto user = SimulatedTarget(file).UserSig();
  EXPECT_EQ(std::vector<uint8_t>(user.begin(), user.end()), Pattern(64, 3));
  Sim->SetFilePath("");
}

TEST_F(Chip, SignatureTextHasFourDigitsOnDevice9AndSixElsewhere) {
  Actions->ReadSignatureActExecute();
  EXPECT_EQ(Data.SignatureText, "1E73");
  Bus.SetDevice(5);
  Actions->ReadSignatureActExecute();
  EXPECT_EQ(Data.SignatureText, "FFFFFF");  // the bus reads none for this row
  EXPECT_EQ(Host.Caption.Caption, "Pinwright v.0.1     Device: ATmega8  Signature : FFFFFF");
  EXPECT_FALSE(Data.ProgModeActive);
}

TEST_F(Chip, EraseClearsTheChipAndLeavesThePanes) {
  std::fill(Sim->ProgMem().begin(), Sim->ProgMem().end(), 0x12);
  std::fill(Sim->DataMem().begin(), Sim->DataMem().end(), 0x34);
  Host.ProgramPane.LoadBytes(std::vector<uint8_t>(12288, 0x55));
  Data.ProgMemLoaded = true;
  Actions->EraseActExecute();
  EXPECT_EQ(SimProg(), std::vector<uint8_t>(12288, 0xFF));
  EXPECT_EQ(SimData(), std::vector<uint8_t>(2048, 0xFF));
  EXPECT_EQ(Host.ProgramPane.Contents(), std::vector<uint8_t>(12288, 0x55));
  EXPECT_TRUE(Data.ProgMemLoaded);
  EXPECT_TRUE(Data.ProgModeActive);  // through its prologue
  EXPECT_TRUE(Host.StatusHistory.empty());
}

TEST_F(Chip, UserSignatureWriteFromAShortPane) {
  LoadPane(mtUser, Pattern(10, 4));
  Actions->WriteUserPageActExecute();
  EXPECT_EQ(Host.Status[1], "User Sig writing ok");
  // The ten pane bytes, then FF up to the user signature's size.
  std::vector<uint8_t> expected(64, 0xFF);
  const auto pattern = Pattern(10, 4);
  std::copy(pattern.begin(), pattern.end(), expected.begin());
  EXPECT_EQ(SimUser(), expected);
  EXPECT_EQ(Host.UserPane.Contents(), expected);
}

TEST_F(Chip, UserSignatureWriteNeedsALoadedImage) {
  Host.UserPane.LoadBytes(Pattern(64, 1));
  Actions->WriteUserPageActExecute();
  EXPECT_TRUE(Host.Log.empty());
  EXPECT_EQ(SimUser(), std::vector<uint8_t>(64, 0xFF));
}

TEST_F(Chip, UserSignatureRead) {
  const auto sig = Pattern(64, 9);
  std::copy(sig.begin(), sig.end(), Sim->UserSig().begin());
  Host.UserPane.LoadBytes({});
  Actions->ReadUserPageActExecute();
  EXPECT_EQ(Host.Status[1], "User Sig readed");
  EXPECT_EQ(Host.UserPane.Contents(), sig);
}

TEST_F(Chip, UserSignatureOnARowWithoutOne) {
  Bus.SetDevice(4);
  LoadPane(mtUser, Pattern(8, 1));
  Actions->ReadUserPageActExecute();
  EXPECT_EQ(Host.Status[1], "Error User Sig");
  Actions->WriteUserPageActExecute();
  EXPECT_EQ(Host.Status[1], "Error User Sig");
  EXPECT_EQ(Host.UserPane.Contents(), Pattern(8, 1));
}

TEST_F(Chip, CalibrateLeavesProgModeAndTakesTheHostsPulseWidth) {
  Actions->ProgEnableActExecute();
  ASSERT_TRUE(Data.ProgModeActive);
  Host.SCKTime = 20;
  Bus.SetShortStateDelay(15);
  Actions->CalibrateActExecute();
  EXPECT_EQ(Bus.SCKPulse(), 20);
  EXPECT_EQ(Bus.ShortStateDelay(), 0);
  // The calibration ends with a reset of the target: the mode is gone, and the lamp with it.
  EXPECT_FALSE(Sim->InProgrammingMode());
  EXPECT_FALSE(Data.ProgModeActive);
  EXPECT_FALSE(Host.ProgEnableLed);
}

}  // namespace
}  // namespace pinwright::testing
