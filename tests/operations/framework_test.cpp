// Reporting, progress, buttons and the pane copies shared by all device actions.
#include "SimFixture.h"

namespace pinwright::testing {
namespace {

class Framework : public SimFixture {};

// One expected outcome of ReportMessage. Icon is compared only when BoxCaption is set, so its
// value in the rows without a box has no effect.
struct ReportCase {
  TReportKind Kind;
  int Panel;             // status panel that gets the text, -1 for none
  std::string PanelText;  // what it shows
  const char* BoxCaption;  // nullptr: no box
  TBoxIcon Icon;
};

TEST_F(Framework, ReportMessageShowsEachKindWhereItBelongs) {
  // Every row reports the same "text". The rkPort row expects a space in front of it on panel 2,
  // while the other panels and the boxes show it unchanged.
  const ReportCase cases[] = {
      {rkWarning, -1, "", "Confirm", biWarning},
      {rkError, 1, "text", "Confirm", biError},
      {rkInformation, -1, "", "Information", biInformation},
      {rkStatusTitle, 0, "text", nullptr, biInformation},
      {rkStatus, 1, "text", nullptr, biInformation},
      {rkPort, 2, " text", nullptr, biInformation},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    // A fresh host for each kind, so panel texts and boxes left by an earlier row cannot satisfy
    // or break this one.
    TScriptedHost host;
    host.ReportMessage("text", c.Kind);
    // All three panels are checked, so text that lands on a second panel fails as well as text
    // missing from its own.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(host.Status[p], p == c.Panel ? c.PanelText : "");
    if (c.BoxCaption) {
      ASSERT_EQ(host.Boxes.size(), 1u);
      EXPECT_EQ(host.Boxes[0].Caption, c.BoxCaption);
      EXPECT_EQ(host.Boxes[0].Text, "text");
      EXPECT_EQ(host.Boxes[0].Icon, c.Icon);
      EXPECT_EQ(host.Boxes[0].Buttons, bbOk);
      EXPECT_TRUE(host.Boxes[0].OwnedByMainWindow);
    } else {
      EXPECT_TRUE(host.Boxes.empty());
    }
    EXPECT_GE(host.ProcessMessagesCalls, 1);
  }
}

TEST_F(Framework, ErrorTextReachesTheStatusLineBeforeTheBoxAndStays) {
  TScriptedHost host;
  host.ReportMessage("Programming fails !", rkError);
  // Log keeps panel writes and boxes in the order they happen. Exactly two entries means nothing
  // writes the panel again once the box has been shown.
  ASSERT_EQ(host.Log.size(), 2u);
  EXPECT_EQ(host.Log[0], "status1: Programming fails !");
  EXPECT_EQ(host.Log[1], "box Confirm: Programming fails !");
  EXPECT_EQ(host.Status[1], "Programming fails !");
}

TEST_F(Framework, UnknownKindShowsNothingButStillLetsWorkRun) {
  TScriptedHost host;
  host.ReportMessage("x", static_cast<TReportKind>(7));
  EXPECT_TRUE(host.Log.empty());
  EXPECT_EQ(host.ProcessMessagesCalls, 1);
}

TEST_F(Framework, EmptyTextClearsAPanel) {
  TScriptedHost host;
  host.ReportMessage("COM1", rkPort);
  // The leading space that rkPort puts before a text must not appear for an empty one: the panel
  // ends up as "", not " ".
  host.ReportMessage("", rkPort);
  EXPECT_EQ(host.Status[2], "");
}

TEST(Caption, ShortVersionKeepsTheFirstTwoParts) {
  EXPECT_EQ(ShortVersion("0.1.0.0"), "0.1");
  EXPECT_EQ(ShortVersion("1.2"), "1");
  EXPECT_EQ(ShortVersion("7"), "7");
  EXPECT_EQ(ShortVersion(""), "");
}

TEST(Caption, WithAndWithoutSignature) {
  // The strings are compared exactly, so the five spaces before "Device:" and the two before
  // "Signature" count. An empty signature drops its label too, and the title carries neither
  // device nor signature.
  TCaptionTexts a = BuildCaption("Pinwright", "0.1.0.0", "AT89S5253", "");
  EXPECT_EQ(a.Caption, "Pinwright v.0.1     Device: AT89S5253");
  EXPECT_EQ(a.Title, "Pinwright v.0.1");
  TCaptionTexts b = BuildCaption("Pinwright", "0.1.0.0", "AT89S5253", "1E73");
  EXPECT_EQ(b.Caption, "Pinwright v.0.1     Device: AT89S5253  Signature : 1E73");
  EXPECT_EQ(b.Title, "Pinwright v.0.1");
}

TEST_F(Framework, CaptionFollowsTheSignatureOfTheActionsData) {
  Actions->ReadSignatureActExecute();
  EXPECT_EQ(Data.SignatureText, "1E73");
  EXPECT_EQ(Host.Caption.Caption, "Pinwright v.0.1     Device: AT89S5253  Signature : 1E73");
  // The reset has to rebuild the caption as well: the signature read above disappears from it and
  // the device name stays.
  Actions->ResetActExecute();
  EXPECT_EQ(Host.Caption.Caption, "Pinwright v.0.1     Device: AT89S5253");
  EXPECT_EQ(Host.Caption.Title, "Pinwright v.0.1");
}

// From 1024 bytes up the size is shown in whole kB with the remainder dropped, so 1536 gives 1kB;
// 1023 is still shown in bytes. "Program" is followed by two spaces, the other names by one, and
// every caption ends in a space.
TEST(MemorySizes, GroupCaptionForSizes) {
  struct Case {
    TMemoryKind Kind;
    int64_t Size;
    const char* Text;
  } cases[] = {
      {mtProgram, 1024, "Program  1kB "}, {mtProgram, 1023, "Program  1023 B "}, {mtProgram, 1536, "Program  1kB "},
      {mtProgram, 12288, "Program  12kB "}, {mtData, 2048, "Data 2kB "},      {mtData, 64, "Data 64 B "},
      {mtUser, 64, "User 64 B "},         {mtUser, 0, "User 0 B "},
  };
  for (const Case& c : cases) EXPECT_EQ(MemorySizeCaption(c.Kind, c.Size), c.Text) << c.Size;
}

TEST_F(Framework, ShowMemorySizesSetsTheThreeGroups) {
  Actions->ShowMemorySizes();
  EXPECT_EQ(Host.GroupCaption[mtProgram], "Program  12kB ");
  EXPECT_EQ(Host.GroupCaption[mtData], "Data 2kB ");
  EXPECT_EQ(Host.GroupCaption[mtUser], "User 64 B ");
  Bus.SetDevice(1);  // AT90S2313: sizes in words, no user signature
  Actions->ShowMemorySizes();
  EXPECT_EQ(Host.GroupCaption[mtProgram], "Program  1kB ");
  EXPECT_EQ(Host.GroupCaption[mtData], "Data 128 B ");
  EXPECT_EQ(Host.GroupCaption[mtUser], "User 0 B ");
}

TEST_F(Framework, ProgressStopsAtItsMaximumAndShowsTheLatestValue) {
  // Set beforehand to prove that StartProgress clears an abort left from an earlier action.
  Data.Aborted = true;
  Actions->StartProgress(3, "Reading Device", "reading Program Memory Page %d");
  EXPECT_FALSE(Data.Aborted);
  EXPECT_EQ(Host.Status[1], "");
  ASSERT_EQ(Host.ProgressShows.size(), 1u);
  // Positions count from zero, so three steps give a maximum of 2.
  EXPECT_EQ(Host.ProgressShows[0].Maximum, 2);
  // Steps 3 and 4 lie past the maximum. The position stays at 2, but the info line is formatted
  // with the step as passed and so reads page 4.
  for (int i = 0; i < 5; ++i) Actions->StepProgress(i);
  EXPECT_EQ(Host.ProgressUpdates.back().Position, 2);
  EXPECT_EQ(Host.ProgressUpdates.back().InfoLine, "reading Program Memory Page 4");
  Actions->EndProgress();
  EXPECT_EQ(Host.ProgressCloses, 1);
  EXPECT_TRUE(Host.Boxes.empty());
}

TEST_F(Framework, CancelSetsAbortedAndEndProgressTellsTheUser) {
  Actions->StartProgress(10, "Programming Device", "writing Program Memory Page %d");
  Actions->ProgressCancel();
  EXPECT_TRUE(Data.Aborted);
  // A step after the cancel must not lose it: EndProgress still has to find it and show the box.
  Actions->StepProgress(0);
  Actions->EndProgress();
  ASSERT_EQ(Host.Boxes.size(), 1u);
  EXPECT_EQ(Host.Boxes[0].Text, "Function aborted by User !");
  EXPECT_EQ(Host.Boxes[0].Caption, "Information");
  // A new dialog forgets the old cancel.
  Actions->StartProgress(10, "Verifying Device", "verifying Program Memory Page %d");
  EXPECT_FALSE(Data.Aborted);
  EXPECT_FALSE(Actions->Progress().Cancelled);
}

TEST_F(Framework, DisablingTheButtonsClearsAborted) {
  Data.Aborted = true;
  Actions->SetButtonsEnabled(false);
  EXPECT_FALSE(Data.Aborted);
  EXPECT_FALSE(Host.ButtonsEnabled);
  Actions->SetButtonsEnabled(true);
  EXPECT_TRUE(Host.ButtonsEnabled);
}

TEST(PaneCopies, EditorToBufferPadsWithFF) {
  TBufferPane empty;
  TPageBuffer buffer;
  // A marker value that shows which words the copy touches: the 64 requested become 0x00FF with a
  // zero high byte, and word 64 keeps 0x1234.
  buffer.fill(0x1234);
  TDeviceActions::EditorToBuffer(empty, buffer, 0, 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer[i], 0x00FF);
  EXPECT_EQ(buffer[64], 0x1234);

  TBufferPane pane(std::vector<uint8_t>{1, 2, 3, 4, 5});
  // The offset counts bytes in the pane. Starting at 3, the five-byte pane supplies only the
  // values 4 and 5, and the other two of the four words are padded.
  TDeviceActions::EditorToBuffer(pane, buffer, 3, 4);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[1], 5);
  EXPECT_EQ(buffer[2], 0x00FF);
  EXPECT_EQ(buffer[3], 0x00FF);
  // An offset beyond the end of the pane is allowed and yields padding only, replacing the 4 left
  // by the previous copy.
  TDeviceActions::EditorToBuffer(pane, buffer, 9, 2);
  EXPECT_EQ(buffer[0], 0x00FF);
}

TEST(PaneCopies, BufferToEditorTakesLowBytesAndGrowsExactly) {
  TBufferPane pane(std::vector<uint8_t>{1, 2});
  TPageBuffer buffer{};
  // The high bytes are set so that the test fails if they reach the pane.
  buffer[0] = 0xFF12;
  buffer[1] = 0xFF34;
  const int before = pane.ChangeCount();
  // Two bytes at offset 4 make the two-byte pane grow to 4 + 2 = 6. The gap at offsets 2 and 3 is
  // filled with 0xFF.
  TDeviceActions::BufferToEditor(pane, buffer, 4, 2);
  EXPECT_EQ(pane.Contents(), (std::vector<uint8_t>{1, 2, 0xFF, 0xFF, 0x12, 0x34}));
  // One repaint for the size change, one for the bracketed writes.
  EXPECT_EQ(pane.ChangeCount() - before, 2);
}

TEST(PaneCopies, FillEditorLeavesBytesBeyondCount) {
  TBufferPane pane(std::vector<uint8_t>{1, 2, 3, 4});
  // A fill byte other than 0xFF, to show that FillEditor sets it back to 0xFF itself, whatever
  // value it writes.
  pane.SetFillByte(0x00);
  TDeviceActions::FillEditor(pane, 2, 0xAA);
  EXPECT_EQ(pane.Contents(), (std::vector<uint8_t>{0xAA, 0xAA, 3, 4}));
  EXPECT_EQ(pane.FillByte(), 0xFF);
  // A count above the current size grows the pane, here from 4 to 6 bytes, and the new bytes take
  // the value too.
  TDeviceActions::FillEditor(pane, 6, 0x55);
  EXPECT_EQ(pane.Contents(), (std::vector<uint8_t>(6, 0x55)));
}

TEST(PaneCopies, UserEditsRespectTheReadOnlyView) {
  TBufferPane pane(std::vector<uint8_t>(4, 0));
  pane.SetReadOnlyView(true);
  EXPECT_FALSE(pane.EditData(1, 9));
  pane.SetReadOnlyView(false);
  EXPECT_TRUE(pane.EditData(1, 9));
  EXPECT_TRUE(pane.ByteChanged(1));
  EXPECT_TRUE(pane.Modified());
  // Loading replaces the contents and starts change tracking over, so the mark on byte 1 and the
  // modified state both go.
  pane.LoadBytes({1, 2});
  EXPECT_FALSE(pane.ByteChanged(1));
  EXPECT_FALSE(pane.Modified());
}

}  // namespace
}  // namespace pinwright::testing
