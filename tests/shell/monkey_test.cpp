// A seeded random walk over what a user can do in the main window: every action the menus,
// buttons and file boxes reach, files good and bad, the setup dialog with good and wrong
// settings, boxes answered at random, Cancel and a second command in the middle of a running
// action, and a target that stops answering or drops pages. After every step the window must
// be at rest again: no box open, no progress dialog, no action running, every push button
// enabled; at the end of a walk the chip answers as it did at the start.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "SetupUnit.h"
#include "mainwindow_fixture.h"
#include "platform/sim/SimulatedTarget.h"
#include "support/ProgramData.h"

namespace pinwright::test {
namespace {

constexpr int StepsPerWalk = 150;
constexpr int MaxBoxesPerStep = 12;  // then every box gets its safe answer

// One walk: its seed, and the device the stored settings selected at start ("Close" in the
// setup dialog keeps it).
struct TWalk {
  uint32_t Seed;
  int Device;
};

void PrintTo(const TWalk& w, std::ostream* out) { *out << "seed " << w.Seed << ", device " << w.Device; }

class MonkeyWalk : public MainWindowTest, public ::testing::WithParamInterface<TWalk> {
 protected:
  void SetUp() override {
    SavedData = ProgData;
    OriginalSimFile = SharedSimulatedTarget()->FilePath();
    MainWindowTest::SetUp();
    // A fresh erased chip in this test's folder, no faults.
    ResetSharedSimulatedTarget(SimStart::Erased);
    Rng.seed(GetParam().Seed);
    // The setup dialog's presets and fuse choices come from this folder.
    ProgData.ExeDir = Dir.string() + "/";
    WriteFile("Interfaces.Ini",
              "[Button1]\nName=Pony\nResetPin=TXD\nSCKPin=RTS\nMOSIPin=DTR\nMISOPin=CTS\n"
              "ResetInv=0\nSCKInv=1\nMOSIInv=1\nMISOInv=1\n"
              "[Button2]\nName=Swapped\nResetPin=TXD\nSCKPin=DTR\nMOSIPin=RTS\nMISOPin=DSR\n"
              "ResetInv=1\nSCKInv=0\nMOSIInv=1\nMISOInv=0\n"
              "[Button3]\nName=disabled\n[Button4]\nName=disabled\n[Button5]\nName=\n");
    WriteFile("Fuses.Ini",
              "[AT89S5253]\nFuse1=1\nFuse2=0\nFuse3=1\nFuse4=1\nLockBit1=0\nLockBit2=0\nLockBit3=0\n"
              "WriteFuses=1\nWriteLockBits=1\n");
    Setup = std::make_unique<TSetupFRM>(Main->Bus(), Main.get());
    Main->SetSetupForm(Setup.get());
    MakeFiles();

    Main->OnBoxShown = [this](QMessageBox& box, const TMessageBoxRequest& req) { AnswerBox(box, req); };
    Main->OnFileDialog = [this](const TFileRequest& req) { return ChooseFile(req); };
    Main->OnAboutShown = [this](TAboutDialog& about) {
      Note("  about closed");
      about.accept();
    };
    QObject::connect(&Probe, &QTimer::timeout, [this] { ProbeTick(); });
    // The device the stored settings chose, as the settings load shows it.
    Main->Bus().SetDevice(GetParam().Device);
    Main->ReportMessage(Main->Bus().DeviceName(), rkCaption);
    Main->ShowMemorySizes();
  }

  void TearDown() override {
    Probe.stop();
    Main->SetSetupForm(nullptr);
    Setup.reset();
    MainWindowTest::TearDown();
    // Later tests find the shared chip as they left it: no faults, its own file.
    auto sim = SharedSimulatedTarget();
    sim->ResetState();
    sim->SaveIfChanged();
    sim->SetFilePath(OriginalSimFile);
    sim->Load();
    ProgData = SavedData;
  }

  // ---- randomness and the trace ------------------------------------------------------

  int Pick(int n) { return static_cast<int>(Rng() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <class T>
  const T& OneOf(const std::vector<T>& v) {
    return v[static_cast<size_t>(Pick(static_cast<int>(v.size())))];
  }

  void Note(const std::string& s) { Trace.push_back(s); }
  std::string Tail() const {
    std::ostringstream out;
    out << "seed " << GetParam().Seed << ", last steps:\n";
    const size_t from = Trace.size() > 40 ? Trace.size() - 40 : 0;
    for (size_t i = from; i < Trace.size(); ++i) out << "  " << Trace[i] << "\n";
    return out.str();
  }

  // ---- files -------------------------------------------------------------------------

  void MakeFiles() {
    auto bytes = [](int n, int mul) {
      std::string s;
      for (int i = 0; i < n; ++i) s += static_cast<char>((i * mul + 1) & 0xFF);
      return s;
    };
    LoadFiles = {
        WriteHexImage("prog.hex", 12288),
        WriteHexImage("small.hex", 300),
        WriteHexImage("data.hex", 2048),
        WriteHexImage("user.hex", 64),
        WriteFile("data.bin", bytes(2048, 5)),
        WriteFile("user.BIN", bytes(64, 3)),
        WriteFile("prog.bin", bytes(12288, 11)),
        WriteFile("big.bin", bytes(20000, 7)),  // bigger than any memory: size warning
        WriteFile("empty.bin", ""),
        // Records beyond every memory, behind a segment address: size warning.
        WriteFile("far.hex",
                  ":020000021000EC\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n"),
        WriteFile("bad_char.hex", ":10000000ZZ\n"),
        WriteFile("bad_sum.hex", ":10000000000102030405060708090A0B0C0D0E0F00\n:00000001FF\n"),
        WriteFile("no_colon.hex", "hello\n"),
        WriteFile("bad_end.hex", ":00000001FE\n"),
        WriteFile("type5.hex", ":0400000500000000F7\n:00000001FF\n"),
        WriteFile("truncated.hex", ":1000000001\n"),
        WriteFile("empty.hex", ""),
        WriteFile("garbage.hex", std::string("\x01\x02:\x00zz\xff", 7)),
        (Dir / "missing.hex").string(),
        (Dir / "out.hex").string(),  // exist once saved
        (Dir / "out.bin").string(),
        (Dir / "OUT.BIN").string(),
        std::string(),  // cancelled
        std::string(),
    };
    std::filesystem::create_directories(Dir / "folder.hex");
    LoadFiles.push_back((Dir / "folder.hex").string());
    const std::string pipe = (Dir / "pipe.hex").string();
#ifndef _WIN32
    if (mkfifo(pipe.c_str(), 0600) == 0) LoadFiles.push_back(pipe);  // Windows has no named pipes in folders
#endif
    const std::string locked = WriteFile("locked.hex", ":00000001FF\n");
#ifndef _WIN32
    chmod(locked.c_str(), 0444);  // on Windows a read-only file could not be cleared away after the test
#endif
    SaveFiles = {
        (Dir / "out.hex").string(),
        (Dir / "out.bin").string(),
        (Dir / "OUT.BIN").string(),
        (Dir / "no-such-folder" / "x.hex").string(),
        (Dir / "folder.hex").string(),
        locked,
        std::string(),
    };
  }

  std::string ChooseFile(const TFileRequest& req) {
    const std::string f = OneOf(req.Save ? SaveFiles : LoadFiles);
    Note(std::string("  ") + (req.Save ? "save " : "load ") + req.Title + ": " +
         (f.empty() ? "(cancel)" : std::filesystem::path(f).filename().string()));
    return f;
  }

  // ---- boxes -------------------------------------------------------------------------

  void AnswerBox(QMessageBox& box, const TMessageBoxRequest& req) {
    ++BoxCount;
    if (req.Icon == biError && req.Caption == AppTitle()) ++ErrorBoxCount;
    Note("  box \"" + req.Caption + "\": " + req.Text.substr(0, 60));
    const bool safe = ++BoxesThisStep > MaxBoxesPerStep;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    switch (req.Buttons) {
      case bbOk:
        if (!safe && Chance(20)) {
          box.reject();  // Esc
          return;
        }
        answer = QMessageBox::Ok;
        break;
      case bbOkCancel:
        if (!safe && Chance(15)) {
          box.reject();
          return;
        }
        answer = safe || Chance(50) ? QMessageBox::Cancel : QMessageBox::Ok;
        break;
      case bbAbortRetryIgnore: {
        if (safe) {
          answer = QMessageBox::Abort;
          break;
        }
        const int r = Pick(100);
        if (r < 10) {
          box.reject();
          return;
        }
        answer = r < 50 ? QMessageBox::Abort : r < 65 ? QMessageBox::Retry : QMessageBox::Ignore;
        break;
      }
    }
    box.done(answer);
  }

  // ---- the user's moves --------------------------------------------------------------

  // Actions a user reaches through a menu, a button or a file box; "Exit" would end the walk,
  // the two button actions are bound to nothing, "Calibrate" sits in the setup dialog.
  std::vector<QAction*> UserActions() {
    std::vector<QAction*> list;
    for (const auto& info : Main->ActionList()) {
      QAction* a = info.Action;
      if (a == &Main->ExitAct || a == &Main->DisableButtonsAct || a == &Main->EnableButtonsAct ||
          a == &Main->CalibrateAct)
        continue;
      list.push_back(a);
    }
    return list;
  }

  std::vector<QPushButton*> PushButtons() {
    TMainFRM& m = *Main;
    return {&m.ResetBtn,       &m.ProgEnableBtn, &m.EraseBtn,       &m.SignatureBtn, &m.ReadPageBtn,
            &m.WritePageBtn,   &m.Button3,       &m.ReadDPageBtn,   &m.WriteDPageBtn, &m.Button4,
            &m.ReadUserSigBtn, &m.WriteUserSigBtn, &m.Button5,     &m.Button1,       &m.Button6,
            &m.Button2,        &m.Button7,       &m.EraseProgAllBtn};
  }

  void TriggerAction() {
    const std::vector<QAction*> actions = UserActions();
    QAction* a = OneOf(actions);
    Note("action " + a->objectName().toStdString());
    a->trigger();
  }

  void ClickButton() {
    QPushButton* b = OneOf(PushButtons());
    Note("button " + b->objectName().toStdString() + (b->isEnabled() ? "" : " (disabled)") +
         (b->isVisible() ? "" : " (hidden)"));
    // A disabled or hidden button cannot be clicked.
    if (b->isEnabled() && b->isVisible()) b->click();
  }

  void UseFileBox() {
    const TMemoryKind kinds[] = {mtProgram, mtData, mtUser};
    const TMemoryKind kind = kinds[Pick(3)];
    TFileBox& box = Main->FileBoxOf(kind);
    switch (Pick(3)) {
      case 0: {
        Note("file box line " + box.objectName().toStdString());
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, box.Edit.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, box.Edit.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&box.Edit, &press);
        QApplication::sendEvent(&box.Edit, &release);
        break;
      }
      case 1:
        Note("file box button " + box.objectName().toStdString());
        box.Button.click();
        break;
      default: {
        QToolButton& clear = kind == mtData ? Main->DataMemClrBtn
                             : kind == mtUser ? Main->UserMemClrBtn
                                              : Main->ProgMemClrBtn;
        Note("clear button " + clear.objectName().toStdString());
        clear.click();
        break;
      }
    }
  }

  void TypeIntoEditor() {
    const TMemoryKind kinds[] = {mtProgram, mtData, mtUser};
    THexEditor& e = Main->EditorOf(kinds[Pick(3)]);
    Note("type into " + e.objectName().toStdString() + (e.isVisible() ? "" : " (hidden)"));
    if (!e.isVisible()) return;
    if (Chance(50)) {
      const QPointF at(THexEditor::GutterWidth + 5 + Pick(200), 20 + Pick(30));
      QMouseEvent press(QEvent::MouseButtonPress, at, e.viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(e.viewport(), &press);
    }
    const int keys[] = {Qt::Key_1, Qt::Key_A, Qt::Key_F, Qt::Key_Right, Qt::Key_Down, Qt::Key_End,
                        Qt::Key_Home, Qt::Key_PageDown, Qt::Key_X};
    const char* texts[] = {"1", "a", "F", "", "", "", "", "", "x"};
    for (int n = 1 + Pick(4); n > 0; --n) {
      const int k = Pick(9);
      QKeyEvent key(QEvent::KeyPress, keys[k], Qt::NoModifier, QString::fromLatin1(texts[k]));
      QApplication::sendEvent(&e, &key);
    }
  }

  void CheckRadio(std::initializer_list<QRadioButton*> group) {
    std::vector<QRadioButton*> v(group);
    QRadioButton* r = OneOf(v);
    Note("  setup line " + r->objectName().toStdString());
    r->click();
  }

  void EditSetup() {
    TSetupFRM& s = *Setup;
    switch (Pick(12)) {
      case 0:
      case 1: {
        const std::vector<std::string> ports = {"SIM", "SIM", "SIM", "/dev/pinwright-no-such-port", "COM7",
                                                "sim", "", "/dev/null"};
        const std::string port = OneOf(ports);
        Note("  setup port " + port);
        s.ComPort.SetPort(port);
        break;
      }
      case 2:
        CheckRadio({s.ResetTxDcb, s.ResetRTScb, s.ResetDTRcb, s.SCKTxDcb, s.SCKRTScb, s.SCKDTRcb, s.MOSITxDcb,
                    s.MOSIRTScb, s.MOSIDTRcb, s.MISOCTScb, s.MISODSRcb, s.MISORLSDcb, s.MISORIcb});
        break;
      case 3: {
        std::vector<QCheckBox*> boxes = {s.ResetInvertCb, s.SCKInvertCb, s.MOSIInvertCb, s.MISOInvertCb};
        QCheckBox* b = OneOf(boxes);
        Note("  setup toggle " + b->objectName().toStdString());
        b->click();
        break;
      }
      case 4: {
        std::vector<QPushButton*> presets = {s.Button1, s.Button1, s.Button2, s.Button3, s.Button5};
        QPushButton* b = OneOf(presets);
        Note("  setup preset " + b->objectName().toStdString() + (b->isEnabled() ? "" : " (disabled)"));
        if (b->isEnabled()) b->click();
        break;
      }
      case 5: {
        const std::vector<int> widths = {0, 1, 3, 10, -4};
        const int v = OneOf(widths);
        Note("  setup clock width " + std::to_string(v));
        s.SCKTimeSpin->setValue(v);
        break;
      }
      case 6: {
        const std::vector<int> times = {0, 1, 20, 100, -1};
        const int v = OneOf(times);
        Note("  setup reset time " + std::to_string(v));
        s.ResetTimeSpin->setValue(v);
        break;
      }
      case 7: {
        std::vector<QCheckBox*> boxes = {s.IntelliWRcb, s.EditModeCb, s.EditModeCb};
        QCheckBox* b = OneOf(boxes);
        Note("  setup toggle " + b->objectName().toStdString());
        b->click();
        break;
      }
      case 8: {
        std::vector<QCheckBox*> boxes = {s.FusesCb, s.LockBitsCb, s.Fuse2cb, s.Fuse4cb, s.LockBit1cb, s.LockBit3cb};
        QCheckBox* b = OneOf(boxes);
        Note("  setup toggle " + b->objectName().toStdString());
        b->click();
        break;
      }
      case 9:
        Note(std::string("  setup calibrate") + (s.JvImgBtn6->isEnabled() ? "" : " (disabled)"));
        if (s.JvImgBtn6->isEnabled()) s.JvImgBtn6->click();
        break;
      default:
        break;  // looked, changed nothing
    }
  }

  void EndSetup() {
    TSetupFRM& s = *Setup;
    if (!s.isVisible()) return;
    const int r = Pick(100);
    if (r < 50) {
      Note("  setup Close");
      s.JvImgBtn1->click();
    } else if (r < 70) {
      Note("  setup Abort");
      s.JvImgBtn2->click();
    } else if (r < 85) {
      Note("  setup Esc");
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&s, &esc);
    } else {
      Note("  setup left open");
    }
  }

  void UseSetup() {
    Note("setup");
    if (!Setup->isVisible() || Chance(20)) Main->CallSetupAct.trigger();
    for (int n = Pick(4); n > 0; --n) EditSetup();
    EndSetup();
  }

  void InjectFault() {
    auto sim = SharedSimulatedTarget();
    switch (Pick(7)) {
      case 0: {
        const std::vector<std::optional<SimMemory>> mems = {std::nullopt, SimMemory::Program, SimMemory::Data,
                                                            SimMemory::UserSig};
        const int n = 1 + Pick(8);
        Note("fault: " + std::to_string(n) + " page writes not taken");
        sim->SetPageWriteFault(n, OneOf(mems));
        break;
      }
      case 1: {
        const uint32_t a = static_cast<uint32_t>(Pick(2048));
        Note("fault: wrong byte at " + std::to_string(a));
        sim->AddReadFaultXor(Chance(50) ? SimMemory::Program : SimMemory::Data, a,
                             static_cast<uint8_t>(1u << Pick(8)));
        break;
      }
      case 2: {
        const bool level = Chance(50);
        Note(std::string("fault: MISO stuck ") + (level ? "high" : "low"));
        sim->SetMisoStuck(level);
        break;
      }
      case 3:
        Note("fault: MISO answers again");
        sim->SetMisoStuck(std::nullopt);
        break;
      case 4:
        Note("fault: late start");
        sim->SetLateStart(1 + Pick(2));
        break;
      case 5:
        Note("fault: slow write cycle");
        sim->SetWriteCycleNs(45'000'000);
        break;
      default:
        Note("fault: none any more");
        sim->ClearFaults();
        sim->SetWriteCycleNs(SimulatedTarget::kDefaultWriteCycleNs);
        break;
    }
  }

  // The adapter as it should be: the shared chip behaves, the setup dialog puts back "SIM"
  // with the default wiring and clock.
  void Repair() {
    Note("repair");
    auto sim = SharedSimulatedTarget();
    sim->ClearFaults();
    sim->SetWriteCycleNs(SimulatedTarget::kDefaultWriteCycleNs);
    if (!Setup->isVisible()) Main->CallSetupAct.trigger();
    Setup->Button1->click();  // "Pony"
    Setup->ComPort.SetPort("SIM");
    Setup->SCKTimeSpin->setValue(10);
    Setup->ResetTimeSpin->setValue(100);
    Setup->JvImgBtn1->click();
  }

  // ---- in the middle of a running step -----------------------------------------------

  // Armed before a step; fires once, after `Countdown` ticks of the window's event processing
  // inside the step (a page loop, a report, a box's own loop) while no box is open: a box
  // keeps the user off the window, a page loop or a report does not.
  void Arm() {
    Armed = true;
    Countdown = 1 + Pick(8);
  }

  void ProbeTick() {
    if (!Armed || !InStep || QApplication::activeModalWidget() != nullptr) return;
    if (--Countdown > 0) return;
    Armed = false;
    ++Interjections;
    const int r = Pick(100);
    if (r < 35) {
      Note(std::string(" mid-action: Cancel") + (Main->ProgressDlg.isVisible() ? "" : " (no dialog)"));
      if (Main->ProgressDlg.isVisible()) Main->ProgressDlg.CancelBtn.click();
    } else if (r < 60) {
      Note(" mid-action:");
      TriggerAction();
    } else if (r < 70) {
      Note(" mid-action:");
      ClickButton();
    } else if (r < 78) {
      Note(" mid-action:");
      UseFileBox();
    } else if (r < 88) {
      Note(" mid-action:");
      UseSetup();
    } else if (r < 94) {
      Note(" mid-action:");
      InjectFault();
    } else if (r < 97) {
      Note(" mid-action: expert mode");
      Main->SetExpertAct.trigger();
    } else {
      Note(" mid-action:");
      CloseWindow();
    }
  }

  // The close box or "Exit". Closed while an action runs, the window goes once the action has
  // ended; the walk then opens it again, as a new start of the program would.
  void CloseWindow() {
    if (Chance(50)) {
      Note("close box");
      Main->close();
    } else {
      Note("action ExitAct");
      Main->ExitAct.trigger();
    }
    ClosedDuringStep = true;
  }

  void ReopenIfClosed() {
    if (!ClosedDuringStep) return;
    ClosedDuringStep = false;
    for (int i = 0; i < 200 && Main->isVisible(); ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(Main->isVisible()) << "the window did not close\n" << Tail();
    Note("  window shown again");
    Main->show();
    QApplication::processEvents();
  }

  // ---- the checks ------------------------------------------------------------------------

  void CheckAtRest() {
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr) << Tail();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) != nullptr || qobject_cast<TAboutDialog*>(w) != nullptr) {
        ASSERT_FALSE(w->isVisible()) << w->windowTitle().toStdString() << "\n" << Tail();
      }
    }
    ASSERT_FALSE(Main->ProgressDlg.isVisible()) << Tail();
    ASSERT_FALSE(Main->Actions().Busy()) << Tail();
    ASSERT_TRUE(Main->Actions().ButtonsEnabled()) << Tail();
    for (QPushButton* b : PushButtons()) {
      ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString() << "\n" << Tail();
    }
    ASSERT_EQ(Main->ConnectLED.State(), Main->Bus().IsOpen()) << Tail();
    ASSERT_TRUE(Main->isVisible()) << Tail();
  }

  // After the walk: with the adapter put right, a reset and programming mode work, and the
  // whole program memory reads.
  void CheckStillWorks() {
    Answers.clear();
    Main->OnBoxShown = [this](QMessageBox& box, const TMessageBoxRequest& req) {
      Note("  box \"" + req.Caption + "\": " + req.Text.substr(0, 60));
      box.done(QMessageBox::Ok);
    };
    Repair();
    CheckAtRest();
    Main->ResetAct.trigger();
    EXPECT_FALSE(ProgData.ProgModeActive) << Tail();
    Main->ProgEnableAct.trigger();
    EXPECT_TRUE(ProgData.ProgModeActive) << Tail();
    EXPECT_TRUE(Main->ConnectLED.State()) << Tail();
    EXPECT_TRUE(Main->ProgEnableLed.State()) << Tail();
    // "Close" keeps the stored device; only device 9 reads its signature and memories.
    ASSERT_EQ(Main->Bus().Device(), GetParam().Device) << Tail();
    if (GetParam().Device == 9) {
      EXPECT_EQ(ProgData.SignatureText, "1E73") << Tail();
      Main->ReadMemPageAct.trigger();
      EXPECT_EQ(Main->MainStatus.PanelText(1), "192 pages ok") << Tail();
    } else {
      EXPECT_EQ(ProgData.SignatureText, "FFFFFF") << Tail();
    }
    CheckAtRest();
  }

  TData SavedData;
  std::string OriginalSimFile;
  std::unique_ptr<TSetupFRM> Setup;
  std::mt19937 Rng;
  std::vector<std::string> LoadFiles;
  std::vector<std::string> SaveFiles;
  std::vector<std::string> Trace;
  QTimer Probe;
  bool Armed = false;
  int Countdown = 0;
  int BoxesThisStep = 0;
  int BoxCount = 0;
  int ErrorBoxCount = 0;
  int Interjections = 0;
  bool ClosedDuringStep = false;
  bool InStep = false;
};

TEST_P(MonkeyWalk, WindowComesBackToRestAfterEveryStep) {
  // Fewer reads per simulated microsecond: the waits of the bus cost less, the chip's timing
  // stays the same.
  Clock.SetReadStep(10'000);
  Probe.start(0);
  for (int step = 0; step < StepsPerWalk; ++step) {
    BoxesThisStep = 0;
    std::string mark = "#";
    mark += std::to_string(step);
    Note(mark);
    const int r = Pick(100);
    InStep = true;
    if (Chance(45)) Arm();
    if (r < 40) {
      TriggerAction();
    } else if (r < 55) {
      ClickButton();
    } else if (r < 62) {
      UseFileBox();
    } else if (r < 74) {
      UseSetup();
    } else if (r < 78) {
      Note("expert mode");
      Main->SetExpertAct.trigger();
    } else if (r < 84) {
      TypeIntoEditor();
    } else if (r < 93) {
      InjectFault();
    } else if (r < 99) {
      Repair();
    } else {
      CloseWindow();
    }
    Armed = false;
    InStep = false;
    QApplication::processEvents();
    ReopenIfClosed();
    if (HasFatalFailure()) return;
    CheckAtRest();
    if (HasFatalFailure()) return;
  }
  Probe.stop();
  CheckStillWorks();
  std::printf("[ walk     ] seed %u, device %d: %d steps, %d boxes (%d error boxes), %d mid-action moves\n",
              GetParam().Seed, GetParam().Device, StepsPerWalk, BoxCount, ErrorBoxCount, Interjections);
}

// Most walks on the one device the chip is; one on a device with program pages only, where
// the memory actions give their failure values.
INSTANTIATE_TEST_SUITE_P(Monkey, MonkeyWalk,
                         ::testing::Values(TWalk{1, 9}, TWalk{7, 9}, TWalk{42, 9}, TWalk{2027, 4}));

}  // namespace
}  // namespace pinwright::test
