// A Cancel stays in force until the action ends, and the bus's long waits give way to it.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "SimFixture.h"

namespace pinwright::testing {
namespace {

class Cancel : public SimFixture {
 protected:
  void FullImage() {
    LoadPane(mtProgram, Pattern(12288, 1));
    LoadPane(mtData, Pattern(2048, 2));
    LoadPane(mtUser, Pattern(64, 3));
  }
  // Pages of the program memory that hold the image.
  int ProgramPagesWritten() {
    const auto image = Pattern(12288, 1);
    int pages = 0;
    for (int p = 0; p < 192; ++p)
      if (std::equal(image.begin() + p * 64, image.begin() + p * 64 + 64, Sim->ProgMem().begin() + p * 64)) ++pages;
    return pages;
  }
  void ExpectEndedAsCancelled() {
    EXPECT_EQ(Host.CountReports("Function aborted by User !"), 1);
    EXPECT_FALSE(Host.ProgressVisible);
    EXPECT_EQ(Host.ProgressCloses, static_cast<int>(Host.ProgressShows.size()));
    EXPECT_TRUE(Host.ButtonsEnabled);
    EXPECT_FALSE(Actions->Busy());
  }
};

TEST_F(Cancel, AtAnyMomentOfProgramAllNoFurtherStepStarts) {
  // The Cancel arrives at the n-th time the actions let the host work: in the first reset's
  // report, the signature, the erase's prologue, or inside the first page loop.
  for (int at : {1, 2, 3, 4, 6, 10, 40}) {
    SCOPED_TRACE(at);
    Sim->EraseMemory();
    FullImage();
    Host.ClearRecord();
    Host.OnProcessMessages = [&] {
      if (Host.ProcessMessagesCalls == at) Actions->ProgressCancel();
    };
    Actions->ProgAllActExecute();
    Host.OnProcessMessages = nullptr;
    ExpectEndedAsCancelled();
    EXPECT_EQ(Host.CountReports("Programming and comparison are ok"), 0);
    EXPECT_LT(ProgramPagesWritten(), 192);
    // Nothing after the program memory's write loop ran.
    EXPECT_LE(Host.ProgressShows.size(), 1u);
    EXPECT_EQ(SimData(), std::vector<uint8_t>(2048, 0xFF));
  }
}

TEST_F(Cancel, ACancelBeforeAPageLoopStartsNoPage) {
  LoadPane(mtProgram, Pattern(12288, 1));
  // Cancelled during the prologue: the signature read lets the host work.
  Host.OnProcessMessages = [&] {
    if (Host.ProcessMessagesCalls == 1) Actions->ProgressCancel();
  };
  Actions->WriteMemPageActExecute();
  ExpectEndedAsCancelled();
  EXPECT_EQ(ProgramPagesWritten(), 0);
  EXPECT_EQ(Sim->PageWritesTaken(), 0u);
}

TEST_F(Cancel, LongWaitsEndSoonAfterACancel) {
  struct Case {
    const char* Name;
    std::function<void()> Setting;
    void (TDeviceActions::*Act)();
  };
  const Case cases[] = {
      {"huge Reset Time, Chip Reset", [&] { Bus.SetResetTime(INT32_MAX); }, &TDeviceActions::ResetActExecute},
      {"huge Reset Time, Erase && Program All", [&] { Bus.SetResetTime(INT32_MAX); },
       &TDeviceActions::ProgAllActExecute},
      {"huge Reset Time, Calibrate", [&] { Bus.SetResetTime(INT32_MAX); }, &TDeviceActions::CalibrateActExecute},
      {"huge clock width, ProgMode", [&] { Bus.SetSCKPulseDiff(INT32_MAX); }, &TDeviceActions::ProgEnableActExecute},
      {"huge clock width, Read", [&] { Bus.SetSCKPulseDiff(INT32_MAX); }, &TDeviceActions::ReadMemPageActExecute},
      {"huge clock width, Read Fuses", [&] { Bus.SetSCKPulseDiff(INT32_MAX); },
       &TDeviceActions::ReadUserFusesActExecute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bus.SetResetTime(100);
    Bus.SetSCKPulseDiff(0);
    Data.ProgModeActive = false;
    Host.ClearRecord();
    c.Setting();
    // The user clicks Cancel in the dialog the wait shows, a little after it came up.
    int polls = 0;
    Host.OnProcessMessages = [&] {
      if (Host.ProgressVisible && ++polls == 10) Actions->ProgressCancel();
    };
    const int64_t start = Clock.Now();
    (Actions.get()->*c.Act)();
    Host.OnProcessMessages = nullptr;
    EXPECT_LT(Clock.Now() - start, 1'000'000'000);  // clock time: well within a second
    ASSERT_FALSE(Host.ProgressShows.empty());
    EXPECT_EQ(Host.ProgressShows[0].Caption, "Waiting for the target");
    ExpectEndedAsCancelled();
    // Nothing was read or reported as if the target had answered.
    EXPECT_FALSE(Data.ProgModeActive);
    EXPECT_EQ(Host.CountReports("Fuses : 0F"), 0);
    EXPECT_EQ(Host.CountReports("Programming and comparison are ok"), 0);
  }
}

// An enable nothing answers (MISO inverted) is retried for most of a second: a Cancel in
// that search ends it after the attempt under way.
TEST_F(Cancel, AnEnableSearchThatFindsNothingEndsAtACancel) {
  Bus.SetMISOState(csHigh);
  std::vector<std::string> steps;
  Bus.OnStep = [&](const std::string& s) { steps.push_back(s); };
  Host.OnProcessMessages = [&] {
    if (Host.ProcessMessagesCalls == 3) Actions->ProgressCancel();
  };
  const int64_t start = Clock.Now();
  Actions->ProgEnableActExecute();
  Host.OnProcessMessages = nullptr;
  Bus.OnStep = nullptr;
  EXPECT_LT(Clock.Now() - start, 200'000'000);
  ASSERT_FALSE(Host.ProgressShows.empty());
  EXPECT_EQ(Host.ProgressShows[0].Caption, "Waiting for the target");
  ExpectEndedAsCancelled();
  EXPECT_EQ(Host.CountReports("Error going into programming mode"), 0);
  EXPECT_FALSE(Data.ProgModeActive);
  // The third time the bus asked, before the fourth attempt.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].rfind("programming enable: no answer after 3 attempts", 0), 0u) << steps[0];
}

TEST_F(Cancel, TheNextActionStartsWithoutTheOldCancel) {
  Bus.SetResetTime(INT32_MAX);
  Host.OnProcessMessages = [&] {
    if (Host.ProgressVisible) Actions->ProgressCancel();
  };
  Actions->ResetActExecute();
  Host.OnProcessMessages = nullptr;
  Bus.SetResetTime(100);
  Host.ClearRecord();
  Sim->SetFuses(0x05);
  Actions->ReadUserFusesActExecute();
  EXPECT_EQ(Host.Status[1], "Fuses : 05");
  EXPECT_EQ(Host.CountReports("Function aborted by User !"), 0);
  EXPECT_TRUE(Host.ProgressShows.empty());  // short waits show no dialog
}

// A slow clock is no long wait, yet the Cancel is heard within a second of being given: a
// clock width of 100 ms (every pin state of an FTDI adapter that long) or a pulse difference
// of 50 ms (every half clock on a serial port a busy wait that long), in every action.
TEST_F(Cancel, ASlowClockHearsTheCancelWithinASecond) {
  struct Slow {
    const char* Name;
    int32_t Pulse, PulseDiff;
  };
  const Slow slows[] = {{"clock width 100 ms", 100'000, 0}, {"pulse difference 50 ms", 10, 50'000}};
  struct Act {
    const char* Name;
    void (TDeviceActions::*Run)();
  };
  const Act acts[] = {{"Read Sig", &TDeviceActions::ReadSignatureActExecute},
                      {"Read", &TDeviceActions::ReadMemPageActExecute},
                      {"Write", &TDeviceActions::WriteMemPageActExecute},
                      {"Verify", &TDeviceActions::VerifyProgMemActExecute},
                      {"Calibrate", &TDeviceActions::CalibrateActExecute},
                      {"Erase && Program All", &TDeviceActions::ProgAllActExecute}};
  constexpr int64_t kSecond = 1'000'000'000;
  FullImage();
  for (const Slow& slow : slows) {
    // A serial port's clock is its pulse difference alone.
    if (slow.PulseDiff == 0 && Bus.Port() == "SIM") continue;
    for (const Act& act : acts) {
      SCOPED_TRACE(std::string(slow.Name) + ", " + act.Name);
      Bus.SetSCKPulse(slow.Pulse);
      Bus.SetSCKPulseDiff(slow.PulseDiff);
      Host.SCKTime = slow.Pulse;
      Data.ProgModeActive = false;
      Host.ClearRecord();
      // Cancelled two seconds in, at the first time the host may work after that.
      const int64_t start = Clock.Now();
      int64_t cancelledAt = -1;
      Host.OnProcessMessages = [&] {
        if (cancelledAt < 0 && Clock.Now() - start >= 2 * kSecond) {
          cancelledAt = Clock.Now();
          Actions->ProgressCancel();
        }
      };
      (Actions.get()->*act.Run)();
      Host.OnProcessMessages = nullptr;
      ASSERT_GE(cancelledAt, 0) << "ended before the Cancel";
      EXPECT_LT(Clock.Now() - cancelledAt, kSecond);
      EXPECT_EQ(Host.CountReports("Function aborted by User !"), 1);
      EXPECT_EQ(Host.CountReports("pages ok"), 0);
      EXPECT_EQ(Host.CountReports("Programming and comparison are ok"), 0);
      EXPECT_FALSE(Actions->Busy());
    }
  }
  Bus.SetSCKPulse(10);
  Bus.SetSCKPulseDiff(0);
}

// A Cancel that cuts a frame short leaves the chip partway through an instruction: the next
// action must find it started afresh, never send its frames out of step into a chip that is
// still in programming mode (where a read one bit off can be a write).
TEST_F(Cancel, AFrameCutShortLeavesTheChipStartedAfresh) {
  const auto program = Pattern(12288, 7);
  const auto data = Pattern(2048, 8);
  const auto user = Pattern(64, 9);
  std::copy(program.begin(), program.end(), Sim->ProgMem().begin());
  std::copy(data.begin(), data.end(), Sim->DataMem().begin());
  std::copy(user.begin(), user.end(), Sim->UserSig().begin());
  Actions->ProgEnableActExecute();
  ASSERT_TRUE(Data.ProgModeActive);
  // A serial port's clock is its pulse difference; an adapter's its clock width.
  const bool serial = Bus.Port() == "SIM";
  Bus.SetSCKPulse(serial ? 10 : 100'000);
  Bus.SetSCKPulseDiff(serial ? 50'000 : 0);
  Host.SCKTime = Bus.SCKPulse();
  // Cancelled well inside the first page's frame.
  const int64_t start = Clock.Now();
  Host.OnProcessMessages = [&] {
    if (Clock.Now() - start >= 3'000'000'000) Actions->ProgressCancel();
  };
  Actions->ReadMemPageActExecute();
  Host.OnProcessMessages = nullptr;
  EXPECT_EQ(Host.CountReports("Function aborted by User !"), 1);
  EXPECT_FALSE(Data.ProgModeActive);
  EXPECT_FALSE(Bus.InProgMode());

  Bus.SetSCKPulse(10);
  Bus.SetSCKPulseDiff(0);
  Host.SCKTime = 10;
  Host.ClearRecord();
  Actions->ReadMemPageActExecute();
  EXPECT_EQ(Host.CountReports("192 pages ok"), 1);
  EXPECT_EQ(Host.ProgramPane.Bytes(), program);
  EXPECT_EQ(SimProg(), program);
  EXPECT_EQ(SimData(), data);
  EXPECT_EQ(SimUser(), user);
}

}  // namespace
}  // namespace pinwright::testing
