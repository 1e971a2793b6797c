// Verification of the three memories against their panes, with every answer of the box.
#include <algorithm>

#include "SimFixture.h"
#include "platform/Format.h"

namespace pinwright::testing {
namespace {

class Verify : public SimFixture {
 protected:
  // Device and pane hold the same program image.
  void SameImage() {
    const auto image = Pattern(12288, 5);
    std::copy(image.begin(), image.end(), Sim->ProgMem().begin());
    LoadPane(mtProgram, image);
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> t;
    for (const auto& b : Host.Boxes) t.push_back(b.Text);
    return t;
  }
};

std::string BoxText(int a, int e, int d) {
  return Format("Verify Error at adress %.4x:  Buffer:%.2x  Device:%.2x  ", a, e, d);
}

TEST_F(Verify, IdenticalImageGivesNoBoxAndNoStatus) {
  SameImage();
  Data.VerifyErrors = 7;
  Actions->VerifyProgMemActExecute();
  EXPECT_TRUE(Host.Boxes.empty());
  EXPECT_EQ(Data.VerifyErrors, 0);
  EXPECT_EQ(Host.Status[1], "");
  ASSERT_EQ(Host.ProgressShows.size(), 1u);
  EXPECT_EQ(Host.ProgressShows[0].Caption, "Verifying Device");
  EXPECT_EQ(Host.ProgressUpdates.back().InfoLine, "verifying Program Memory Page 191");
}

TEST_F(Verify, BoxTextNamesAddressPaneByteAndDeviceByte) {
  SameImage();
  Host.ProgramPane.SetData(0x40, 0x12);
  Sim->ProgMem()[0x40] = 0xFF;
  Host.BoxAnswers = {mrIgnore};
  Actions->VerifyProgMemActExecute();
  ASSERT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Host.Boxes[0].Text, "Verify Error at adress 0040:  Buffer:12  Device:FF  ");
  EXPECT_EQ(Host.Boxes[0].Caption, "Program-Memory Verify fails !");
  EXPECT_EQ(Host.Boxes[0].Icon, biError);
  EXPECT_EQ(Host.Boxes[0].Buttons, bbAbortRetryIgnore);
  EXPECT_FALSE(Host.Boxes[0].OwnedByMainWindow);
  EXPECT_TRUE(Host.Boxes[0].TopMost);
  EXPECT_EQ(Host.ProgramPane.Selection(), 0x40);
  EXPECT_EQ(Data.VerifyErrors, 1);
  EXPECT_EQ(Host.Status[1], "1 verify errors !");
}

struct AnswerCase {
  const char* Name;
  std::vector<int> Differing;  // addresses where the device reads XOR 0x01
  std::deque<int> Answers;
  std::vector<int> BoxAddresses;  // the boxes shown, in order
  int Errors;
  size_t PagesStepped;
};

TEST_F(Verify, EveryAnswerOfTheDifferenceBox) {
  const AnswerCase cases[] = {
      {"ignore one", {0x100}, {mrIgnore}, {0x100}, 1, 192},
      {"ignore three on one page", {0x101, 0x105, 0x13F}, {mrIgnore, mrIgnore, mrIgnore}, {0x101, 0x105, 0x13F}, 3, 192},
      {"abort at the first difference", {0x10, 0x200}, {mrAbort}, {0x10}, 1, 1},
      {"retry while it still differs, then ignore", {0x80}, {mrRetry, mrIgnore}, {0x80, 0x80}, 1, 193},
      {"ignore, then retry on a later byte of the page", {0x81, 0x90}, {mrIgnore, mrRetry, mrIgnore, mrIgnore},
       {0x81, 0x90, 0x81, 0x90}, 3, 193},
      {"an answer the box does not offer stops", {0x20}, {mrOk}, {0x20}, 1, 1},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SameImage();
    Sim->ClearFaults();
    for (int a : c.Differing) Sim->AddReadFaultXor(SimMemory::Program, static_cast<uint32_t>(a), 0x01);
    Host.ClearRecord();
    Host.BoxAnswers = c.Answers;
    Actions->VerifyProgMemActExecute();
    std::vector<std::string> expected;
    for (int a : c.BoxAddresses) {
      const uint8_t e = Host.ProgramPane.Data(a);
      expected.push_back(BoxText(a, e, e ^ 0x01));
    }
    EXPECT_EQ(BoxTexts(), expected);
    EXPECT_EQ(Data.VerifyErrors, c.Errors);
    EXPECT_EQ(Host.Status[1], std::to_string(c.Errors) + " verify errors !");
    EXPECT_EQ(Host.ProgressUpdates.size(), c.PagesStepped);
    EXPECT_TRUE(Host.BoxAnswers.empty());
  }
}

TEST_F(Verify, RetryAfterTheDeviceWasPutRightCountsNothing) {
  SameImage();
  Sim->AddReadFaultXor(SimMemory::Program, 0x300, 0x80);
  Host.BoxAnswers = {mrRetry};
  // The user fixes the wiring while the box is open.
  Host.OnProcessMessages = [&] {
    if (!Host.Boxes.empty()) Sim->ClearFaults();
  };
  Actions->VerifyProgMemActExecute();
  EXPECT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Data.VerifyErrors, 0);
  EXPECT_EQ(Host.Status[1], "");
}

TEST_F(Verify, EveryPageReadFailingCountsOneErrorEachWithoutABox) {
  Bus.SetDevice(4);  // ATmega8515: 128 program pages the bus cannot read
  LoadPane(mtProgram, std::vector<uint8_t>(4096, 0xFF));
  Actions->VerifyProgMemActExecute();
  EXPECT_TRUE(Host.Boxes.empty());
  EXPECT_EQ(Data.VerifyErrors, 128);
  EXPECT_EQ(Host.Status[1], "128 verify errors !");
}

TEST_F(Verify, ShortPaneComparesAsErasedAndNeverReadsOutsideIt) {
  LoadPane(mtProgram, Pattern(100, 3));
  const auto p = Pattern(100, 3);
  std::copy(p.begin(), p.end(), Sim->ProgMem().begin());
  Sim->ProgMem()[5000] = 0x00;
  Host.BoxAnswers = {mrIgnore};
  Actions->VerifyProgMemActExecute();
  ASSERT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Host.Boxes[0].Text, BoxText(5000, 0xFF, 0x00));
  EXPECT_EQ(Data.VerifyErrors, 1);
  EXPECT_EQ(Host.ProgramPane.DataSize(), 100);
}

TEST_F(Verify, DataAndUserSignatureUseTheirOwnTexts) {
  LoadPane(mtData, std::vector<uint8_t>(2048, 0xFF));
  Sim->DataMem()[33] = 0x44;
  Host.BoxAnswers = {mrIgnore};
  Actions->VerifyDataMemActExecute();
  ASSERT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Host.Boxes[0].Caption, "Data-Memory Verify fails !");
  EXPECT_EQ(Host.ProgressShows[0].Caption, "Verifying Device");
  EXPECT_EQ(Host.ProgressUpdates.back().InfoLine, "verifying Data Memory Page 63");

  Host.ClearRecord();
  LoadPane(mtUser, std::vector<uint8_t>(64, 0xFF));
  Sim->UserSig()[63] = 0x00;
  Host.BoxAnswers = {mrIgnore};
  Actions->VerifyUserMemActExecute();
  ASSERT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Host.Boxes[0].Caption, "User-Memory Verify fails !");
  EXPECT_EQ(Host.Boxes[0].Text, BoxText(63, 0xFF, 0x00));
  EXPECT_EQ(Host.ProgressShows[0].Caption, "Programming Device");
  EXPECT_EQ(Host.ProgressUpdates.back().InfoLine, "verifying User Signature Page 0");
}

TEST_F(Verify, WithoutALoadedImageNothingHappens) {
  Data.VerifyErrors = 4;
  const uint64_t lines = Clock.LineOperations();
  Actions->VerifyProgMemActExecute();
  Actions->VerifyDataMemActExecute();
  Actions->VerifyUserMemActExecute();
  EXPECT_EQ(Clock.LineOperations(), lines);
  EXPECT_TRUE(Host.Log.empty());
  EXPECT_EQ(Data.VerifyErrors, 4);
}

TEST_F(Verify, ASilentTargetIsNotComparedByteByByte) {
  SameImage();
  Sim->SetMisoStuck(true);
  Data.VerifyErrors = 0;
  Actions->VerifyProgMemActExecute();
  EXPECT_EQ(Host.Status[1], "Error going into programming mode");
  EXPECT_TRUE(Host.Boxes.empty());
  EXPECT_TRUE(NoPageProgressShown());
}

TEST_F(Verify, NoPageModeCountsOneError) {
  Bus.SetDevice(1);
  LoadPane(mtProgram, std::vector<uint8_t>(1024, 0xFF));
  const uint64_t lines = Clock.LineOperations();
  Actions->VerifyProgMemActExecute();
  EXPECT_EQ(Data.VerifyErrors, 1);
  EXPECT_EQ(Host.Status[1], "page mode not supported");
  EXPECT_EQ(Clock.LineOperations(), lines);
}

TEST_F(Verify, CancelEndsBetweenPagesAfterTheErrorLine) {
  SameImage();
  Sim->AddReadFaultXor(SimMemory::Program, 0x41, 0x01);
  Host.BoxAnswers = {mrIgnore};
  Host.CancelAtProgressUpdate = 3;
  Actions->VerifyProgMemActExecute();
  EXPECT_EQ(Host.ProgressUpdates.size(), 3u);
  ASSERT_EQ(Host.Boxes.size(), 2u);
  EXPECT_EQ(Host.Boxes[1].Text, "Function aborted by User !");
  EXPECT_EQ(Host.Status[1], "1 verify errors !");
}

TEST_F(Verify, CancelledReadDoesNotCarryOverIntoTheNextVerification) {
  SameImage();
  Host.CancelAtProgressUpdate = 2;
  Actions->ReadMemPageActExecute();
  ASSERT_TRUE(Data.Aborted);
  Host.ClearRecord();
  Actions->VerifyProgMemActExecute();
  EXPECT_EQ(Host.ProgressUpdates.size(), 192u);
  EXPECT_TRUE(Host.Boxes.empty());
}

}  // namespace
}  // namespace pinwright::testing
