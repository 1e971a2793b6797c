// Page write and page read of program and data memory.
#include <algorithm>

#include "SimFixture.h"

namespace pinwright::testing {
namespace {

// Runs the page write and page read actions against a simulated target and checks three things:
// the bytes in the device, the bytes in the pane, and what the host recorded as status lines,
// progress steps and boxes. A test first fills a pane or the simulator memory, then arms a fault,
// a cancel or a message callback, and only then runs the action, because the action runs to its
// end before it returns. Callbacks and cancels are therefore the way into a running page loop. The
// host record grows from action to action, so loops that count entries clear it for each case.
class Pages : public SimFixture {};

// Counts whole-line matches, so "page 1 prgm fails!" does not also count a line for page 10. The
// cast keeps the comparison with the int fields signed.
int Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

// FaultPage is a page index; the test multiplies it by PageSize to get the byte address that the
// simulator wants. FailureLines also selects the memory check: below 6 the whole image must
// arrive, at 6 the write has given up.
struct WriteCase {
  const char* Name;
  TMemoryKind Kind;
  int FaultAttempts;  // failed attempts of the faulty page
  int FaultPage;
  int PageSize;
  int PageCount;
  std::string LastStatus;
  int FailureLines;
};

// The limit lies between five and six failed attempts on one page: after five the sixth attempt
// still succeeds, after six the write stops and names the page.
TEST_F(Pages, WriteRetriesAFailingPage) {
  const WriteCase cases[] = {
      {"clean program", mtProgram, 0, 0, 64, 192, "192 pages ok", 0},
      {"program page fails once", mtProgram, 1, 3, 64, 192, "192 pages ok", 1},
      {"program page fails five times", mtProgram, 5, 7, 64, 192, "192 pages ok", 5},
      {"program page fails six times", mtProgram, 6, 5, 64, 192, "to many errors at page 5", 6},
      {"data page fails once", mtData, 1, 10, 32, 64, "64 pages ok", 1},
      {"data page fails six times", mtData, 6, 63, 32, 64, "to many errors at page 63", 6},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The case before leaves its image in the chip, and the stopped writes below need FF behind
    // the faulty page.
    Sim->EraseMemory();
    Host.ClearRecord();
    const size_t size = static_cast<size_t>(c.PageSize * c.PageCount);
    const auto image = Pattern(size, 3);
    LoadPane(c.Kind, image);
    // The clean row arms nothing and then expects no failure line for page 0.
    if (c.FaultAttempts > 0)
      Sim->SetPageWriteFault(c.FaultAttempts, c.Kind == mtProgram ? SimMemory::Program : SimMemory::Data,
                             c.FaultPage * c.PageSize);
    if (c.Kind == mtProgram)
      Actions->WriteMemPageActExecute();
    else
      Actions->WriteDataPageActExecute();

    const std::string failLine = "page " + std::to_string(c.FaultPage) + " prgm fails!";
    EXPECT_EQ(Count(Host.StatusHistory, failLine), c.FailureLines);
    EXPECT_EQ(Host.Status[1], c.LastStatus);
    EXPECT_EQ(Host.ProgressCloses, 1);
    ASSERT_EQ(Host.ProgressShows.size(), 1u);
    EXPECT_EQ(Host.ProgressShows[0].Caption, "Programming Device");
    // The maximum is the index of the last page, so 192 pages give 191.
    EXPECT_EQ(Host.ProgressShows[0].Maximum, c.PageCount - 1);
    const std::vector<uint8_t> device = c.Kind == mtProgram ? SimProg() : SimData();
    if (c.FailureLines < 6) {
      EXPECT_EQ(device, image);
    } else {
      // Every page before the faulty one is written, none after it.
      const size_t cut = static_cast<size_t>(c.FaultPage * c.PageSize);
      // For program page 5 the cut is 5 * 64 = 320 bytes; for data page 63 it is 63 * 32 = 2016,
      // which leaves just the last page blank.
      EXPECT_TRUE(std::equal(image.begin(), image.begin() + cut, device.begin()));
      EXPECT_TRUE(std::all_of(device.begin() + cut, device.end(), [](uint8_t b) { return b == 0xFF; }));
    }
    Sim->ClearFaults();
  }
}

TEST_F(Pages, FailuresOnDifferentPagesDoNotAddUp) {
  LoadPane(mtData, Pattern(2048, 9));
  // Five failures on page 0, then five on page 1: ten in all, never six in a row.
  Sim->SetPageWriteFault(5, SimMemory::Data, 0);
  // The sixth update comes after five failed attempts and the good one on page 0, so page 1, at
  // byte 32, is still to be written. Asking for no faults left keeps a second call at the same
  // count from arming the fault again.
  Host.OnProcessMessages = [&] {
    if (Host.ProgressUpdates.size() == 6 && Sim->PageWriteFaultsLeft() == 0) Sim->SetPageWriteFault(5, SimMemory::Data, 32);
  };
  Actions->WriteDataPageActExecute();
  // A failure counter that ran on across pages would reach six on the first failure of page 1 and
  // stop there.
  EXPECT_EQ(Host.Status[1], "64 pages ok");
  EXPECT_EQ(Count(Host.StatusHistory, "page 0 prgm fails!"), 5);
  EXPECT_EQ(Count(Host.StatusHistory, "page 1 prgm fails!"), 5);
  EXPECT_EQ(SimData(), Pattern(2048, 9));
}

TEST_F(Pages, ProgressStepsCountTheFailedAttemptOneBelow) {
  LoadPane(mtData, Pattern(2048, 1));
  Sim->SetPageWriteFault(1, SimMemory::Data, 2 * 32);
  Actions->WriteDataPageActExecute();
  // Stops the test before the indexed reads below if too few updates came.
  ASSERT_GE(Host.ProgressUpdates.size(), 4u);
  EXPECT_EQ(Host.ProgressUpdates[2].InfoLine, "writing Data Memory Page 1");
  EXPECT_EQ(Host.ProgressUpdates[3].InfoLine, "writing Data Memory Page 2");
  // One update for each attempt: 64 pages and one failed attempt make 65.
  EXPECT_EQ(Host.ProgressUpdates.size(), 65u);
}

TEST_F(Pages, CancelledWriteReportsThePagesWritten) {
  LoadPane(mtProgram, Pattern(12288, 5));
  Host.CancelAtProgressUpdate = 10;
  Actions->WriteMemPageActExecute();
  EXPECT_TRUE(Data.Aborted);
  EXPECT_EQ(Host.CountReports("10 pages ok"), 1);
  ASSERT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Host.Boxes[0].Text, "Function aborted by User !");
  EXPECT_EQ(Host.ProgressCloses, 1);
  const auto device = SimProg();
  const auto image = Pattern(12288, 5);
  // Ten pages of 64 bytes are 640 bytes; the cancel takes effect between pages, so no page is left
  // half written.
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 640, device.begin()));
  EXPECT_TRUE(std::all_of(device.begin() + 640, device.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(Pages, ShortPaneSendsFFForTheMissingBytes) {
  // Starting from 00 shows that the FF bytes checked below were really sent, since an untouched
  // cell would still read 00. The pane ends inside page 1, which gets 36 pane bytes and 28 bytes
  // of FF.
  Sim->ProgMem().fill(0x00);
  LoadPane(mtProgram, Pattern(100, 2));
  Bus.SetCleverWrite(false);
  Actions->WriteMemPageActExecute();
  const auto device = SimProg();
  EXPECT_TRUE(std::equal(device.begin(), device.begin() + 100, Pattern(100, 2).begin()));
  EXPECT_TRUE(std::all_of(device.begin() + 100, device.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(Host.ProgramPane.DataSize(), 100);  // the write does not touch the pane
}

TEST_F(Pages, WriteWithoutALoadedImageDoesNothingAtAll) {
  // An unchanged count proves that no bus line was moved, so the prologue was not started either.
  const uint64_t lines = Clock.LineOperations();
  Actions->WriteMemPageActExecute();
  Actions->WriteDataPageActExecute();
  EXPECT_EQ(Clock.LineOperations(), lines);
  EXPECT_TRUE(Host.Log.empty());
  EXPECT_FALSE(Data.ProgModeActive);
}

TEST_F(Pages, WriteRunsTheProgModePrologueOnce) {
  LoadPane(mtData, Pattern(2048, 4));
  Actions->WriteDataPageActExecute();
  EXPECT_TRUE(Data.ProgModeActive);
  EXPECT_TRUE(Host.ProgEnableLed);
  EXPECT_EQ(Data.SignatureText, "1E73");
  // Taken after the first write, so it already holds the captions of the one prologue; a second
  // prologue would add to it.
  const size_t captions = Host.ReportTexts(rkCaption).size();
  Actions->WriteDataPageActExecute();
  EXPECT_EQ(Host.ReportTexts(rkCaption).size(), captions);  // no second prologue
}

TEST_F(Pages, ReadCopiesTheDeviceAndGrowsThePane) {
  const auto prog = Pattern(12288, 7);
  std::copy(prog.begin(), prog.end(), Sim->ProgMem().begin());
  // Three bytes are far less than the 12288 read, so the read has to enlarge the pane itself.
  Host.ProgramPane.LoadBytes({1, 2, 3});
  Host.ProgramPane.SetReadOnlyView(true);  // stops the user only
  Actions->ReadMemPageActExecute();
  EXPECT_EQ(Host.ProgramPane.Contents(), prog);
  EXPECT_EQ(Host.Status[1], "192 pages ok");
  EXPECT_EQ(Host.ProgressShows[0].Caption, "Reading Device");
  EXPECT_EQ(Host.ProgressUpdates.back().InfoLine, "reading Program Memory Page 191");
  EXPECT_FALSE(Data.ProgMemLoaded);  // a read is no loaded file

  const auto data = Pattern(2048, 8);
  std::copy(data.begin(), data.end(), Sim->DataMem().begin());
  Actions->ReadDataPageActExecute();
  EXPECT_EQ(Host.DataPane.Contents(), data);
  EXPECT_EQ(Host.Status[1], "64 pages ok");
}

TEST_F(Pages, ReadWithEveryPageFailingWritesNoResultLine) {
  Bus.SetDevice(4);  // ATmega8515: page size 32, but the bus reads no pages for it
  Host.ProgramPane.LoadBytes(std::vector<uint8_t>(4096, 0x11));
  Actions->ReadMemPageActExecute();
  EXPECT_EQ(Host.Status[1], "");
  // 4096 bytes in pages of 32 are 128 pages. One update for each shows that a failed read is
  // neither repeated nor ends the loop.
  EXPECT_EQ(Host.ProgressUpdates.size(), 128u);
  EXPECT_EQ(Host.ProgramPane.Contents(), std::vector<uint8_t>(4096, 0x11));
}

TEST_F(Pages, ReadFromATargetThatDoesNotAnswerReadsNothing) {
  // Otherwise a dead target would come back as a pane of FF and "192 pages ok".
  Sim->SetMisoStuck(true);
  struct Case {
    void (TDeviceActions::*Act)();
    TBufferPane* Pane;
  };
  for (const Case& c : {Case{&TDeviceActions::ReadMemPageActExecute, &Host.ProgramPane},
                        Case{&TDeviceActions::ReadDataPageActExecute, &Host.DataPane},
                        Case{&TDeviceActions::ReadUserPageActExecute, &Host.UserPane}}) {
    Host.ClearRecord();
    // The three bytes are a marker: a read that went ahead would overwrite them or enlarge the
    // pane.
    c.Pane->LoadBytes({1, 2, 3});
    ((*Actions).*c.Act)();
    EXPECT_EQ(Host.Status[1], "Error going into programming mode");
    EXPECT_EQ(c.Pane->Contents(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(NoPageProgressShown());
    // The flag must stay off after a failed entry, or the next action in this loop would skip its
    // prologue and read from the silent target.
    EXPECT_FALSE(Data.ProgModeActive);
  }
}

TEST_F(Pages, CancelledReadKeepsThePagesReadSoFar) {
  const auto prog = Pattern(12288, 6);
  std::copy(prog.begin(), prog.end(), Sim->ProgMem().begin());
  // The pane has its full size beforehand, so the zeros behind byte 4 * 64 = 256 show which pages
  // were not read.
  Host.ProgramPane.LoadBytes(std::vector<uint8_t>(12288, 0x00));
  Host.CancelAtProgressUpdate = 4;
  Actions->ReadMemPageActExecute();
  const auto& pane = Host.ProgramPane.Contents();
  EXPECT_TRUE(std::equal(prog.begin(), prog.begin() + 256, pane.begin()));
  EXPECT_TRUE(std::all_of(pane.begin() + 256, pane.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(Host.CountReports("4 pages ok"), 1);
  EXPECT_EQ(Host.CountReports("Function aborted by User !"), 1);
}

TEST_F(Pages, NoPageModeIsReportedWithoutTouchingTheDevice) {
  Bus.SetDevice(1);  // AT90S2313: no page mode for either memory
  // Both panes are loaded so that the write actions get as far as the page mode check; without an
  // image they would return silently.
  LoadPane(mtProgram, Pattern(1024, 1));
  LoadPane(mtData, Pattern(128, 1));
  // Taken after the setup, so only the four actions are measured.
  const uint64_t lines = Clock.LineOperations();
  for (auto action : {&TDeviceActions::WriteMemPageActExecute, &TDeviceActions::ReadMemPageActExecute,
                      &TDeviceActions::WriteDataPageActExecute, &TDeviceActions::ReadDataPageActExecute}) {
    Host.ClearRecord();
    (Actions.get()->*action)();
    EXPECT_EQ(Host.Status[1], "page mode not supported");
    EXPECT_TRUE(Host.ProgressShows.empty());
  }
  EXPECT_EQ(Clock.LineOperations(), lines);
  EXPECT_EQ(Host.ProgramPane.Contents(), Pattern(1024, 1));
}

TEST_F(Pages, SecondDeviceActionDuringAPageLoopIsRefused) {
  LoadPane(mtProgram, Pattern(12288, 2));
  int tries = 0;
  Host.OnProcessMessages = [&] {
    // Fires once, in the middle of the write. The counter keeps the number of refusals at exactly
    // three even if messages are processed again at the same update count.
    if (Host.ProgressUpdates.size() == 5 && tries == 0) {
      ++tries;
      Actions->EraseActExecute();
      Actions->ProgAllActExecute();
      Actions->ClearProgMemFileActExecute();
    }
  };
  Actions->WriteMemPageActExecute();
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(Host.CountReports("device busy"), 3);
  EXPECT_EQ(Host.Status[1], "192 pages ok");
  // An erase let through at the fifth update would have wiped the pages already written.
  EXPECT_EQ(SimProg(), Pattern(12288, 2));
  // Clearing the file was refused too, so the image still counts as loaded.
  EXPECT_TRUE(Data.ProgMemLoaded);
  EXPECT_FALSE(Actions->Busy());
  // Afterwards the next action runs normally.
  Host.OnProcessMessages = nullptr;
  Actions->EraseActExecute();
  EXPECT_EQ(SimProg(), std::vector<uint8_t>(12288, 0xFF));
}

}  // namespace
}  // namespace pinwright::testing
