// Device actions and files through the window: the program-all button, cancel, a verify
// difference, a HEX error, the file dialogs.
#include <QComboBox>
#include <QKeyEvent>
#include <QHelpEvent>
#include <QPushButton>
#include <QMenuBar>
#include <QShortcut>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <functional>

#include <chrono>
#include <thread>

#include "SetupUnit.h"
#include "mainwindow_fixture.h"
#include "platform/Format.h"
#include "platform/sim/SimulatedTarget.h"
#include "support/Tools.h"

namespace pinwright::test {
namespace {

TEST_F(MainWindowTest, EraseAndProgramAllFromTheButton) {
  const std::string hex = WriteHexImage("image.hex", 300);
  Files.push_back(hex);
  Main->LoadProgMemAct.trigger();
  ASSERT_TRUE(ProgData.ProgMemLoaded);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_FALSE(Dialogs[0].Save);
  EXPECT_EQ(Dialogs[0].Filter, "Intel Hex-Files (*.hex);;Binary-Files (*.bin)");
  EXPECT_EQ(Dialogs[0].DefaultSuffix, "hex");
  EXPECT_EQ(Dialogs[0].Folder, ProgData.DataDir);
  EXPECT_EQ(Main->AtmelMemSel.Edit.text().toStdString(), ShortenPath(NativePath(hex), 50));
  EXPECT_EQ(Main->ProgPane.Data(17), (17 * 7 + 3) & 0xFF);
  EXPECT_EQ(Main->ProgPane.DataSize(), Main->Bus().ProgMemSize());

  // The buttons are disabled while it runs; the progress dialog shows meanwhile.
  bool disabledWhileRunning = false;
  bool dialogShown = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!Main->ResetBtn.isEnabled() && !Main->EraseProgAllBtn.isEnabled()) disabledWhileRunning = true;
    // A picture from the middle of the program-memory write, when the bar has moved.
    if (Main->ProgressDlg.isVisible()) {
      if (!dialogShown && Main->ProgressDlg.Position() >= 40) {
        SaveShot(Main->ProgressDlg, "mainwindow_progress");
        SaveShot(*Main, "mainwindow_while_programming");
        dialogShown = true;
      }
    }
  });
  probe.start(0);
  Main->EraseProgAllBtn.click();
  probe.stop();

  EXPECT_TRUE(disabledWhileRunning);
  EXPECT_TRUE(dialogShown);
  EXPECT_FALSE(Main->ProgressDlg.isVisible());
  EXPECT_TRUE(Main->EraseProgAllBtn.isEnabled());
  const std::string status = Main->MainStatus.PanelText(1);
  EXPECT_EQ(status.rfind("Programming ready in ", 0), 0u) << status;
  EXPECT_NE(status.find(" sec."), std::string::npos) << status;
  ASSERT_FALSE(Boxes.empty());
  EXPECT_EQ(Boxes.back().Caption, "Programming");
  EXPECT_EQ(Boxes.back().Text, "Programming and comparison are ok");
  EXPECT_EQ(Boxes.back().Icon, biInformation);
  EXPECT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(ProgData.VerifyErrors, 0);
  // The final reset leaves the chip out of programming mode, without signature in the caption.
  EXPECT_FALSE(ProgData.ProgModeActive);
  EXPECT_FALSE(Main->ProgEnableLed.State());
  EXPECT_EQ(Main->windowTitle().toStdString().find("Signature"), std::string::npos);

  // What was written reads back: a fresh verify finds nothing.
  Main->VerifyProgMemAct.trigger();
  EXPECT_EQ(ProgData.VerifyErrors, 0);
  EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(MainWindowTest, CancelFromTheProgressDialog) {
  int stepsSeen = 0;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (Main->ProgressDlg.isVisible() && ++stepsSeen == 3) Main->ProgressDlg.CancelBtn.click();
  });
  clicker.start(0);
  Main->ReadMemPageAct.trigger();
  clicker.stop();
  EXPECT_TRUE(ProgData.Aborted);
  EXPECT_FALSE(Main->ProgressDlg.isVisible());
  EXPECT_TRUE(HasBox("Information", "Function aborted by User !"));
  // The read stopped early: far from all 192 pages went by.
  EXPECT_LT(Main->ProgressDlg.Position(), Main->ProgressDlg.Max());

  // The next operation runs over every page and ends without the notice.
  Boxes.clear();
  Main->ReadMemPageAct.trigger();
  EXPECT_FALSE(ProgData.Aborted);
  EXPECT_FALSE(HasBox("Information", "Function aborted by User !"));
  EXPECT_EQ(Main->ProgressDlg.Position(), Main->ProgressDlg.Max());
}

TEST_F(MainWindowTest, ClosingDuringAnActionCancelsItAndThenCloses) {
  int steps = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (Main->ProgressDlg.isVisible() && ++steps == 3) Main->close();
  });
  closer.start(0);
  Main->ReadMemPageAct.trigger();
  closer.stop();
  EXPECT_TRUE(ProgData.Aborted);
  EXPECT_TRUE(HasBox("Information", "Function aborted by User !"));
  // The close comes once the action has ended.
  for (int i = 0; i < 100 && Main->isVisible(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(Main->isVisible());
}

TEST_F(MainWindowTest, ProgressDialogStaysOverTheWindowWithoutCloseBox) {
  TProgressDialog& d = Main->ProgressDlg;
  EXPECT_EQ(d.objectName().toStdString(), "ProgressDlg");
  EXPECT_EQ(d.parentWidget(), Main.get());
  EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(d.windowFlags() & Qt::Tool);
  EXPECT_EQ(d.ProgressStep(), 1);
  d.SetMax(3);
  d.ShowModeless();
  QApplication::processEvents();
  const QRect m = Main->frameGeometry();
  const QRect g = d.frameGeometry();
  EXPECT_EQ(g.left(), m.left() + (m.width() - g.width()) / 2);
  EXPECT_EQ(g.top(), m.top() + (m.height() - g.height()) / 2);
  // Neither its frame nor Escape closes it.
  d.close();
  EXPECT_TRUE(d.isVisible());
  for (int i = 0; i < 10; ++i) d.StepIt();
  EXPECT_EQ(d.Position(), 3);
  EXPECT_EQ(d.Bar.value(), 3);
  // A loop of one page (maximum 0) or none: an empty bar, never the busy animation.
  for (int max : {0, -1}) {
    d.SetMax(max);
    d.StepIt();
    EXPECT_EQ(d.Position(), 0);
    EXPECT_LT(d.Bar.minimum(), d.Bar.maximum()) << max;
    EXPECT_EQ(d.Bar.value(), 0);
  }
  d.CloseDialog();
  EXPECT_FALSE(d.isVisible());
}

TEST_F(MainWindowTest, VerifyDifferenceAnsweredThroughTheBox) {
  Files.push_back(WriteHexImage("image.hex", 256));
  Main->LoadProgMemAct.trigger();
  ASSERT_TRUE(ProgData.ProgMemLoaded);
  Main->EraseAct.trigger();  // blank pages are skipped when written; start from an erased chip
  Main->WriteMemPageAct.trigger();
  ASSERT_EQ(Main->MainStatus.PanelText(1), Format("%d pages ok", Main->Bus().ProgMemSize() / 64));
  Main->VerifyProgMemAct.trigger();
  ASSERT_EQ(ProgData.VerifyErrors, 0) << Boxes.size() << (Boxes.empty() ? "" : Boxes[0].Text);
  // One byte in the pane differs from the chip now.
  Main->ProgPane.SetData(0x85, 0x00);
  Answers.push_back(QMessageBox::Ignore);
  Main->VerifyProgMemAct.trigger();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Caption, "Program-Memory Verify fails !");
  EXPECT_EQ(Boxes[0].Buttons, bbAbortRetryIgnore);
  EXPECT_EQ(Boxes[0].Text.rfind("Verify Error at adress 0085:", 0), 0u) << Boxes[0].Text;
  EXPECT_EQ(ProgData.VerifyErrors, 1) << Boxes[0].Text;
  EXPECT_EQ(Main->MainStatus.PanelText(1), "1 verify errors !");
  // The byte is selected and scrolled into view in the editor.
  EXPECT_EQ(Main->AtmelPrgEdit.SelStart(), 0x85);

  // Retry after the user put the byte right: the page is read again and nothing counts.
  int shown = 0;
  Main->OnBoxShown = [&](QMessageBox& box, const TMessageBoxRequest&) {
    ++shown;
    Main->ProgPane.SetData(0x85, (0x85 * 7 + 3) & 0xFF);
    box.done(QMessageBox::Retry);
  };
  Main->VerifyProgMemAct.trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(ProgData.VerifyErrors, 0);
}

TEST_F(MainWindowTest, HexErrorShownInTheErrorBoxAndTheProgramGoesOn) {
  const std::string bad = WriteFile("bad.hex", ":10000000ZZ\n");
  Main->ProgPane.SetData(0, 0x42);
  Files.push_back(bad);
  Main->LoadProgMemAct.trigger();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Icon, biError);
  EXPECT_EQ(Boxes[0].Caption, Main->ApplicationTitle);
  EXPECT_FALSE(Boxes[0].Text.empty());
  // The pane keeps its image, the flag its value; the file box names the new file.
  EXPECT_EQ(Main->ProgPane.Data(0), 0x42);
  EXPECT_FALSE(ProgData.ProgMemLoaded);
  EXPECT_EQ(Main->AtmelMemSel.Text(), ShortenPath(NativePath(bad), 50));
  EXPECT_TRUE(Main->EraseProgAllBtn.isEnabled());
  EXPECT_FALSE(Main->ProgressDlg.isVisible());

  // Still working: a device action runs as usual.
  Main->ReadSignatureAct.trigger();
  EXPECT_FALSE(ProgData.SignatureText.empty());
}

TEST_F(MainWindowTest, ExceptionEscapingAHandlerShowsTheErrorBox) {
  Main->RunGuarded([] { throw std::runtime_error("something broke"); });
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "something broke");
  EXPECT_EQ(Boxes[0].Icon, biError);
  // The application's error box: its caption is the application title.
  EXPECT_EQ(Boxes[0].Caption, AppTitle());
  EXPECT_EQ(AppTitle(), Main->ApplicationTitle);
  Main->ReportMessage("still here", rkStatus);
  EXPECT_EQ(Main->MainStatus.PanelText(1), "still here");
}

TEST_F(MainWindowTest, SaveDialogAndBinaryRoundTrip) {
  Main->ProgPane.SetData(3, 0x5A);
  const std::string bin = (Dir / "image.BIN").string();
  Files.push_back(bin);
  Main->SaveProgMemAct.trigger();
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_TRUE(Dialogs[0].Save);
  EXPECT_TRUE(ProgData.ProgMemLoaded);
  EXPECT_EQ(ProgData.LastFlashMemFile, "image.BIN");
  ASSERT_TRUE(std::filesystem::exists(bin));
  EXPECT_EQ(std::filesystem::file_size(bin), static_cast<uintmax_t>(Main->Bus().ProgMemSize()));

  // A cancelled dialog changes nothing.
  Main->ClearProgMemFileAct.trigger();
  EXPECT_FALSE(ProgData.ProgMemLoaded);
  EXPECT_EQ(Main->ProgPane.Data(3), 0xFF);
  Main->LoadProgMemAct.trigger();  // no file queued: cancel
  EXPECT_FALSE(ProgData.ProgMemLoaded);
  EXPECT_EQ(Main->ProgPane.Data(3), 0xFF);

  // The saved file loads back through the button of its file box.
  Files.push_back(bin);
  Main->AtmelMemSel.Button.click();
  EXPECT_TRUE(ProgData.ProgMemLoaded);
  EXPECT_EQ(Main->ProgPane.Data(3), 0x5A);
}

TEST_F(MainWindowTest, EditorShowsPaneChangesAndEditsOnlyWhenWritable) {
  Main->ApplyExpertMode(true);
  THexEditor& e = Main->AtmelPrgEdit;
  EXPECT_TRUE(e.ReadOnlyView());
  e.SelectByte(0x20);
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(&e, &a);
  EXPECT_EQ(Main->ProgPane.Data(0x20), 0xFF);  // read-only: typing changes nothing
  Main->SetEditorsReadOnly(false);
  QKeyEvent k1(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
  QKeyEvent k2(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
  QApplication::sendEvent(&e, &k1);
  QApplication::sendEvent(&e, &k2);
  EXPECT_EQ(Main->ProgPane.Data(0x20), 0x12);
  EXPECT_TRUE(Main->ProgPane.ByteChanged(0x20));
  EXPECT_TRUE(Main->ProgPane.Modified());
  EXPECT_EQ(e.SelStart(), 0x21);  // the cursor moves on after two digits
  SaveShot(*Main, "mainwindow_expert_edited");
  // Selecting a byte far down scrolls it into view.
  e.SelectByte(0x2F00);
  const int row = 0x2F00 / 16;
  EXPECT_LE(e.FirstVisibleRow(), row);
  EXPECT_GT(e.FirstVisibleRow() + e.VisibleRows(), row);
}

}  // namespace
}  // namespace pinwright::test

namespace pinwright::test {

TEST_F(MainWindowTest, SetupCloseDuringADeviceActionIsRefusedInTheWindowsBox) {
  TSetupFRM setup(Main->Bus(), Main.get());
  Main->SetSetupForm(&setup);
  Main->CallSetupAct.trigger();
  QApplication::processEvents();
  Files.push_back(WriteHexImage("busy.hex", 12288));
  Main->LoadProgMemAct.trigger();
  ASSERT_TRUE(ProgData.ProgMemLoaded);

  // "Close" pressed while the pages are being written.
  bool busy = false;
  QTimer::singleShot(0, &setup, [&] {
    busy = Main->Actions().Busy();
    setup.SaveAndCloseActExecute();
  });
  Main->WriteMemPageAct.trigger();
  EXPECT_TRUE(busy);
  bool shown = false;
  for (const TShownBox& b : Boxes) shown = shown || b.Text == "device busy";
  EXPECT_TRUE(shown);
  EXPECT_TRUE(setup.isVisible());
  EXPECT_EQ(Main->MainStatus.PanelText(1), "192 pages ok");
  setup.hide();
  Main->SetSetupForm(nullptr);
}

}  // namespace pinwright::test

namespace pinwright::test {

TEST_F(MainWindowTest, SetupCloseShowsThePortInUseInTheStatusBar) {
  // The window came up on COM1; the fixture moved the bus to the simulated chip since.
  ASSERT_EQ(Main->MainStatus.PanelText(2), " COM1");
  TSetupFRM setup(Main->Bus(), Main.get());
  Main->SetSetupForm(&setup);
  Main->CallSetupAct.trigger();
  QApplication::processEvents();
  setup.SaveAndCloseActExecute();
  EXPECT_EQ(Main->MainStatus.PanelText(2), " SIM");
  Main->SetSetupForm(nullptr);
}

TEST_F(MainWindowTest, WrongMisoPolarityErasesNothingAndShowsTheErrorBox) {
  auto sim = SharedSimulatedTarget();
  std::fill(sim->ProgMem().begin(), sim->ProgMem().end(), 0x3C);
  Main->Bus().SetMISOState(csHigh);
  Main->EraseProgAllBtn.click();
  EXPECT_TRUE(HasBox("Confirm", "Error going into programming mode"));
  EXPECT_EQ(Main->MainStatus.PanelText(1), "Error going into programming mode");
  EXPECT_TRUE(std::all_of(sim->ProgMem().begin(), sim->ProgMem().end(), [](uint8_t b) { return b == 0x3C; }));
  EXPECT_TRUE(Main->EraseProgAllBtn.isEnabled());
}

TEST_F(MainWindowTest, AHugeResetTimeEndsSoonAfterCancelOrClose) {
  // 2147483647 ms would be weeks of busy waiting; the window keeps working meanwhile.
  Main->Bus().SetResetTime(INT32_MAX);
  struct Case {
    const char* Name;
    std::function<void()> Act;
  };
  const Case cases[] = {
      {"the wait dialog's Cancel", [&] { Main->ProgressDlg.CancelBtn.click(); }},
      {"closing the window", [&] { Main->close(); }},  // last: the window goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Boxes.clear();
    std::chrono::steady_clock::time_point clicked{};
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (Main->ProgressDlg.isVisible() && clicked == std::chrono::steady_clock::time_point{}) {
        EXPECT_EQ(Main->ProgressDlg.windowTitle().toStdString(), "Waiting for the target");
        clicked = std::chrono::steady_clock::now();
        c.Act();
      }
    });
    user.start(50);
    Main->ResetAct.trigger();
    const auto ended = std::chrono::steady_clock::now();
    user.stop();
    ASSERT_NE(clicked, std::chrono::steady_clock::time_point{});
    EXPECT_LT(ended - clicked, std::chrono::seconds(1));
    EXPECT_TRUE(HasBox("Information", "Function aborted by User !"));
    EXPECT_FALSE(Main->ProgressDlg.isVisible());
    EXPECT_FALSE(Main->Actions().Busy());
  }
  for (int i = 0; i < 100 && Main->isVisible(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(Main->isVisible());
}

}  // namespace pinwright::test

namespace pinwright::test {

// With the lamp on, a calibration from the setup dialog or a change of port there takes the
// target out of programming mode: the lamp goes off, and the next Read enters the mode again
// instead of filling the pane with the FF of a chip that is not listening.
TEST_F(MainWindowTest, AfterCalibrateOrAnotherPortInTheSetupTheReadEntersProgModeAgain) {
  auto sim = SharedSimulatedTarget();
  struct Case {
    const char* Name;
    std::function<void(TSetupFRM&)> InSetup;
  };
  const Case cases[] = {
      {"Calibrate", [](TSetupFRM& s) { s.JvImgBtn6->click(); }},
      {"another port", [](TSetupFRM& s) { s.ComCb->setEditText(QStringLiteral("ftdi:SIM")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Main->Bus().SetPort("SIM");
    ASSERT_TRUE(Main->Bus().Open());
    for (size_t i = 0; i < sim->ProgMem().size(); ++i) sim->ProgMem()[i] = static_cast<uint8_t>(i * 5 + 1);
    Main->ProgEnableAct.trigger();
    ASSERT_TRUE(ProgData.ProgModeActive);
    ASSERT_TRUE(Main->ProgEnableLed.State());
    TSetupFRM setup(Main->Bus(), Main.get());
    Main->SetSetupForm(&setup);
    Main->CallSetupAct.trigger();
    QApplication::processEvents();
    c.InSetup(setup);
    setup.SaveAndCloseActExecute();
    EXPECT_FALSE(ProgData.ProgModeActive);
    EXPECT_FALSE(Main->ProgEnableLed.State());
    Main->ReadMemPageAct.trigger();
    EXPECT_EQ(Main->MainStatus.PanelText(1), "192 pages ok");
    bool same = Main->ProgPane.DataSize() == static_cast<int>(sim->ProgMem().size());
    for (int i = 0; same && i < Main->ProgPane.DataSize(); ++i) same = Main->ProgPane.Data(i) == sim->ProgMem()[i];
    EXPECT_TRUE(same);
    Main->SetSetupForm(nullptr);
  }
}

}  // namespace pinwright::test

namespace pinwright::test {

// The port chosen in the setup dialog is the one the window uses: when none is open (the
// start-up port failed, a mistyped name was tried first), "Close" opens it, and the lamp and
// its hint describe it; a port that cannot be opened says why under its own name.
TEST_F(MainWindowTest, SetupCloseOpensTheChosenPort) {
  struct Case {
    const char* Name;
    const char* Chosen;
    bool Opens;
    const char* Hint;
  };
  const Case cases[] = {
      {"the simulated chip", "SIM", true, " Programmer is connected "},
      {"the modelled adapter", "ftdi:SIM", true, " Programmer is connected "},
      {"a name no system has", "nowhere", false, " Programmer is not connected: nowhere: no such port "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Main->Bus().Close();
    Main->Bus().SetPort("sim");  // mistyped, tried first
    EXPECT_FALSE(Main->Bus().Open());
    TSetupFRM setup(Main->Bus(), Main.get());
    Main->SetSetupForm(&setup);
    Main->CallSetupAct.trigger();
    QApplication::processEvents();
    setup.ComCb->setEditText(QString::fromLatin1(c.Chosen));
    setup.SaveAndCloseActExecute();
    EXPECT_EQ(Main->Bus().Port(), c.Chosen);
    EXPECT_EQ(Main->Bus().IsOpen(), c.Opens);
    EXPECT_EQ(Main->ConnectLED.State(), c.Opens);
    EXPECT_EQ(Main->ConnectLED.toolTip().toStdString(), c.Hint);
    EXPECT_EQ(Main->MainStatus.PanelText(2), std::string(" ") + c.Chosen);
    Main->SetSetupForm(nullptr);
  }
}

// A signature read that fails (a chip swapped, a cable broken) does not go on showing the
// chip read before: the caption shows the failure value, the status line the error.
TEST_F(MainWindowTest, AFailedSignatureReadShowsFFFF) {
  Main->ReadSignatureAct.trigger();
  ASSERT_NE(Main->windowTitle().toStdString().find("Signature : 1E73"), std::string::npos);
  Main->Bus().SetMISOState(csHigh);
  Main->ReadSignatureAct.trigger();
  EXPECT_NE(Main->windowTitle().toStdString().find("Signature : FFFF"), std::string::npos)
      << Main->windowTitle().toStdString();
  EXPECT_EQ(Main->MainStatus.PanelText(1), "Error going into programming mode");
  Main->Bus().SetMISOState(csLow);
}

// The port panel cuts a long name; its tooltip gives the whole of it.
TEST_F(MainWindowTest, ThePortPanelsTooltipIsTheWholeName) {
  const std::string name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  Main->ReportMessage(name, rkPort);
  const QPoint at = Main->MainStatus.PanelRect(2).center();
  ASSERT_EQ(Main->MainStatus.PanelAt(at), 2);
  QHelpEvent help(QEvent::ToolTip, at, Main->MainStatus.mapToGlobal(at));
  QApplication::sendEvent(&Main->MainStatus, &help);
  EXPECT_EQ(QToolTip::text().toStdString(), name);
  QToolTip::hideText();
}

}  // namespace pinwright::test

namespace pinwright::test {

// F10 opens the menu bar at its first menu, as the desktops do: a shortcut of the whole
// window, whichever control has the focus.
TEST_F(MainWindowTest, F10FocusesTheMenuBar) {
  QShortcut* f10 = nullptr;
  for (QShortcut* s : Main->findChildren<QShortcut*>())
    if (s->key() == QKeySequence(Qt::Key_F10)) f10 = s;
  ASSERT_NE(f10, nullptr);
  EXPECT_EQ(f10->context(), Qt::WindowShortcut);
  ASSERT_EQ(Main->menuBar()->activeAction(), nullptr);
  emit f10->activated();
  ASSERT_NE(Main->menuBar()->activeAction(), nullptr);
  EXPECT_EQ(Main->menuBar()->activeAction(), Main->menuBar()->actions().first());
  Main->menuBar()->setActiveAction(nullptr);
}

}  // namespace pinwright::test

namespace pinwright::test {

// A port that opens but whose control lines cannot be set (a terminal that is no serial port).
class DeadLinesPort final : public ControlLinePort {
 public:
  explicit DeadLinesPort(std::string name) : Name_(std::move(name)) {}
  bool Open() override { return Open_ = true; }
  bool IsOpen() const override { return Open_; }
  void Close() override { Open_ = false; }
  bool GetLineSettings(LineSettings& s) override { return Open_ && (s = LineSettings{}, true); }
  bool SetLineSettings(const LineSettings&) override { return Open_; }
  bool SetRTS(bool) override { return false; }
  bool SetDTR(bool) override { return false; }
  bool SetBreak(bool) override { return false; }
  bool GetModemStatus(uint32_t&) override { return false; }
  const std::string& Name() const override { return Name_; }
  PortError LastError() const override { return PortError::None; }
  std::string LastErrorText() const override { return ""; }

 private:
  std::string Name_;
  bool Open_ = false;
};

// "Chip Reset" on such a port moved nothing: the window says so in its error box instead of
// naming the chip as reset.
TEST_F(MainWindowTest, AResetWhoseLinesDoNotMoveShowsThePortError) {
  SetPortFactory([](const std::string& name) -> std::unique_ptr<ControlLinePort> {
    return std::make_unique<DeadLinesPort>(name);
  });
  Main->Bus().Close();
  Main->Bus().SetPort("/dev/pts/7");
  ASSERT_TRUE(Main->Bus().Open());
  Main->ResetAct.trigger();
  const bool shown = std::any_of(Boxes.begin(), Boxes.end(), [](const TShownBox& b) {
    return b.Text == "/dev/pts/7: the port's control lines cannot be set" && b.Icon == biError;
  });
  EXPECT_TRUE(shown);
  EXPECT_FALSE(Main->ProgEnableLed.State());
  Main->Bus().Close();
  SetPortFactory({});
}

}  // namespace pinwright::test
