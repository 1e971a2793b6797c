// The setup dialog against a bus that is never opened: layout, the bus mapping both ways,
// presets from "Interfaces.Ini", fuse choices in "Fuses.Ini", keys, and the port selector.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <fstream>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "user_folder.h"
#include "SetupUnit.h"
#include "bus/AVRProgTool.h"
#include "support/IniTools.h"
#include "support/ProgramData.h"

namespace pinwright {
namespace {

// Showing the dialog loads its controls from Bus and ProgData, and closing it with "Close" writes
// them back, so a test changes one side, triggers one step and checks the other. The two callbacks
// to the main window are recorded in lists, which shows how often they were called as well as with
// what. Most tests never open the bus; the FTDI one does.
class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    // ProgData is shared by the whole test program. It is kept here and put back in TearDown, and
    // each test starts from a freshly initialised one.
    SavedData = ProgData;
    ProgData = TData{};
    // The closing slash matters, since PathOf only appends the file name.
    ProgData.ExeDir = Dir.path().toStdString() + "/";
    ProgData.ReadOnly = true;
    // Number 9 is the AT89S5253, the device whose section the "Fuses.Ini" tests write. It is
    // chosen before the dialog is built on this bus.
    Bus.SetDevice(9);
    Dialog = std::make_unique<TSetupFRM>(Bus);
    Dialog->OnSetEditorsReadOnly = [this](bool value) { EditorsReadOnly.push_back(value); };
    Dialog->OnReportCaption = [this](const std::string& text) { Captions.push_back(text); };
  }
  void TearDown() override {
    // The dialog goes first, while ProgData still holds the values it worked with.
    Dialog.reset();
    ProgData = SavedData;
  }

  std::string PathOf(const std::string& name) const { return ProgData.ExeDir + name; }
  // The bytes go out unchanged, and the unnamed stream closes at the end of the statement, so the
  // dialog can read the file right away.
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(PathOf(name), std::ios::binary) << text;
  }
  // Returns the bytes as they are in the file, so a comparison also notices changed line ends. A
  // missing file reads as an empty string.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on but is
  // marked as failed.
  void Show() {
    Dialog->show();
    ASSERT_TRUE(Dialog->isVisible());
  }
  // sendEvent delivers before it returns, so the outcome can be checked on the next line. The
  // release is sent too, because a button pressed with Space clicks only when the key comes up.
  void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }

  QTemporaryDir Dir;
  TData SavedData;
  // Declared before the dialog, which works on it, and so destroyed after it.
  TsISPBus Bus{nullptr};
  std::unique_ptr<TSetupFRM> Dialog;
  std::vector<bool> EditorsReadOnly;
  std::vector<std::string> Captions;
};

// ---- layout -----------------------------------------------------------------------------

struct Placement {
  // The object name by which the test finds the widget. The parent is given by its object name as
  // well, and the position counts from that parent's corner.
  const char* name;
  const char* parent;
  int x, y, w, h;
  const char* caption;  // nullptr: not checked
};

TEST_F(SetupDialogTest, FormAndGroupsStandWhereTheFormPutsThem) {
  EXPECT_EQ(Dialog->windowTitle(), "Setup");
  EXPECT_EQ(Dialog->size(), QSize(357, 506));
  EXPECT_EQ(Dialog->minimumSize(), Dialog->maximumSize());  // not resizable
  EXPECT_FALSE(Dialog->isModal());

  const Placement table[] = {
      {"JvGroupBox2", "SetupFrm", 4, 1, 83, 43, " RS232 "},
      {"JvGroupBox3", "SetupFrm", 91, 1, 158, 43, " Device "},
      {"ResetDurationGb", "SetupFrm", 253, 1, 100, 43, " Reset Time (ms) "},
      {"JvGroupBox1", "SetupFrm", 4, 46, 220, 224, " RS232 Programming Functions "},
      {"JvGroupBox4", "SetupFrm", 229, 46, 125, 170, " Hardware Interfaces "},
      {"JvGroupBox5", "SetupFrm", 229, 224, 125, 48, " Clockpulse Width (uS) "},
      {"JvGroupBox6", "SetupFrm", 5, 272, 348, 49, " Settings "},
      {"LinePanel", "SetupFrm", 5, 324, 348, 74, " Lines "},
      {"JvImgBtn1", "SetupFrm", 278, 477, 75, 25, "Close"},
      {"JvImgBtn2", "SetupFrm", 199, 477, 75, 25, "Abort"},
  };
  for (const Placement& p : table) {
    SCOPED_TRACE(p.name);
    // Found by object name at any depth, so the parent has to be checked on its own. A renamed
    // object fails here even if it looks the same on screen.
    auto* w = Dialog->findChild<QWidget*>(p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), p.parent);
    EXPECT_EQ(w->geometry(), QRect(p.x, p.y, p.w, p.h));
    if (p.caption == nullptr) continue;
    // Groups carry their caption as a title and buttons as a text. A widget of neither kind is
    // checked for its place only.
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
      EXPECT_EQ(g->title(), p.caption);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->text(), p.caption);
    }
  }
  // The fuse and lock-bit groups grow to the right by what their boxes need, no more than
  // the dialog has room for.
  for (QGroupBox* g : {Dialog->FusesGb, Dialog->LockBitsGb}) {
    EXPECT_EQ(g->pos(), QPoint(8, g == Dialog->FusesGb ? 404 : 444));
    EXPECT_EQ(g->height(), 36);
    EXPECT_GE(g->width(), 121);
    // The group starts at x 8 and "Abort" at x 199, so the width may lie anywhere from 121 to 191,
    // depending on the font.
    EXPECT_LE(g->x() + g->width(), Dialog->JvImgBtn2->x());
  }
}

// Where the widgets of one container stand, listed for a failure message.
std::string Where(const QWidget& w) {
  // Gives name, class, position and size, for example "Button1 (QPushButton) at 8,20 75x25", so
  // that a failure names the two widgets in conflict.
  const QRect r = w.geometry();
  return w.objectName().toStdString() + " (" + w.metaObject()->className() + ") at " + std::to_string(r.x()) + "," +
         std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// Groups grow at run time to fit their captions in the face of the system; whatever they
// grow to, no visible control covers another of the same container, and each stands whole
// inside its container.
TEST_F(SetupDialogTest, NoControlCoversAnotherAndEachLiesInsideItsContainer) {
  // Captions from a preset file are part of the layout too, so the check runs with names loaded
  // and with one button greyed out.
  WriteFile("Interfaces.Ini", "[Button1]\nName=Pony\n[Button2]\nName=disabled\n[Button3]\nName=STK200\n");
  Show();
  QApplication::processEvents();
  // Containers still to be looked at. The walk starts with the dialog and adds each visible child,
  // so nested groups get the same check without recursion.
  std::vector<QWidget*> containers{Dialog.get()};
  int checked = 0;
  while (!containers.empty()) {
    QWidget* parent = containers.back();
    containers.pop_back();
    std::vector<QWidget*> children;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Windows of their own, such as a popup list, are placed on the screen and not in the
      // parent. Hidden children cover nothing.
      if (child->isWindow() || !child->isVisibleTo(Dialog.get())) continue;
      children.push_back(child);
      containers.push_back(child);
    }
    // The geometry of a child counts from the corner of its parent, so the parent's own area
    // starts at 0,0 here.
    const QRect inside(QPoint(0, 0), parent->size());
    for (size_t i = 0; i < children.size(); ++i) {
      EXPECT_TRUE(inside.contains(children[i]->geometry())) << Where(*children[i]) << " outside " << Where(*parent);
      // Starting after i compares each pair once and never a widget with itself: four children
      // give six pairs. Rectangles that merely touch do not intersect.
      for (size_t j = i + 1; j < children.size(); ++j) {
        ++checked;
        EXPECT_FALSE(children[i]->geometry().intersects(children[j]->geometry()))
            << Where(*children[i]) << " covers " << Where(*children[j]) << " in " << Where(*parent);
      }
    }
  }
  // Guards against an empty walk, which would otherwise pass without having compared anything.
  EXPECT_GT(checked, 0);
}

// Like Placement but without a position: these controls only have to lie whole inside the named
// parent. A null caption is not compared.
struct Control {
  const char* name;
  const char* parent;
  const char* caption;
};

TEST_F(SetupDialogTest, EveryControlSitsInItsGroupWithItsCaption) {
  const Control table[] = {
      {"ComCb", "JvGroupBox2", nullptr},
      {"DeviceCombo", "JvGroupBox3", nullptr},
      {"ResetTimeSpin", "ResetDurationGb", nullptr},
      {"ResetGb", "JvGroupBox1", " Reset Pin "},
      {"SCKGb", "JvGroupBox1", " SCK Pin "},
      {"MOSIGb", "JvGroupBox1", " MOSI Pin "},
      {"MISOGb", "JvGroupBox1", " MISO Pin "},
      {"ResetTxDcb", "ResetGb", "TxD"},     {"ResetRTScb", "ResetGb", "RTS"},   {"ResetDTRcb", "ResetGb", "DTR"},
      {"ResetInvertCb", "ResetGb", " Invert"},
      {"SCKTxDcb", "SCKGb", "TxD"},         {"SCKRTScb", "SCKGb", "RTS"},       {"SCKDTRcb", "SCKGb", "DTR"},
      {"SCKInvertCb", "SCKGb", " Invert"},
      {"MOSITxDcb", "MOSIGb", "TxD"},       {"MOSIRTScb", "MOSIGb", "RTS"},     {"MOSIDTRcb", "MOSIGb", "DTR"},
      {"MOSIInvertCb", "MOSIGb", " Invert"},
      {"MISOCTScb", "MISOGb", "CTS"},       {"MISODSRcb", "MISOGb", "DSR"},     {"MISORLSDcb", "MISOGb", "RLSD"},
      {"MISORIcb", "MISOGb", "RI"},         {"MISOInvertCb", "MISOGb", " Invert"},
      {"Button1", "JvGroupBox4", "Pony"},   {"Button2", "JvGroupBox4", "not used"},
      {"Button3", "JvGroupBox4", "not used"}, {"Button4", "JvGroupBox4", "not used"},
      {"Button5", "JvGroupBox4", "not used"},
      {"SCKTimeSpin", "JvGroupBox5", nullptr}, {"JvImgBtn6", "JvGroupBox5", "Calibrate"},
      {"IntelliWRcb", "JvGroupBox6", "Intelli WR"}, {"EditModeCb", "JvGroupBox6", "Read-Only"},
      {"FusesCb", "FusesGb", "Fuses"},
      {"Fuse1cb", "FusesGb", "1"},          {"Fuse2cb", "FusesGb", "2"},        {"Fuse3cb", "FusesGb", "3"},
      {"Fuse4cb", "FusesGb", "4"},
      {"LockBitsCb", "LockBitsGb", "Lock Bits"},
      {"LockBit1cb", "LockBitsGb", "1"},    {"LockBit2cb", "LockBitsGb", "2"},  {"LockBit3cb", "LockBitsGb", "3"},
  };
  for (const Control& c : table) {
    SCOPED_TRACE(c.name);
    auto* w = Dialog->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), c.parent);
    // Inside its parent, whole.
    EXPECT_TRUE(QRect(QPoint(0, 0), w->parentWidget()->size()).contains(w->geometry())) << w->geometry().x();
    if (c.caption == nullptr) continue;
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
      EXPECT_EQ(g->title(), c.caption);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->text(), c.caption);
    }
  }
  // Fuse 1 can be seen but not changed by the user, while its neighbour can. Its state still comes
  // from the file and counts in the mask.
  EXPECT_FALSE(Dialog->Fuse1cb->isEnabled());
  EXPECT_TRUE(Dialog->Fuse2cb->isEnabled());
  EXPECT_TRUE(Dialog->JvImgBtn1->isDefault());
}

TEST_F(SetupDialogTest, SpinBoxesAreCentredWithoutLimitsAndTooltipsReadAsGiven) {
  // With the full int range the field itself never clips a value, so whatever number was loaded
  // from the bus is shown as it is.
  for (QSpinBox* spin : {Dialog->ResetTimeSpin, Dialog->SCKTimeSpin}) {
    EXPECT_EQ(spin->minimum(), INT_MIN);
    EXPECT_EQ(spin->maximum(), INT_MAX);
    EXPECT_TRUE(spin->alignment() & Qt::AlignHCenter);
  }
  EXPECT_EQ(Dialog->SCKTimeSpin->toolTip(),
            "Clock Pulsewidth (uS)\nyou can calibrate the Pulsewidth to this value,\n"
            "but if you put 0 here it use if fast as it is.");
  EXPECT_EQ(Dialog->IntelliWRcb->toolTip(),
            "if checked every Page is tested\nand if the whole page is FF nothing is to to");
  EXPECT_EQ(Dialog->EditModeCb->toolTip(), "Hex Editor is in read-only mode");
}

TEST_F(SetupDialogTest, DeviceListHoldsTheTenDevicesInTableOrder) {
  ASSERT_EQ(Dialog->DeviceCombo->Count(), 10);
  EXPECT_EQ(Dialog->DeviceCombo->Item(0), "AT90S1200");
  EXPECT_EQ(Dialog->DeviceCombo->Item(9), "AT89S5253");
  // Fills the list a second time. If the old entries were not dropped first, the count would be
  // 20.
  Dialog->FormCreate();  // refilling leaves exactly the ten
  EXPECT_EQ(Dialog->DeviceCombo->Count(), 10);
}

// ---- bus to dialog and back ---------------------------------------------------------------

TEST_F(SetupDialogTest, ShowingReadsEveryControlFromTheBus) {
  // The port, device, times and pins set here all differ from the defaults, so a control the
  // showing forgot would still hold its old state and fail.
  Bus.SetPort("SIM");
  Bus.SetDevice(4);
  Bus.SetResetTime(250);
  Bus.SetCleverWrite(false);
  Bus.SetSCKPulse(33);
  ProgData.ReadOnly = false;
  Bus.SetResetPIN(csRTS);
  Bus.SetSCKPin(csTXD);
  Bus.SetMOSIPin(csRTS);
  Bus.SetMISOPin(csRing);
  Bus.SetResetState(csLow);
  Bus.SetSCKState(csHigh);
  Bus.SetMOSIState(csHigh);
  Bus.SetMISOState(csLow);
  Show();
  EXPECT_EQ(Dialog->ComCb->currentText(), "SIM");
  EXPECT_EQ(Dialog->ComPort.Port(), "SIM");
  // The row in the list is the device number of the bus, so no translation between the two is
  // needed.
  EXPECT_EQ(Dialog->DeviceCombo->ItemIndex(), 4);
  EXPECT_EQ(Dialog->DeviceCombo->text().toStdString(), Bus.DeviceName());
  EXPECT_EQ(Dialog->ResetTimeSpin->value(), 250);
  EXPECT_FALSE(Dialog->IntelliWRcb->isChecked());
  EXPECT_EQ(Dialog->SCKTimeSpin->value(), 33);
  EXPECT_FALSE(Dialog->EditModeCb->isChecked());
  EXPECT_TRUE(Dialog->ResetRTScb->isChecked());
  EXPECT_TRUE(Dialog->SCKTxDcb->isChecked());
  EXPECT_TRUE(Dialog->MOSIRTScb->isChecked());
  EXPECT_TRUE(Dialog->MISORIcb->isChecked());
  // A checked invert box stands for csLow and an unchecked one for csHigh, the same way for all
  // four lines.
  EXPECT_TRUE(Dialog->ResetInvertCb->isChecked());
  EXPECT_FALSE(Dialog->SCKInvertCb->isChecked());
  EXPECT_FALSE(Dialog->MOSIInvertCb->isChecked());
  EXPECT_TRUE(Dialog->MISOInvertCb->isChecked());
}

TEST_F(SetupDialogTest, VccPolarityAndUnconnectedLineLeaveTheirControlsAlone) {
  // The controls are given a known state before the showing. csVCC is neither high nor low, and
  // csnone belongs to no button, so the load has nothing to set and these states must survive it.
  Dialog->SCKInvertCb->setChecked(true);
  Dialog->MOSIInvertCb->setChecked(false);
  Dialog->ResetDTRcb->setChecked(true);
  Bus.SetSCKState(csVCC);
  Bus.SetMOSIState(csVCC);
  Bus.SetResetPIN(csnone);
  Show();
  EXPECT_TRUE(Dialog->SCKInvertCb->isChecked());
  EXPECT_FALSE(Dialog->MOSIInvertCb->isChecked());
  EXPECT_TRUE(Dialog->ResetDTRcb->isChecked());
}

TEST_F(SetupDialogTest, CloseAppliesEveryControlInOneGo) {
  Show();
  // The signal is sent by hand because the combo box gives it out only when a user picks an entry,
  // not when code changes the text.
  emit Dialog->ComCb->textActivated(QStringLiteral("SIM"));
  Dialog->ResetTimeSpin->setValue(500);
  Dialog->IntelliWRcb->setChecked(false);
  // Zero is a proper value for the pulse and has to reach the bus like any other number.
  Dialog->SCKTimeSpin->setValue(0);
  Dialog->EditModeCb->setChecked(false);
  Dialog->ResetInvertCb->setChecked(true);
  Dialog->SCKInvertCb->setChecked(false);
  Dialog->MOSIInvertCb->setChecked(false);
  Dialog->MISOInvertCb->setChecked(false);
  // The line buttons of a group exclude each other, so checking one releases the line loaded from
  // the bus.
  Dialog->ResetDTRcb->setChecked(true);
  Dialog->SCKTxDcb->setChecked(true);
  Dialog->MOSIRTScb->setChecked(true);
  Dialog->MISORLSDcb->setChecked(true);
  Dialog->JvImgBtn1->click();

  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Bus.Port(), "SIM");
  EXPECT_EQ(Bus.Device(), 9);
  EXPECT_EQ(Bus.ResetTime(), 500);
  EXPECT_FALSE(Bus.CleverWrite());
  EXPECT_EQ(Bus.SCKPulse(), 0);
  EXPECT_FALSE(ProgData.ReadOnly);
  // One entry only: the editors are told once per close, with the new state.
  EXPECT_EQ(EditorsReadOnly, std::vector<bool>{false});
  EXPECT_EQ(Bus.ResetState(), csLow);
  EXPECT_EQ(Bus.SCKState(), csHigh);
  EXPECT_EQ(Bus.MOSIState(), csHigh);
  EXPECT_EQ(Bus.MISOState(), csHigh);
  EXPECT_EQ(Bus.ResetPIN(), csDTR);
  EXPECT_EQ(Bus.SCKPin(), csTXD);
  EXPECT_EQ(Bus.MOSIPin(), csRTS);
  EXPECT_EQ(Bus.MISOPin(), csRLSD);
  // The device name is reported once, and only by a close that applies; the tests for leaving
  // without applying expect this list to stay empty.
  EXPECT_EQ(Captions, std::vector<std::string>{"AT89S5253"});
}

TEST_F(SetupDialogTest, EnterClosesWithApplyAndEscapeAbortsWithout) {
  Show();
  Dialog->ResetTimeSpin->setValue(321);
  Dialog->ResetTimeSpin->setFocus();
  // The key goes to the spin box and not to the dialog, to show that a focused field does not keep
  // Enter for itself.
  Key(Dialog->ResetTimeSpin, Qt::Key_Return);
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Bus.ResetTime(), 321);

  Show();
  Dialog->ResetTimeSpin->setValue(999);
  Key(Dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(Dialog->isVisible());
  // Still the value of the first close: Escape hid the dialog with 999 in the field and left the
  // bus alone.
  EXPECT_EQ(Bus.ResetTime(), 321);
  Show();  // the next showing reloads from the bus
  EXPECT_EQ(Dialog->ResetTimeSpin->value(), 321);
}

// Enter on a focused button presses that button; only elsewhere it means "Close".
TEST_F(SetupDialogTest, EnterOnAFocusedButtonPressesThatButtonNotClose) {
  WriteFile("Interfaces.Ini", "[Button1]\nName=Pony\nSCKPin=DTR\n");
  Show();
  Dialog->ResetTimeSpin->setValue(555);
  // "Close" is the default button, so a dialog that sent each Enter there would apply the 555. The
  // bus keeping its 100 and the empty caption list show that "Abort" was pressed.
  Key(Dialog->JvImgBtn2, Qt::Key_Return);  // "Abort"
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Bus.ResetTime(), 100);
  EXPECT_TRUE(Captions.empty());

  Show();
  Key(Dialog->Button1, Qt::Key_Enter);  // a preset: sets the controls, the dialog stays
  EXPECT_TRUE(Dialog->isVisible());
  EXPECT_TRUE(Dialog->SCKDTRcb->isChecked());
  // A preset changes only the controls; the bus keeps its old line until the dialog is closed.
  EXPECT_EQ(Bus.SCKPin(), csRTS);
  // A check box is left with Space, so Enter on it falls through to "Close", which now applies the
  // DTR chosen by the preset.
  Key(Dialog->IntelliWRcb, Qt::Key_Return);  // a check box: "Close"
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Bus.SCKPin(), csDTR);
}

TEST_F(SetupDialogTest, CloseWhileADeviceActionRunsAppliesNothing) {
  bool busy = true;
  std::vector<std::string> errors;
  // Both callbacks hold references to the locals above, so the test can end the device action
  // simply by clearing the flag.
  Dialog->OnDeviceBusy = [&busy] { return busy; };
  Dialog->OnShowError = [&errors](const std::string& text) { errors.push_back(text); };
  Show();
  emit Dialog->ComCb->textActivated(QStringLiteral("SIM"));
  Dialog->SCKTimeSpin->setValue(3);
  Dialog->SaveAndCloseActExecute();
  EXPECT_EQ(errors, std::vector<std::string>{"device busy"});
  EXPECT_TRUE(Dialog->isVisible());
  // The refusal comes before anything is written: port and pulse both keep their old values, not
  // just one of them.
  EXPECT_EQ(Bus.Port(), "COM1");
  EXPECT_EQ(Bus.SCKPulse(), 10);
  busy = false;
  // The dialog stayed open with the edits in it, so the second try applies them without entering
  // them again.
  Dialog->SaveAndCloseActExecute();
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Bus.Port(), "SIM");
  EXPECT_EQ(Bus.SCKPulse(), 3);
}

TEST_F(SetupDialogTest, TitleBarCloseDiscardsTheEdits) {
  Show();
  Dialog->SCKTimeSpin->setValue(77);
  // Closing the window by its frame counts as leaving without applying, like "Abort".
  Dialog->close();
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Bus.SCKPulse(), 10);
  EXPECT_TRUE(Captions.empty());
}

// ---- the device field -------------------------------------------------------------------

TEST_F(SetupDialogTest, DeviceFieldCannotBeChangedAndCloseWritesTheSameDeviceBack) {
  // Not the fixture's device, so that a field which jumped to another row, or back to 9, would be
  // noticed.
  Bus.SetDevice(5);
  Show();
  TDeviceField* field = Dialog->DeviceCombo;
  const QString shown = field->text();
  field->setFocus();
  // Keys that move through, open or edit an ordinary combo box. None of them may change the row or
  // the text here.
  for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End, Qt::Key_A,
                  Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_F4}) {
    Key(field, key);
  }
  const QPointF centre(field->width() / 2.0, field->height() / 2.0);
  // Press and release together make a full click in the middle of the field, which would open the
  // list of an ordinary combo box.
  QMouseEvent press(QEvent::MouseButtonPress, centre, field->mapToGlobal(centre), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, field->mapToGlobal(centre), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(field, &release);
  // An angle of -120 is one usual wheel notch downwards, which would move an ordinary combo box to
  // the next row.
  QWheelEvent wheel(centre, field->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(field, &wheel);

  EXPECT_EQ(field->ItemIndex(), 5);
  EXPECT_EQ(field->text(), shown);
  EXPECT_TRUE(field->isReadOnly());
  Dialog->SaveAndCloseActExecute();
  // The close writes the device back from the field, so an unnoticed change there would have ended
  // up on the bus.
  EXPECT_EQ(Bus.Device(), 5);
}

TEST_F(SetupDialogTest, OpeningCentresOverTheMainWindowAndShowsTheBusDevice) {
  QWidget main;
  // Lower than the dialog on purpose: 506 against about 300 pixels puts the top of the dialog
  // roughly 100 pixels above the window.
  main.setGeometry(200, 150, 486, 300);
  Bus.SetDevice(2);
  Dialog->ShowOver(&main);
  ASSERT_TRUE(Dialog->isVisible());
  // Centre over centre; the frame the window system adds once shown may shift it a little.
  const QPoint offset = Dialog->frameGeometry().center() - main.frameGeometry().center();
  EXPECT_LE(std::abs(offset.x()), 4);
  EXPECT_LE(std::abs(offset.y()), 4);
  // A dialog held to the top edge of the main window would fail here; it has to stand centred even
  // where it reaches beyond that window.
  EXPECT_LT(Dialog->frameGeometry().top(), main.frameGeometry().top());  // taller: no clamping
  EXPECT_EQ(Dialog->DeviceCombo->ItemIndex(), 2);

  // "Setup" again while the dialog is open: the field keeps the bus's device.
  Dialog->ShowOver(&main);
  EXPECT_EQ(Dialog->DeviceCombo->ItemIndex(), 2);
  Dialog->SaveAndCloseActExecute();
  EXPECT_EQ(Bus.Device(), 2);
}

// ---- presets -----------------------------------------------------------------------------

TEST_F(SetupDialogTest, WithoutInterfacesIniThePresetsKeepTheirCaptionsAndDoNothing) {
  // No "Interfaces.Ini" is written, so the captions are those built into the dialog and the
  // buttons have no lines to set.
  Show();
  EXPECT_EQ(Dialog->Button1->text(), "Pony");
  for (QPushButton* b : {Dialog->Button2, Dialog->Button3, Dialog->Button4, Dialog->Button5}) {
    EXPECT_EQ(b->text(), "not used");
    EXPECT_TRUE(b->isEnabled());
  }
  for (QPushButton* b : {Dialog->Button1, Dialog->Button2, Dialog->Button5}) b->click();
  // These are the lines and polarities loaded from the bus, untouched by the three clicks.
  EXPECT_TRUE(Dialog->ResetTxDcb->isChecked());
  EXPECT_TRUE(Dialog->SCKRTScb->isChecked());
  EXPECT_TRUE(Dialog->MOSIDTRcb->isChecked());
  EXPECT_TRUE(Dialog->MISOCTScb->isChecked());
  EXPECT_FALSE(Dialog->ResetInvertCb->isChecked());
  EXPECT_TRUE(Dialog->SCKInvertCb->isChecked());
}

TEST_F(SetupDialogTest, PresetNamesSetCaptionsAndDisabledGreysOut) {
  // The file exists here, so its names replace the built-in captions even where they are empty.
  // Only the word "disabled", in any letter case, greys a button, and the caption keeps the
  // spelling of the file.
  WriteFile("Interfaces.Ini",
            "[Button1]\nName=My Cable\n"
            "[Button2]\nName=Disabled\n"
            "[Button3]\nName=\n"
            "[Button5]\nName=DISABLED\n");
  Show();
  struct Row {
    QPushButton* button;
    const char* caption;
    bool enabled;
  };
  const Row rows[] = {{Dialog->Button1, "My Cable", true},
                      {Dialog->Button2, "Disabled", false},
                      {Dialog->Button3, "", true},
                      {Dialog->Button4, "", true},  // no section: the caption empties
                      {Dialog->Button5, "DISABLED", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caption);
    EXPECT_EQ(r.button->text(), r.caption);
    EXPECT_EQ(r.button->isEnabled(), r.enabled);
  }
}

TEST_F(SetupDialogTest, PresetWithLowerCaseLineNamesSelectsThoseLines) {
  // The line names are written in mixed case on purpose. The invert entries cover four cases: 0,
  // 1, an empty value and a missing key.
  WriteFile("Interfaces.Ini",
            "[Button2]\nName=lower\nResetPin=txd\nSCKPin=dtr\nMOSIPin=Rts\nMISOPin=rlsd\n"
            "ResetInv=0\nSCKInv=1\nMISOInv=\n");
  Show();
  Dialog->Button2->click();
  EXPECT_TRUE(Dialog->ResetTxDcb->isChecked());
  EXPECT_TRUE(Dialog->SCKDTRcb->isChecked());
  EXPECT_TRUE(Dialog->MOSIRTScb->isChecked());
  EXPECT_TRUE(Dialog->MISORLSDcb->isChecked());
  EXPECT_FALSE(Dialog->ResetInvertCb->isChecked());
  EXPECT_TRUE(Dialog->SCKInvertCb->isChecked());
  EXPECT_TRUE(Dialog->MOSIInvertCb->isChecked());  // key missing
  EXPECT_TRUE(Dialog->MISOInvertCb->isChecked());  // value empty
  // Nothing reached the bus.
  EXPECT_EQ(Bus.SCKPin(), csRTS);
  // A preset is only a proposal in the dialog; the bus still has its default lines after the
  // click.
  EXPECT_EQ(Bus.MISOPin(), csCTS);
}

TEST_F(SetupDialogTest, PresetWithUnknownLineNamesLeavesTheButtons) {
  // None of the four values names a line of its group: one is foreign, one is empty, one has a
  // space inside, and one spells out what the dialog calls RI.
  WriteFile("Interfaces.Ini",
            "[Button3]\nName=odd\nResetPin=COM\nSCKPin=\nMOSIPin=TX D\nMISOPin=RING\n"
            "ResetInv=0\nSCKInv=0\nMOSIInv=0\nMISOInv=0\n");
  Show();
  Dialog->Button3->click();
  EXPECT_TRUE(Dialog->ResetTxDcb->isChecked());
  EXPECT_TRUE(Dialog->SCKRTScb->isChecked());
  EXPECT_TRUE(Dialog->MOSIDTRcb->isChecked());
  EXPECT_TRUE(Dialog->MISOCTScb->isChecked());
  // The polarity is set apart from the line. This box was checked from the bus, and the 0 in the
  // file clears it although the line name beside it was not understood.
  EXPECT_FALSE(Dialog->SCKInvertCb->isChecked());
}

TEST_F(SetupDialogTest, AbortAfterAPresetLeavesTheBusAndTheNextShowingReloads) {
  WriteFile("Interfaces.Ini", "[Button1]\nName=Other\nResetPin=RTS\nSCKPin=TXD\nMOSIPin=RTS\nMISOPin=DSR\n");
  Show();
  Dialog->Button1->click();
  // Makes sure that the preset took hold; otherwise the unchanged bus below would prove nothing.
  ASSERT_TRUE(Dialog->MISODSRcb->isChecked());
  Dialog->JvImgBtn2->click();
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Bus.ResetPIN(), csTXD);
  EXPECT_EQ(Bus.SCKPin(), csRTS);
  EXPECT_EQ(Bus.MOSIPin(), csDTR);
  EXPECT_EQ(Bus.MISOPin(), csCTS);
  EXPECT_EQ(Bus.ResetState(), csHigh);
  EXPECT_EQ(Bus.SCKState(), csLow);
  // The dialog object is the same one, with the preset still in its buttons, so the default lines
  // seen next must have been loaded from the bus again.
  Show();
  EXPECT_TRUE(Dialog->ResetTxDcb->isChecked());
  EXPECT_TRUE(Dialog->MISOCTScb->isChecked());
  EXPECT_FALSE(Dialog->ResetInvertCb->isChecked());
}

TEST_F(SetupDialogTest, ThePresetFileShippedWithTheProgramGivesTheDefaultWiring) {
  std::ifstream shipped(std::string(PINWRIGHT_BIN_DIR) + "/Interfaces.Ini", std::ios::binary);
  // The file lies beside the built programs and not among the sources, so a run without it is
  // skipped and not failed.
  if (!shipped) GTEST_SKIP() << "no Interfaces.Ini beside the built programs";
  std::stringstream text;
  text << shipped.rdbuf();
  WriteFile("Interfaces.Ini", text.str());
  // Each pin and polarity is first moved away from its default, so that only the preset can bring
  // it back.
  Bus.SetResetPIN(csRTS);
  Bus.SetSCKPin(csDTR);
  Bus.SetMOSIPin(csTXD);
  Bus.SetMISOPin(csRing);
  Bus.SetResetState(csLow);
  Bus.SetSCKState(csHigh);
  Bus.SetMOSIState(csHigh);
  Bus.SetMISOState(csHigh);
  Show();
  EXPECT_EQ(Dialog->Button1->text(), "Pony");
  Dialog->Button1->click();
  Dialog->SaveAndCloseActExecute();
  // A new bus supplies the expected values, so the test follows the defaults of the bus without
  // repeating them.
  TsISPBus fresh(nullptr);
  EXPECT_EQ(Bus.ResetPIN(), fresh.ResetPIN());
  EXPECT_EQ(Bus.SCKPin(), fresh.SCKPin());
  EXPECT_EQ(Bus.MOSIPin(), fresh.MOSIPin());
  EXPECT_EQ(Bus.MISOPin(), fresh.MISOPin());
  EXPECT_EQ(Bus.ResetState(), fresh.ResetState());
  EXPECT_EQ(Bus.SCKState(), fresh.SCKState());
  EXPECT_EQ(Bus.MOSIState(), fresh.MOSIState());
  EXPECT_EQ(Bus.MISOState(), fresh.MISOState());
}

// ---- fuse and lock-bit choices -------------------------------------------------------------

TEST_F(SetupDialogTest, FuseValuesOtherThanZeroOrOneShowUncheckedAndKeepTheMaskBitClear) {
  WriteFile("Fuses.Ini",
            "[AT89S5253]\nFuse1=1\nFuse2=0\nFuse3=2\nLockBit1=0\nLockBit2=1\nLockBit3=x\n"
            "WriteFuses=1\nWriteLockBits=0\n");
  // Filled with ones beforehand to show that the mask is built anew: a load that only set bits
  // would leave the high ones standing.
  ProgData.FuseMask = 0xFFFF;
  Show();
  EXPECT_TRUE(Dialog->Fuse1cb->isChecked());
  EXPECT_FALSE(Dialog->Fuse2cb->isChecked());
  EXPECT_FALSE(Dialog->Fuse3cb->isChecked());
  EXPECT_TRUE(Dialog->Fuse4cb->isChecked());  // missing: 1
  // Fuse n sits in bit n-1. Fuse 1 is 1 and fuse 4 is missing, which counts as 1, giving 1 + 8 =
  // 9. The 2 under fuse 3 is a number but not 1, so its bit stays clear.
  EXPECT_EQ(ProgData.FuseMask, 0x9);
  EXPECT_FALSE(Dialog->LockBit1cb->isChecked());
  EXPECT_TRUE(Dialog->LockBit2cb->isChecked());
  EXPECT_TRUE(Dialog->LockBit3cb->isChecked());  // not a number: 1
  // Lock bit 1 is 0; the two others count as 1 and give 2 + 4 = 6.
  EXPECT_EQ(ProgData.LockBitMask, 0x6);
  EXPECT_TRUE(ProgData.WriteFuses);
  EXPECT_FALSE(ProgData.WriteLockBits);
  EXPECT_TRUE(Dialog->FusesCb->isChecked());
  EXPECT_FALSE(Dialog->LockBitsCb->isChecked());

  Dialog->Fuse2cb->setChecked(true);
  Dialog->LockBitsCb->setChecked(true);
  Dialog->SaveAndCloseActExecute();
  // Opened only after the close, so it reads what the dialog left in the file. The "?" default
  // tells a missing key from a stored value.
  TIniFile ini(PathOf("Fuses.Ini"));
  // The user did not touch this box, but it stood unchecked for a stored 2, so the file is brought
  // in line with what was shown.
  EXPECT_EQ(ini.ReadString("AT89S5253", "Fuse3", "?"), "0");
  EXPECT_EQ(ini.ReadString("AT89S5253", "Fuse2", "?"), "1");
  // Only what changed is written: a missing key and "x" already read as the 1 the boxes show.
  EXPECT_EQ(ini.ReadString("AT89S5253", "Fuse4", "?"), "?");
  EXPECT_EQ(ini.ReadString("AT89S5253", "LockBit3", "?"), "x");
  EXPECT_EQ(ini.ReadString("AT89S5253", "WriteLockBits", "?"), "1");
  // Checking fuse 2 adds bit 1 to the earlier 9, giving 0xB. The close updates ProgData as well as
  // the file.
  EXPECT_EQ(ProgData.FuseMask, 0xB);
  EXPECT_EQ(ProgData.LockBitMask, 0x6);
  EXPECT_TRUE(ProgData.WriteLockBits);
}

TEST_F(SetupDialogTest, WithAnotherDeviceCloseWritesNoFusesAndTheBoxesKeepTheirState) {
  const std::string text = "[AT89S5253]\nFuse2=0\nFuse3=0\nWriteFuses=0\n";
  WriteFile("Fuses.Ini", text);
  // Device 5 is not the AT89S5253, so the section in the file does not apply to it.
  Bus.SetDevice(5);
  // Set against the file, which has 0 for both, so a load that wrongly used that section would
  // show up as cleared boxes.
  Dialog->Fuse2cb->setChecked(true);
  Dialog->FusesCb->setChecked(true);
  ProgData.FuseMask = 0xF;
  ProgData.WriteFuses = true;
  Show();
  EXPECT_TRUE(Dialog->Fuse2cb->isChecked());
  EXPECT_FALSE(Dialog->Fuse3cb->isChecked());
  EXPECT_TRUE(Dialog->FusesCb->isChecked());
  EXPECT_EQ(ProgData.FuseMask, 0);  // the masks are cleared for every device
  EXPECT_TRUE(ProgData.WriteFuses);
  Dialog->Fuse3cb->setChecked(true);
  Dialog->SaveAndCloseActExecute();
  // Compared as a whole text: even a rewrite with the same values in another layout would fail.
  EXPECT_EQ(ReadFile("Fuses.Ini"), text);
  EXPECT_TRUE(Dialog->Fuse3cb->isChecked());
}

TEST_F(SetupDialogTest, WithoutFusesIniNothingIsCreatedAndTheMasksStay) {
  // Without a file the mask is not even cleared, unlike the case of another device above, where
  // the file exists and the mask drops to 0.
  ProgData.FuseMask = 0x5;
  Show();
  Dialog->Fuse2cb->setChecked(true);
  Dialog->SaveAndCloseActExecute();
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(PathOf("Fuses.Ini"))));
  EXPECT_EQ(ProgData.FuseMask, 0x5);
}

// An installed program: the shipped file is read, and "Close" keeps the choices in a copy in the
// user's folder, which is the one read from then on.
// Tab into a group of line buttons lands on the checked line, not the first (where a Space
// would rewire the signal); the next Tab leaves the group, and the arrows still move in it.
TEST_F(SetupDialogTest, TabIntoALineGroupLandsOnTheCheckedLine) {
  // Three of the four groups get a checked line other than the one the defaults give, so Tab
  // cannot land right merely by the order of the buttons.
  Bus.SetResetPIN(csDTR);
  Bus.SetSCKPin(csTXD);
  Bus.SetMISOPin(csRing);
  Show();
  Dialog->activateWindow();
  // Keyboard focus goes only to widgets of the active window, and a test run cannot count on the
  // window system to activate one.
  QApplication::setActiveWindow(Dialog.get());
  struct Group {
    QRadioButton* Checked;
  };
  const Group groups[] = {{Dialog->ResetDTRcb}, {Dialog->SCKTxDcb}, {Dialog->MOSIDTRcb}, {Dialog->MISORIcb}};
  for (const Group& g : groups) {
    SCOPED_TRACE(g.Checked->objectName().toStdString());
    ASSERT_TRUE(g.Checked->isChecked());
    QWidget* parent = g.Checked->parentWidget();
    // Tells whether a widget is one of the line buttons of this group. The invert box shares the
    // parent but is no radio button, so focus there counts as having left the group.
    auto inGroup = [&](QWidget* w) { return w != nullptr && w->parentWidget() == parent && qobject_cast<QRadioButton*>(w); };
    // The last widget Tab reaches before the group.
    QWidget* before = parent->findChildren<QRadioButton*>().first();
    // Walks backwards through the focus chain until it meets a widget outside the group that Tab
    // can really stop at: visible, enabled and accepting Tab.
    do {
      before = before->previousInFocusChain();
    } while (inGroup(before) || !(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() || !before->isEnabled());
    before->setFocus(Qt::TabFocusReason);
    before = QApplication::focusWidget();  // a spin box's focus is its own
    ASSERT_NE(before, nullptr);
    Key(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), g.Checked);
    // Space on the line already checked changes nothing. Had the focus landed on another line,
    // this key would have rewired the signal.
    Key(g.Checked, Qt::Key_Space);
    EXPECT_TRUE(g.Checked->isChecked());
    Key(g.Checked, Qt::Key_Tab);
    EXPECT_FALSE(inGroup(QApplication::focusWidget()));
  }
  // The arrows move the choice within the group; Tab then comes back to the new choice.
  Dialog->ResetDTRcb->setFocus(Qt::TabFocusReason);
  // Up is sent only if Left did not move the focus, so the choice moves by one step at most.
  for (int key : {Qt::Key_Left, Qt::Key_Up})
    if (QApplication::focusWidget() == Dialog->ResetDTRcb) Key(Dialog->ResetDTRcb, key);
  QRadioButton* moved = qobject_cast<QRadioButton*>(QApplication::focusWidget());
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, Dialog->ResetDTRcb);
  EXPECT_TRUE(moved->isChecked());
  // The Tab stop moves along with the choice: the new line accepts Tab and the old one gives it
  // up, so the group keeps a single entry point.
  EXPECT_TRUE(moved->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(Dialog->ResetDTRcb->focusPolicy() & Qt::TabFocus);
}

// Setup -> Close with nothing changed neither rewrites the file in use nor makes a user copy
// of a shipped one; the first change makes the copy, holding the shipped values and the change.
TEST_F(SetupDialogTest, CloseWithNothingChangedWritesNoFusesFile) {
  const std::string root = Dir.path().toStdString();
  // The layout of an installed program: the program in "bin", the shipped files in
  // "share/pinwright" beside it, and the user's own files in a folder apart.
  const std::string shipped = root + "/share/pinwright/Fuses.Ini";
  const std::string user = root + "/config/pinwright/Fuses.Ini";
  QDir().mkpath(QString::fromStdString(root + "/bin"));
  QDir().mkpath(QString::fromStdString(root + "/share/pinwright"));
  const std::string text = "[AT89S5253]\nFuse1=1\nFuse2=0\nLockBit3=1\nWriteFuses=1\n";
  std::ofstream(shipped, std::ios::binary) << text;
  ProgData.ExeDir = root + "/bin/";
  // Points the user's folder into the temporary directory for as long as this object lives, so the
  // test stays away from the real one.
  test::TUserFolderAt userFolder(root + "/config");
  // The second round shows that the first close left nothing behind that would count as a change
  // the next time.
  for (int round = 0; round < 2; ++round) {
    Show();
    Dialog->SaveAndCloseActExecute();
    EXPECT_FALSE(std::filesystem::exists(user));
  }
  std::ifstream in(shipped, std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), text);
  Show();
  Dialog->LockBitsCb->setChecked(true);
  Dialog->SaveAndCloseActExecute();
  TIniFile copy(user);
  EXPECT_EQ(copy.ReadString("AT89S5253", "WriteLockBits", "?"), "1");
  // The user never touched this value; it is in the copy because the copy starts from the shipped
  // contents and not only from the changes.
  EXPECT_EQ(copy.ReadString("AT89S5253", "Fuse2", "?"), "0");
  EXPECT_TRUE(ProgData.WriteFuses);
}

TEST_F(SetupDialogTest, InstalledTheChoicesGoIntoTheUsersCopyAndTheShippedFileStays) {
  const std::string root = Dir.path().toStdString();
  const std::string shipped = root + "/share/pinwright/Fuses.Ini";
  const std::string user = root + "/config/pinwright/Fuses.Ini";
  QDir().mkpath(QString::fromStdString(root + "/bin"));
  QDir().mkpath(QString::fromStdString(root + "/share/pinwright"));
  const std::string text = "[AT89S5253]\nFuse2=0\nWriteFuses=0\n";
  std::ofstream(shipped, std::ios::binary) << text;
  ProgData.ExeDir = root + "/bin/";
  test::TUserFolderAt userFolder(root + "/config");

  Show();
  EXPECT_FALSE(Dialog->Fuse2cb->isChecked());
  EXPECT_FALSE(Dialog->FusesCb->isChecked());
  Dialog->Fuse2cb->setChecked(true);
  Dialog->FusesCb->setChecked(true);
  Dialog->SaveAndCloseActExecute();
  std::ifstream in(shipped, std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  // The shipped file is the same for all users, so it has to stay as it was, byte for byte.
  EXPECT_EQ(kept.str(), text);
  TIniFile copy(user);
  EXPECT_EQ(copy.ReadString("AT89S5253", "Fuse2", "?"), "1");
  EXPECT_EQ(copy.ReadString("AT89S5253", "WriteFuses", "?"), "1");
  EXPECT_TRUE(ProgData.WriteFuses);

  // Changed in the hidden dialog so that it disagrees with the copy. The box is checked again
  // after the showing only if the copy is read; the shipped file has 0 here.
  Dialog->Fuse2cb->setChecked(false);
  Show();  // reloads from the user's copy
  EXPECT_TRUE(Dialog->Fuse2cb->isChecked());
}

// ---- Calibrate and the port selector --------------------------------------------------------

TEST_F(SetupDialogTest, CalibrateRunsTheMainWindowsActionWithTheFieldValueBeforeClose) {
  QAction calibrate(QStringLiteral("Calibrate"));
  std::vector<int> seen;
  // Reads the field at the moment the action fires, as the main window's action has to do: the
  // value is not on the bus yet.
  QObject::connect(&calibrate, &QAction::triggered, [&] { seen.push_back(Dialog->SCKTimeSpin->value()); });
  Dialog->BindCalibrateAction(&calibrate);
  Show();
  Dialog->SCKTimeSpin->setValue(25);
  Dialog->JvImgBtn6->click();
  EXPECT_EQ(seen, std::vector<int>{25});
  EXPECT_EQ(Bus.SCKPulse(), 10);  // the dialog itself applied nothing
  EXPECT_TRUE(Dialog->isVisible());
  // The button follows the action in both directions, so the main window can block it by disabling
  // the action alone.
  calibrate.setEnabled(false);
  EXPECT_FALSE(Dialog->JvImgBtn6->isEnabled());
  calibrate.setEnabled(true);
  EXPECT_TRUE(Dialog->JvImgBtn6->isEnabled());
}

// The simulated target behind the model of an FTDI adapter is a port like any other.
TEST_F(SetupDialogTest, TheFtdiModelIsOfferedAndReached) {
  Show();
  ASSERT_NE(Dialog->ComCb->findText("ftdi:SIM"), -1);
  emit Dialog->ComCb->textActivated(QStringLiteral("ftdi:SIM"));
  Dialog->JvImgBtn1->click();
  EXPECT_EQ(Bus.Port(), "ftdi:SIM");
  // Goes beyond the name: the port chosen in the dialog opens, and the target behind it answers
  // the programming request.
  ASSERT_TRUE(Bus.Open());
  EXPECT_TRUE(Bus.ProgEnable());
  Bus.Close();
}

TEST_F(SetupDialogTest, PortSelectorOffersSimAndAlwaysShowsTheBusPort) {
  // A name the system does not list. The selector still has to show it, otherwise a mere look into
  // the dialog followed by "Close" would change the port.
  Bus.SetPort("ttyNOSUCH7");
  Show();
  EXPECT_EQ(Dialog->ComCb->currentText(), "ttyNOSUCH7");
  EXPECT_NE(Dialog->ComCb->findText("SIM"), -1);
  emit Dialog->ComCb->textActivated(QStringLiteral("SIM"));
  // The choice reaches the dialog's own port component at once, but the bus only on "Close", so
  // the abort below can drop it.
  EXPECT_EQ(Dialog->ComPort.Port(), "SIM");
  Dialog->AbortActExecute();
  EXPECT_EQ(Bus.Port(), "ttyNOSUCH7");
  Show();
  EXPECT_EQ(Dialog->ComCb->currentText(), "ttyNOSUCH7");
  // The settings load sets the component's name; the selector follows.
  Dialog->ComPort.SetPort("COM7");
  // Set from code while the dialog is open: the field shows the new name, and "Close" then applies
  // it like a picked one.
  EXPECT_EQ(Dialog->ComCb->currentText(), "COM7");
  Dialog->SaveAndCloseActExecute();
  EXPECT_EQ(Bus.Port(), "COM7");
}

TEST_F(SetupDialogTest, PortSelectorTakesATypedNameAsGiven) {
  // A fixed list takes the place of the system's, so the typed names meet the same entries on each
  // machine.
  Dialog->ListPorts = [] { return std::vector<SerialPortInfo>{{"COM1", "/dev/ttyS0", ""}, {"SIM", "", ""}}; };
  Bus.SetPort("COM1");
  Show();
  ASSERT_TRUE(Dialog->ComCb->isEditable());
  QLineEdit* edit = Dialog->ComCb->lineEdit();
  ASSERT_NE(edit, nullptr);
  struct Case {
    const char* typed;
  };
  // Names the list does not hold, one that differs from a listed one only in letter case,
  // and one that starts like a listed one: each reaches the bus exactly as typed.
  const Case cases[] = {{"/dev/serial/by-id/usb-FTDI_TTL232R-3V3_FT9ABCDE-if00-port0"}, {"sim"}, {"COM"},
                        {"ttyUSB3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each round ends with Enter, which closes the dialog, so all but the first have to open it
    // again.
    if (!Dialog->isVisible()) Show();
    edit->selectAll();
    Key(edit, Qt::Key_Backspace);
    for (const char* ch = c.typed; *ch != 0; ++ch) {
      // Sent as text without a key code, one character at a time, so that any completion has its
      // chance after each one: "COM" could turn into "COM1", and "sim" into "SIM".
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QLatin1Char(*ch)));
      QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(Dialog->ComCb->currentText().toStdString(), c.typed);
    // Enter in the field closes the dialog the ordinary way ("Close").
    Key(edit, Qt::Key_Return);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Bus.Port(), c.typed);
  }
}

TEST_F(SetupDialogTest, PortListIsAskedForAtEveryShowingAndDropDown) {
  std::vector<SerialPortInfo> system = {{"COM1", "/dev/ttyS0", ""}, {"SIM", "", ""}};
  int asked = 0;
  // Counts the calls and returns the list as it is at that moment. The list is held by reference,
  // so a later change stands for a port plugged in or pulled out.
  Dialog->ListPorts = [&] {
    ++asked;
    return system;
  };
  auto listed = [this] {
    std::vector<std::string> names;
    for (int i = 0; i < Dialog->ComCb->count(); ++i) names.push_back(Dialog->ComCb->itemText(i).toStdString());
    return names;
  };
  // The settings load names the port while the dialog is hidden: no list is asked for yet.
  Dialog->ComPort.SetPort("COM1");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Dialog->ComCb->currentText(), "COM1");

  Bus.SetPort("COM1");
  Show();
  // The showing replaces the entries, so the name set earlier while hidden does not appear twice.
  EXPECT_EQ(listed(), (std::vector<std::string>{"COM1", "SIM"}));
  // An adapter plugged in after the dialog opened: the list dropping down offers it, and
  // what the field shows stays.
  system.insert(system.begin() + 1, {"ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART"});
  // Opening the list is what asks the system again; it is closed at once, as only the entries are
  // of interest.
  Dialog->ComCb->showPopup();
  Dialog->ComCb->hidePopup();
  EXPECT_EQ(listed(), (std::vector<std::string>{"COM1", "ttyUSB0", "SIM"}));
  EXPECT_EQ(Dialog->ComCb->currentText(), "COM1");
  // The tooltip joins the device path and the adapter's description, because the short name alone
  // says little.
  EXPECT_EQ(Dialog->ComCb->itemData(1, Qt::ToolTipRole).toString(), "/dev/ttyUSB0 (FT232R USB UART)");
  // Its lasting name tells the adapter's model.
  const std::string lasting = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  system.push_back({lasting, lasting, "FT232R USB UART, ttyUSB0"});
  Dialog->ComCb->showPopup();
  Dialog->ComCb->hidePopup();
  const int row = Dialog->ComCb->findText(QString::fromStdString(lasting));
  ASSERT_GE(row, 0);
  // Here name and path are the same, so the path is left out of the tooltip and only the
  // description remains.
  EXPECT_EQ(Dialog->ComCb->itemData(row, Qt::ToolTipRole).toString(), "FT232R USB UART, ttyUSB0");
  // Takes the entry with the lasting name out again, so that the end of the test deals with the
  // short name only.
  system.pop_back();
  Dialog->AbortActExecute();
  // Gone again by the next opening.
  system.erase(system.begin() + 1);
  Show();
  EXPECT_EQ(listed(), (std::vector<std::string>{"COM1", "SIM"}));
}

// ---- a picture for a person to look at ---------------------------------------------------------

TEST_F(SetupDialogTest, Screenshot) {
  // The files give the picture something to show: a named, a greyed and a further preset, one
  // cleared fuse, and the fuse writing switched on.
  WriteFile("Interfaces.Ini", "[Button1]\nName=Pony\n[Button2]\nName=disabled\n[Button3]\nName=STK200\n");
  WriteFile("Fuses.Ini", "[AT89S5253]\nFuse2=0\nWriteFuses=1\n");
  Bus.SetPort("SIM");
  Show();
  // Lets the pending layout and paint events run first, so that the picture shows the finished
  // dialog.
  QApplication::processEvents();
  const QString dir = QStringLiteral(PINWRIGHT_TEST_OUTPUT);
  QDir().mkpath(dir);
  // Only the saving is checked, not the look. The picture goes to the test output folder, not the
  // temporary one, so it is still there after the run.
  EXPECT_TRUE(Dialog->grab().save(dir + QStringLiteral("/setup_dialog.png")));
}

}  // namespace
}  // namespace pinwright
