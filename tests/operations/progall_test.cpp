// "Erase && Program All": the whole sequence, its stops, and its clean end.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimFixture.h"

namespace pinwright::testing {
namespace {

// Runs the complete erase and program sequence against the simulated target and checks how far it
// gets. A good run erases, writes and verifies the loaded memories, sets fuses and lock bits if
// asked, resets the target and shows the completion box. Each stop is checked from both sides: the
// message it gives, and the later steps that must have left no trace in the chip. Tests that need
// every step call FullImage first and then arm faults, answers or callbacks. Helper classes
// replace the clock and the data pane to control the elapsed time and to raise an exception in
// mid-run.
class ProgAll : public SimFixture {
 protected:
  // Each memory gets its own pattern seed, so bytes that land in the wrong memory do not compare
  // equal. Fuses and lock bits are written only because the two flags are set; the masks alone
  // request nothing.
  void FullImage() {
    LoadPane(mtProgram, Pattern(12288, 1));
    LoadPane(mtData, Pattern(2048, 2));
    LoadPane(mtUser, Pattern(64, 3));
    Data.WriteFuses = true;
    Data.FuseMask = 0x06;
    Data.WriteLockBits = true;
    Data.LockBitMask = 0x03;
  }
  // Searches the whole list and not just the last box, so a negative check also rules out a
  // completion box followed by another one.
  bool CompletionBoxShown() const {
    return std::any_of(Host.Boxes.begin(), Host.Boxes.end(), [](const TMessageBoxRequest& b) {
      return b.Caption == "Programming" && b.Text == "Programming and comparison are ok";
    });
  }
};

TEST_F(ProgAll, FullImageCompletes) {
  FullImage();
  std::fill(Sim->ProgMem().begin(), Sim->ProgMem().end(), 0x00);  // the erase must clear this
  Actions->ProgAllActExecute();
  EXPECT_EQ(SimProg(), Pattern(12288, 1));
  EXPECT_EQ(SimData(), Pattern(2048, 2));
  EXPECT_EQ(SimUser(), Pattern(64, 3));
  EXPECT_EQ(Sim->Fuses(), 0x06);
  EXPECT_EQ(Sim->LockBits(), 0x03);
  EXPECT_EQ(Data.VerifyErrors, 0);
  EXPECT_TRUE(CompletionBoxShown());
  // A single box also means that no difference box came up during the verifies.
  EXPECT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Host.Boxes.back().Icon, biInformation);
  EXPECT_FALSE(Host.Boxes.back().OwnedByMainWindow);
  // The seconds depend on the clock, so only the start and the end of the line are compared; rfind
  // from position 0 is a starts-with test.
  EXPECT_EQ(Host.Status[1].rfind("Programming ready in ", 0), 0u);
  EXPECT_EQ(Host.Status[1].substr(Host.Status[1].size() - 5), " sec.");
  // Exactly one switch off and one switch on, with no flicker between the steps.
  EXPECT_EQ(Host.ButtonChanges, (std::vector<bool>{false, true}));
  // Ends with a reset: out of programming mode, no signature in the caption.
  EXPECT_FALSE(Data.ProgModeActive);
  EXPECT_FALSE(Host.ProgEnableLed);
  EXPECT_EQ(Host.Caption.Caption, "Pinwright v.0.1     Device: AT89S5253");
  // Write and verify of program and data memory, verify of the user signature.
  ASSERT_EQ(Host.ProgressShows.size(), 5u);
  EXPECT_EQ(Host.ProgressShows[0].InfoMask, "writing Program Memory Page %d");
  EXPECT_EQ(Host.ProgressShows[1].InfoMask, "verifying Program Memory Page %d");
  EXPECT_EQ(Host.ProgressShows[2].InfoMask, "writing Data Memory Page %d");
  EXPECT_EQ(Host.ProgressShows[3].InfoMask, "verifying Data Memory Page %d");
  EXPECT_EQ(Host.ProgressShows[4].InfoMask, "verifying User Signature Page %d");
}

TEST_F(ProgAll, NothingLoadedStillResetsErasesAndCompletes) {
  // With nothing loaded, the change from 00 to FF is the evidence that the erase took place.
  std::fill(Sim->DataMem().begin(), Sim->DataMem().end(), 0x00);
  Actions->ProgAllActExecute();
  EXPECT_EQ(SimData(), std::vector<uint8_t>(2048, 0xFF));
  EXPECT_TRUE(Host.ProgressShows.empty());
  EXPECT_TRUE(CompletionBoxShown());
  EXPECT_EQ(Host.Status[1].rfind("Programming ready in ", 0), 0u);
}

TEST_F(ProgAll, VerifyErrorsStopTheRun) {
  FullImage();
  // Two data bytes read back wrong; both differences answered with Ignore.
  Sim->AddReadFaultXor(SimMemory::Data, 7, 0x10);
  // The stored bytes are right and only their readback has one bit flipped. Offsets 7 and 900 lie
  // on data pages 0 and 28, so the verify must go on past the first difference to count both.
  Sim->AddReadFaultXor(SimMemory::Data, 900, 0x10);
  Host.BoxAnswers = {mrIgnore, mrIgnore};
  Actions->ProgAllActExecute();
  EXPECT_EQ(Data.VerifyErrors, 2);
  EXPECT_EQ(Host.Status[1], "Programming fails !");
  ASSERT_FALSE(Host.Boxes.empty());
  EXPECT_EQ(Host.Boxes.back().Caption, "Confirm");
  EXPECT_EQ(Host.Boxes.back().Text, "Programming fails !");
  EXPECT_FALSE(CompletionBoxShown());
  // Steps 4 to 9 did not run: no user signature, fuses or lock bits, no final reset.
  EXPECT_EQ(SimUser(), std::vector<uint8_t>(64, 0xFF));
  EXPECT_EQ(Sim->Fuses(), SimulatedTarget::kFreshFuses);
  // The final reset was not reached, so the target is still in programming mode.
  EXPECT_TRUE(Data.ProgModeActive);
  EXPECT_TRUE(Host.ButtonsEnabled);
}

TEST_F(ProgAll, RetryThatEndsWithoutErrorsLetsTheRunGoOn) {
  FullImage();
  // 0x1234 is 4660, which is byte 52 of program page 72.
  Sim->AddReadFaultXor(SimMemory::Program, 0x1234, 0x01);
  Host.BoxAnswers = {mrRetry};
  // The fault lasts until the first difference box has been shown, so the first pass finds it and
  // the retry reads the true byte.
  Host.OnProcessMessages = [&] {
    if (!Host.Boxes.empty()) Sim->ClearFaults();
  };
  Actions->ProgAllActExecute();
  // The difference of the first pass must not be carried into the count of the retry, or the run
  // would stop here.
  EXPECT_EQ(Data.VerifyErrors, 0);
  EXPECT_TRUE(CompletionBoxShown());
}

TEST_F(ProgAll, AFailedWriteIsCaughtByTheVerifyThatFollows) {
  FullImage();
  // Six failures exhaust the attempts for the page at byte 6400. The write gives up there, but the
  // run still goes on to the verify.
  Sim->SetPageWriteFault(6, SimMemory::Program, 64 * 100);
  Actions->ProgAllActExecute();  // the difference boxes answer Abort
  EXPECT_GT(Host.CountReports("to many errors at page 100"), 0);
  // Abort at the first difference ends the verify, so the count is 1 although the pages after page
  // 100 are blank as well.
  EXPECT_EQ(Data.VerifyErrors, 1);
  EXPECT_EQ(Host.Status[1], "Programming fails !");
  EXPECT_EQ(SimData(), std::vector<uint8_t>(2048, 0xFF));
}

TEST_F(ProgAll, CancelDuringTheFirstWriteEndsTheRun) {
  FullImage();
  // The first write has 192 pages, so the 20th update falls well inside it.
  Host.CancelAtProgressUpdate = 20;
  Actions->ProgAllActExecute();
  EXPECT_EQ(Host.CountReports("Function aborted by User !"), 1);
  // A cancel has its own message and must not be reported as a failure too.
  EXPECT_EQ(Host.CountReports("Programming fails !"), 0);
  EXPECT_FALSE(CompletionBoxShown());
  // Only the dialog of the first write was opened; the verify and the later memories were never
  // started.
  EXPECT_EQ(Host.ProgressShows.size(), 1u);
  EXPECT_EQ(Host.CountReports("20 pages ok"), 1);
  EXPECT_EQ(SimData(), std::vector<uint8_t>(2048, 0xFF));
  EXPECT_TRUE(Host.ButtonsEnabled);
}

TEST_F(ProgAll, NoProgrammingModeAfterTheEraseWritesNothing) {
  FullImage();
  // The target answers until the erase, then stops.
  Sim->OnFrame = [&](const std::vector<uint8_t>& frame) {
    if (frame.size() >= 2 && frame[0] == 0xAC && frame[1] == 0x80) Sim->SetMisoStuck(true);
  };
  Actions->ProgAllActExecute();
  Sim->OnFrame = nullptr;
  EXPECT_EQ(Host.Status[1], "Error going into programming mode");
  EXPECT_TRUE(NoPageProgressShown());
  EXPECT_FALSE(CompletionBoxShown());
  EXPECT_EQ(SimProg(), std::vector<uint8_t>(12288, 0xFF));
  EXPECT_TRUE(Host.ButtonsEnabled);
}

TEST_F(ProgAll, WrongMisoPolarityLeavesTheChipAsItWasAndShowsTheErrorBox) {
  FullImage();
  // Gives the chip contents that an erase would destroy, so the comparison below can tell an
  // untouched chip from a blank one.
  const auto previous = Pattern(12288, 9);
  std::copy(previous.begin(), previous.end(), Sim->ProgMem().begin());
  std::vector<std::vector<uint8_t>> frames;
  Sim->OnFrame = [&](const std::vector<uint8_t>& f) { frames.push_back(f); };
  // With the wrong polarity the target's answer is not recognised. The run has to stop at this
  // first failed entry, before the erase is sent.
  Bus.SetMISOState(csHigh);
  Actions->ProgAllActExecute();
  // The hook holds a reference to the local frames vector, so it must be removed before the test
  // ends.
  Sim->OnFrame = nullptr;
  for (const auto& f : frames) EXPECT_FALSE(f[0] == 0xAC && f[1] == 0x80) << "chip erase sent";
  EXPECT_EQ(SimProg(), previous);
  EXPECT_EQ(Host.Status[1], "Error going into programming mode");
  ASSERT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Host.Boxes[0].Caption, "Confirm");
  EXPECT_EQ(Host.Boxes[0].Text, "Error going into programming mode");
  EXPECT_EQ(Host.Boxes[0].Icon, biError);
  EXPECT_TRUE(NoPageProgressShown());
  EXPECT_EQ(Sim->Fuses(), SimulatedTarget::kFreshFuses);
  EXPECT_TRUE(Host.ButtonsEnabled);
}

// A verify that cannot run finds no differences, so the run may not take the absence of
// differences alone as success.
TEST_F(ProgAll, NoPageModeFailsInsteadOfReportingSuccess) {
  Bus.SetDevice(1);
  LoadPane(mtProgram, std::vector<uint8_t>(1024, 0x00));
  Actions->ProgAllActExecute();
  EXPECT_EQ(Host.CountReports("page mode not supported"), 2);  // write and verify
  EXPECT_EQ(Host.Status[1], "Programming fails !");
  EXPECT_FALSE(CompletionBoxShown());
  EXPECT_TRUE(Host.ButtonsEnabled);
}

TEST_F(ProgAll, ButtonsAreOffWhileItRunsAndNestedActionsAreRefused) {
  FullImage();
  // Proves that the callback reached its checks; without it the test could pass with no nested
  // action ever tried.
  bool checked = false;
  Host.OnProcessMessages = [&] {
    if (!checked && Host.ProgressUpdates.size() == 3) {
      // Set before the nested calls, so that a message callback raised from within them cannot
      // start them again.
      checked = true;
      EXPECT_FALSE(Host.ButtonsEnabled);
      Actions->ProgAllActExecute();
      Actions->ResetActExecute();
    }
  };
  Actions->ProgAllActExecute();
  EXPECT_TRUE(checked);
  EXPECT_EQ(Host.CountReports("device busy"), 2);
  EXPECT_TRUE(CompletionBoxShown());
  EXPECT_EQ(SimProg(), Pattern(12288, 1));
}

// The fixture's virtual clock, with the millisecond tick count taken from a list: the
// run reads it at its start and for its completion line.
class ScriptedTicks : public Clock {
 public:
  // The inner clock is held by reference and must outlive this object. The tick list needs at
  // least one entry, because TickCount takes the size minus one.
  ScriptedTicks(Clock& inner, std::vector<uint32_t> ticks) : Inner_(inner), Ticks_(std::move(ticks)) {}
  int64_t Frequency() override { return Inner_.Frequency(); }
  int64_t Count() override { return Inner_.Count(); }
  uint32_t TickCount() override {
    // Reads past the end of the list repeat the last value, while Next_ goes on counting them.
    const uint32_t t = Ticks_[std::min(Next_, Ticks_.size() - 1)];
    ++Next_;
    return t;
  }
  void LineOperation() override { Inner_.LineOperation(); }
  int64_t Nanoseconds() override { return Inner_.Nanoseconds(); }
  size_t Reads() const { return Next_; }

 private:
  Clock& Inner_;
  std::vector<uint32_t> Ticks_;
  size_t Next_ = 0;
};

// The seconds come from the tick difference divided by 1000 and cut off, so 2999 gives 2 and 999
// gives 0. In the wrap case the run starts 500 ticks before 2^32 and ends at 2500; the unsigned
// difference is 3000, which gives 3.
TEST_F(ProgAll, ElapsedSecondsAreWholeSecondsOfTheTickCount) {
  struct Case {
    uint32_t Start;
    uint32_t End;
    const char* Line;
  } cases[] = {
      {0, 2999, "Programming ready in 2 sec."},
      {1000, 1999, "Programming ready in 0 sec."},
      {5000, 8000, "Programming ready in 3 sec."},
      // The counter wraps at 2^32 during the run.
      {0xFFFFFFFFu - 499, 2500, "Programming ready in 3 sec."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    ScriptedTicks ticks(Clock, {c.Start, c.End});
    // Declared after ticks and so destroyed before it, which ends the scope of the replacement
    // clock while its object still exists.
    ScopedClock use(ticks);
    Host.ClearRecord();
    Actions->ProgAllActExecute();
    // A third read would return the end value again and leave the text unchanged, so the number of
    // reads is checked by itself.
    EXPECT_EQ(ticks.Reads(), 2u);
    EXPECT_EQ(Host.Status[1], c.Line);
    EXPECT_TRUE(CompletionBoxShown());
  }
}

TEST_F(ProgAll, OnlyTheLoadedMemoriesAreWrittenAndVerified) {
  struct Case {
    const char* Name;
    bool Program, DataMem, User;
    std::vector<std::string> Masks;  // the progress dialogs, in order
  } cases[] = {
      {"program only", true, false, false, {"writing Program Memory Page %d", "verifying Program Memory Page %d"}},
      {"data only", false, true, false, {"writing Data Memory Page %d", "verifying Data Memory Page %d"}},
      {"user signature only", false, false, true, {"verifying User Signature Page %d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Sim->EraseMemory();
    Host.ClearRecord();
    // The flags stay set from the case before, and a leftover one would make the run write a
    // memory that this case leaves out.
    Data.ProgMemLoaded = Data.DataMemLoaded = Data.UserSigLoaded = false;
    if (c.Program) LoadPane(mtProgram, Pattern(12288, 1));
    if (c.DataMem) LoadPane(mtData, Pattern(2048, 2));
    if (c.User) LoadPane(mtUser, Pattern(64, 3));
    Actions->ProgAllActExecute();
    std::vector<std::string> masks;
    // Comparing the whole list checks the order and also that no dialog opened for a memory that
    // is not loaded. The user signature adds only its verify, since its write opens no page
    // dialog.
    for (const TProgressState& s : Host.ProgressShows) masks.push_back(s.InfoMask);
    EXPECT_EQ(masks, c.Masks);
    EXPECT_EQ(SimProg(), c.Program ? Pattern(12288, 1) : std::vector<uint8_t>(12288, 0xFF));
    EXPECT_EQ(SimData(), c.DataMem ? Pattern(2048, 2) : std::vector<uint8_t>(2048, 0xFF));
    EXPECT_EQ(SimUser(), c.User ? Pattern(64, 3) : std::vector<uint8_t>(64, 0xFF));
    EXPECT_TRUE(CompletionBoxShown());
  }
}

// A pane that fails after some reads, to end an action by an exception.
class FailingPane : public TMemoryPane {
 public:
  // The argument is the number of Data calls that succeed: with 320 the 321st call throws, and so
  // does each one after it.
  explicit FailingPane(int reads) : Left_(reads) {}
  TBufferPane Inner{std::vector<uint8_t>(2048, 0x5A)};
  int DataSize() const override { return Inner.DataSize(); }
  void SetDataSize(int size) override { Inner.SetDataSize(size); }
  uint8_t FillByte() const override { return Inner.FillByte(); }
  void SetFillByte(uint8_t v) override { Inner.SetFillByte(v); }
  uint8_t Data(int i) const override {
    if (--Left_ < 0) throw std::runtime_error("pane lost");
    return Inner.Data(i);
  }
  void SetData(int i, uint8_t v) override { Inner.SetData(i, v); }
  // Goes straight to the inner pane and uses up none of the allowed reads; only Data counts.
  std::vector<uint8_t> Bytes() const override { return Inner.Bytes(); }
  void LoadBytes(std::vector<uint8_t> b) override { Inner.LoadBytes(std::move(b)); }
  void SelectByte(int i) override { Inner.SelectByte(i); }
  int Selection() const override { return Inner.Selection(); }
  bool ReadOnlyView() const override { return Inner.ReadOnlyView(); }
  void SetReadOnlyView(bool r) override { Inner.SetReadOnlyView(r); }
  bool Modified() const override { return Inner.Modified(); }
  void SetModified(bool m) override { Inner.SetModified(m); }
  void BeginUpdate() override {}
  void EndUpdate() override {}

 private:
  // Mutable because Data is const and still has to count down.
  mutable int Left_;
};

class FailingHost : public TScriptedHost {
 public:
  FailingPane Failing{320};
  // Only the data memory gets the failing pane; the other kinds keep the panes of the base host.
  TMemoryPane& Pane(TMemoryKind kind) override { return kind == mtData ? Failing : TScriptedHost::Pane(kind); }
};

TEST_F(ProgAll, AnExceptionEndsTheRunCleanly) {
  FailingHost host;
  // A second set of actions on the fixture's bus and data, but with the host that hands out the
  // failing pane.
  TDeviceActions actions(Bus, Loader, Data, host);
  host.Actions = &actions;
  // Only this flag is set, so the data memory is the one image the run takes up.
  Data.DataMemLoaded = true;
  actions.ProgAllActExecute();
  ASSERT_EQ(host.ErrorBoxes, (std::vector<std::string>{"pane lost"}));
  EXPECT_FALSE(host.ProgressVisible);
  // Each dialog that was opened must also be closed when the exception leaves the page loop.
  EXPECT_EQ(host.ProgressCloses, static_cast<int>(host.ProgressShows.size()));
  EXPECT_TRUE(host.ButtonsEnabled);
  EXPECT_FALSE(actions.Busy());
  EXPECT_FALSE(actions.Progress().Visible);
  // The program goes on: the next action runs.
  host.Failing = FailingPane(1 << 20);
  actions.WriteDataPageActExecute();
  EXPECT_EQ(host.Status[1], "64 pages ok");
}

}  // namespace
}  // namespace pinwright::testing
