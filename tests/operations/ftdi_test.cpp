// The device actions over a model FTDI adapter ("ftdi:SIM") that goes away: the action
// ends within two seconds with the reason, instead of six retries per page against a
// dead link. (The rest of the suite runs over the model too, see tests/CMakeLists.txt.)
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "platform/sim/FtdiModel.h"

namespace pinwright::testing {
namespace {

constexpr int64_t kTwoSeconds = 2'000'000'000;

class LostAdapter : public SimFixture {
 protected:
  void SetUp() override {
    Model = SharedFtdiModel();
    Model->Reset();
    SimFixture::SetUp();
    Bus.SetPort("ftdi:SIM");
    ASSERT_TRUE(Bus.Open());
    LoadPane(mtProgram, Pattern(12288, 1));
    LoadPane(mtData, Pattern(2048, 2));
    Host.ClearRecord();
  }
  void TearDown() override {
    Bus.Close();
    Model->Reset();
    SimFixture::TearDown();
  }
  std::shared_ptr<FtdiModel> Model;
};

TEST_F(LostAdapter, EndsTheActionWithTheReason) {
  struct Case {
    const char* Name;
    void (TDeviceActions::*Act)();
    std::function<void(FtdiModel&)> Fault;
    const char* Why;
  };
  const Case cases[] = {
      {"unplugged in the middle of a page write", &TDeviceActions::WriteMemPageActExecute,
       [](FtdiModel& m) { m.UnplugAfterStates(20'000); }, "ftdi:SIM: the adapter was unplugged"},
      {"unplugged during a read", &TDeviceActions::ReadMemPageActExecute,
       [](FtdiModel& m) { m.UnplugAfter(40); }, "ftdi:SIM: the adapter was unplugged"},
      {"silent during a verify", &TDeviceActions::VerifyProgMemActExecute,
       [](FtdiModel& m) { m.UnplugAfter(-1), m.SetSilent(true); }, "ftdi:SIM: the adapter stopped answering"},
      {"unplugged during Erase && Program All", &TDeviceActions::ProgAllActExecute,
       [](FtdiModel& m) { m.UnplugAfterStates(450'000); }, "ftdi:SIM: the adapter was unplugged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bus.Close();
    Model->Reset();
    ASSERT_TRUE(Bus.Open());
    Data.ProgModeActive = false;
    // Only the verify finds the adapter silent: programming mode is entered first.
    if (c.Act == &TDeviceActions::VerifyProgMemActExecute) Actions->ProgEnableActExecute();
    Host.ClearRecord();
    c.Fault(*Model);
    const int64_t start = Clock.Now();
    (Actions.get()->*c.Act)();
    // From the moment the adapter went (the action may have written pages before).
    EXPECT_LT(Clock.Now() - std::max(start, Model->UnpluggedAtNs()), kTwoSeconds);
    EXPECT_EQ(Host.ReportTexts(rkError), (std::vector<std::string>{c.Why}));
    // No retries against the dead link, and no result line as if the pages were done.
    EXPECT_LE(std::count_if(Host.StatusHistory.begin(), Host.StatusHistory.end(),
                            [](const std::string& s) { return s.find("prgm fails") != std::string::npos; }),
              1);
    EXPECT_EQ(Host.CountReports("to many errors at page"), 0);
    EXPECT_EQ(std::count_if(Host.StatusHistory.begin(), Host.StatusHistory.end(),
                            [](const std::string& s) { return s.find("pages ok") != std::string::npos; }),
              c.Act == &TDeviceActions::ProgAllActExecute ? 1 : 0);  // the flash pages before the loss
    EXPECT_EQ(Host.CountReports("Programming and comparison are ok"), 0);
    // Back at rest: dialog closed, buttons on.
    EXPECT_FALSE(Host.ProgressVisible);
    EXPECT_TRUE(Host.ButtonsEnabled);
    EXPECT_FALSE(Actions->Busy());
  }
}

// Unplugged in the middle of a verify of a chip that holds the image: the loss is told, and
// no difference, since nothing after it was compared.
TEST_F(LostAdapter, AVerifyCutShortClaimsNoDifference) {
  const auto image = Pattern(12288, 1);
  std::copy(image.begin(), image.end(), Sim->ProgMem().begin());
  for (int after : {4, 10, 30}) {
    SCOPED_TRACE(after);
    Bus.Close();
    Model->Reset();
    ASSERT_TRUE(Bus.Open());
    Data.ProgModeActive = false;
    Actions->ProgEnableActExecute();
    Host.ClearRecord();
    Model->UnplugAfter(after);
    Actions->VerifyProgMemActExecute();
    EXPECT_EQ(Host.ReportTexts(rkError), (std::vector<std::string>{"ftdi:SIM: the adapter was unplugged"}));
    EXPECT_EQ(Data.VerifyErrors, 0);
    EXPECT_TRUE(Host.Boxes.empty() || Host.Boxes.back().Buttons != bbAbortRetryIgnore);
    EXPECT_EQ(std::count_if(Host.StatusHistory.begin(), Host.StatusHistory.end(),
                            [](const std::string& s) { return s.find("verify errors") != std::string::npos; }),
              0);
  }
}

// The user plugs the adapter in again and repeats the action: it opens the adapter anew and
// enters programming mode again (the target left it when the adapter lost its power). Tried
// before the adapter is back, the action says why and tries again the next time.
TEST_F(LostAdapter, TheNextActionOpensTheAdapterAnew) {
  Data.ProgModeActive = false;
  Actions->ProgEnableActExecute();
  ASSERT_TRUE(Data.ProgModeActive);
  bool lamp = true;  // the connection lamp, as the window switches it
  Bus.OnOpenDevice = [&](TComponent*) { lamp = true; };
  Bus.OnCloseDevice = [&](TComponent*) { lamp = false; };
  Model->UnplugAfter(0);
  Actions->ReadMemPageActExecute();
  EXPECT_EQ(Host.ReportTexts(rkError), (std::vector<std::string>{"ftdi:SIM: the adapter was unplugged"}));
  EXPECT_FALSE(Bus.IsOpen());
  EXPECT_FALSE(lamp);
  EXPECT_FALSE(Data.ProgModeActive);
  EXPECT_FALSE(Host.ProgEnableLed);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Host.ClearRecord();
    Actions->WriteMemPageActExecute();
    EXPECT_FALSE(Bus.IsOpen());
    EXPECT_EQ(Host.ReportTexts(rkError), (std::vector<std::string>{"ftdi:SIM: no such adapter"}));
  }
  Model->PlugIn();
  Host.ClearRecord();
  Actions->WriteMemPageActExecute();
  EXPECT_EQ(Host.CountReports("to many errors at page"), 0);
  EXPECT_EQ(Host.Status[1], "192 pages ok");
  EXPECT_EQ(SimProg(), Pattern(12288, 1));
  EXPECT_TRUE(Host.ProgEnableLed);
  EXPECT_TRUE(lamp);
  Bus.OnOpenDevice = nullptr;
  Bus.OnCloseDevice = nullptr;
}

TEST_F(LostAdapter, OpeningThePortAgainAfterPluggingItInWorks) {
  Model->UnplugAfter(0);
  Actions->ReadMemPageActExecute();
  ASSERT_FALSE(Bus.IsOpen());  // the action closed the port of the lost adapter
  Model->PlugIn();
  ASSERT_TRUE(Bus.Open());
  Host.ClearRecord();
  Actions->WriteMemPageActExecute();
  EXPECT_EQ(Host.Status[1], "192 pages ok");
  EXPECT_EQ(SimProg(), Pattern(12288, 1));
}

using OverFtdi = LostAdapter;

// A verify over the adapter reads eight pages to a round trip; a difference still stops
// at its own byte, and an Ignore goes on from there.
TEST_F(OverFtdi, AVerifyReadsEightPagesToARoundTrip) {
  const auto image = Pattern(12288, 1);
  std::copy(image.begin(), image.end(), Sim->ProgMem().begin());
  Actions->ProgEnableActExecute();
  ASSERT_TRUE(Data.ProgModeActive);
  Sim->AddReadFaultXor(SimMemory::Program, 50 * 64 + 3, 0x01);
  Host.BoxAnswers = {mrIgnore};
  Model->ResetCounters();
  Actions->VerifyProgMemActExecute();
  EXPECT_EQ(Model->Count().Writes, 192u / 8);
  ASSERT_EQ(Host.Boxes.size(), 1u);
  EXPECT_NE(Host.Boxes[0].Text.find("Verify Error at adress 0C83:"), std::string::npos) << Host.Boxes[0].Text;
  EXPECT_EQ(Data.VerifyErrors, 1);
}

}  // namespace
}  // namespace pinwright::testing
