#include "SetupUnit.h"

#include "KeptPort.h"
#include "Keyboard.h"
#include "Pictures.h"
#include "WindowFit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>

#include "platform/SysCalls.h"
#include "platform/ports/ControlLinePort.h"
#include "support/DataFiles.h"
#include "support/IniTools.h"
#include "support/ProgramData.h"
#include "support/StrMan.h"
#include "support/Tools.h"

namespace pinwright {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The INI files are read only when they are plain files (a device or pipe could block).
// Asked through the platform's file calls, so a name with any letters is found on every system.
bool PlainFileExists(const std::string& name) {
  struct stat st {};
  return sys::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

template <class W>
W* Place(W& widget, QWidget* parent, const char* name, int x, int y, int w, int h) {
  widget.setParent(parent);
  widget.setObjectName(QString::fromUtf8(name));
  widget.setGeometry(x, y, w, h);
  return &widget;
}

QGroupBox* MakeGroup(QGroupBox& g, QWidget* parent, const char* name, const char* title, int x, int y, int w,
                     int h) {
  g.setTitle(QString::fromUtf8(title));
  return Place(g, parent, name, x, y, w, h);
}

QRadioButton* MakeRadio(QRadioButton& b, QWidget* parent, const char* name, const char* text, int x, int y, int w) {
  b.setText(QString::fromUtf8(text));
  return Place(b, parent, name, x, y, w, 19);
}

QCheckBox* MakeCheck(QCheckBox& b, QWidget* parent, const char* name, const char* text, int x, int y, int w,
                     int h = 17) {
  b.setText(QString::fromUtf8(text));
  return Place(b, parent, name, x, y, w, h);
}

// A check box that stands on a group's title line covers the frame under it.
QCheckBox* MakeTitleCheck(QCheckBox& b, QWidget* parent, const char* name, const char* text, int x, int w) {
  MakeCheck(b, parent, name, text, x, 0, w, 15);
  b.setAutoFillBackground(true);
  return &b;
}

// The fuse and lock-bit boxes stand in a row: each as wide as box and digit need, a gap
// between one digit and the next box, the group as wide as the row (never narrower than
// it was laid out).
void LineUpInGroup(QGroupBox& group, QCheckBox* title, std::initializer_list<QCheckBox*> boxes) {
  constexpr int Gap = 6;
  title->resize(std::max(title->width(), title->sizeHint().width()), title->height());
  int x = boxes.size() > 0 ? (*boxes.begin())->x() : 0;
  for (QCheckBox* box : boxes) {
    box->setGeometry(x, box->y(), std::max(box->width(), box->sizeHint().width()), box->height());
    x += box->width() + Gap;
  }
  const int right = std::max(x - Gap, title->x() + title->width()) + 8;
  group.resize(std::max(group.width(), right), group.height());
}

QSpinBox* MakeSpin(QSpinBox& spin, QWidget* parent, const char* name, int x, int y, int w) {
  Place(spin, parent, name, x, y, w, 21);
  spin.setRange(INT_MIN, INT_MAX);  // no limits
  spin.setAlignment(Qt::AlignCenter);
  return &spin;
}

// Invert box from a polarity: csLow checks, csHigh clears, csVCC (or anything else) leaves it.
void ShowState(QCheckBox* box, TsState state) {
  if (state == csLow) {
    box->setChecked(true);
  } else if (state == csHigh) {
    box->setChecked(false);
  }
}

TsState ApplyState(const QCheckBox* box) { return box->isChecked() ? csLow : csHigh; }

void ShowOutLine(TsDataOut line, QRadioButton* txd, QRadioButton* rts, QRadioButton* dtr) {
  switch (line) {
    case csRTS: rts->setChecked(true); break;
    case csDTR: dtr->setChecked(true); break;
    case csTXD: txd->setChecked(true); break;
    default: break;  // csnone: the buttons stay as they are
  }
}

// The first checked of "TxD", "RTS", "DTR"; none checked gives nothing.
std::optional<TsDataOut> ApplyOutLine(const QRadioButton* txd, const QRadioButton* rts, const QRadioButton* dtr) {
  if (txd->isChecked()) return csTXD;
  if (rts->isChecked()) return csRTS;
  if (dtr->isChecked()) return csDTR;
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void TComPort::SetPort(const std::string& name) {
  Port_ = name;
  if (OnPortChanged) OnPortChanged(Port_);
}

// ---------------------------------------------------------------------------------------------

// The port selector asks for the ports again whenever its list drops down: an adapter
// plugged in while the dialog is open is offered too.
class TPortSelector : public QComboBox {
 public:
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

// ---------------------------------------------------------------------------------------------

TDeviceField::TDeviceField(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void TDeviceField::Clear() {
  Items_.clear();
  SetItemIndex(-1);
}

void TDeviceField::AddItem(const std::string& text) { Items_.push_back(text); }

std::string TDeviceField::Item(int index) const {
  if (index < 0 || index >= Count()) return {};
  return Items_[static_cast<size_t>(index)];
}

void TDeviceField::SetItemIndex(int index) {
  ItemIndex_ = (index >= 0 && index < Count()) ? index : -1;
  setText(Q(Item(ItemIndex_)));
}

// Tab and the dialog's Enter and Esc pass on; no key or click changes the selection.
void TDeviceField::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->ignore();
      break;
    default:
      event->accept();
      break;
  }
}

void TDeviceField::mousePressEvent(QMouseEvent* event) { event->accept(); }
void TDeviceField::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void TDeviceField::wheelEvent(QWheelEvent* event) { event->accept(); }
void TDeviceField::inputMethodEvent(QInputMethodEvent* event) { event->accept(); }
void TDeviceField::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

// ---------------------------------------------------------------------------------------------

// The form's controls, each owned here; parents come before their children, so that the
// children go first when the form goes.
struct TSetupFRM::TControls {
  QGroupBox JvGroupBox2;
  TPortSelector ComCb;
  QGroupBox JvGroupBox3;
  TDeviceField DeviceCombo{nullptr};
  QGroupBox ResetDurationGb;
  QSpinBox ResetTimeSpin;
  QGroupBox JvGroupBox1;
  QGroupBox ResetGb;
  QRadioButton ResetTxDcb, ResetRTScb, ResetDTRcb;
  QCheckBox ResetInvertCb;
  QGroupBox SCKGb;
  QRadioButton SCKTxDcb, SCKRTScb, SCKDTRcb;
  QCheckBox SCKInvertCb;
  QGroupBox MOSIGb;
  QRadioButton MOSITxDcb, MOSIRTScb, MOSIDTRcb;
  QCheckBox MOSIInvertCb;
  QGroupBox MISOGb;
  QRadioButton MISOCTScb, MISODSRcb, MISORLSDcb, MISORIcb;
  QCheckBox MISOInvertCb;
  QGroupBox JvGroupBox4;
  QPushButton Button1, Button2, Button3, Button4, Button5;
  QGroupBox JvGroupBox5;
  QSpinBox SCKTimeSpin;
  QPushButton JvImgBtn6;
  QGroupBox JvGroupBox6;
  QCheckBox IntelliWRcb, EditModeCb;
  QGroupBox FusesGb;
  QCheckBox FusesCb, Fuse1cb, Fuse2cb, Fuse3cb, Fuse4cb;
  QGroupBox LockBitsGb;
  QCheckBox LockBitsCb, LockBit1cb, LockBit2cb, LockBit3cb;
  QAction SaveAndCloseAct, AbortAct;
  QPushButton JvImgBtn1, JvImgBtn2;
};

TSetupFRM::TSetupFRM(TsISPBus& bus, QWidget* parent)
    : QDialog(parent), Bus_(bus), C_(std::make_unique<TControls>()) {
  setObjectName(QStringLiteral("SetupFrm"));
  setWindowTitle(QStringLiteral("Setup"));
  setModal(false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // The main window's face: the form was laid out for the same 8 pt dialog font.
  setFont(LayoutFont());
  BuildControls();
  setFixedSize(357, 506);
  FormCreate();
}

TSetupFRM::~TSetupFRM() = default;

std::string TSetupFRM::InterfacesIniName() { return FindDataFile(ProgData.ExeDir, "Interfaces.Ini").Path; }
std::string TSetupFRM::FusesIniName() { return FindDataFile(ProgData.ExeDir, "Fuses.Ini").Path; }

void TSetupFRM::BuildControls() {
  // " RS232 ": the port selector.
  JvGroupBox2 = MakeGroup(C_->JvGroupBox2, this, "JvGroupBox2", " RS232 ", 4, 1, 83, 43);
  ComCb = Place(C_->ComCb, JvGroupBox2, "ComCb", 6, 16, 71, 21);
  // Editable: a port the system does not list (a name under /dev/serial/by-id/, an adapter
  // plugged in later) can be typed, and is used exactly as typed: no completion, no
  // matching against the list in another letter case.
  ComCb->setEditable(true);
  ComCb->setCompleter(nullptr);
  ComCb->setInsertPolicy(QComboBox::NoInsert);
  ComCb->addItem(QStringLiteral("COM1"));
  ComPort.OnPortChanged = [this](const std::string& name) { ShowPortInSelector(name); };
  C_->ComCb.OnDropDown = [this] { ShowPortInSelector(ComCb->currentText().toStdString()); };
  connect(ComCb, &QComboBox::textActivated, this, [this](const QString& text) { ComPort.SetPort(text.toStdString()); });

  JvGroupBox3 = MakeGroup(C_->JvGroupBox3, this, "JvGroupBox3", " Device ", 91, 1, 158, 43);
  DeviceCombo = Place(C_->DeviceCombo, JvGroupBox3, "DeviceCombo", 6, 16, 146, 21);

  ResetDurationGb = MakeGroup(C_->ResetDurationGb, this, "ResetDurationGb", " Reset Time (ms) ", 253, 1, 100, 43);
  ResetTimeSpin = MakeSpin(C_->ResetTimeSpin, ResetDurationGb, "ResetTimeSpin", 6, 16, 88);

  // " RS232 Programming Functions ": one sub-group per signal, its " Invert" box on the title line.
  JvGroupBox1 = MakeGroup(C_->JvGroupBox1, this, "JvGroupBox1", " RS232 Programming Functions ", 4, 46, 220, 224);
  auto subGroup = [this](QGroupBox& group, const char* name, const char* title, int top) {
    return MakeGroup(group, JvGroupBox1, name, title, 6, top, 208, 49);
  };
  ResetGb = subGroup(C_->ResetGb, "ResetGb", " Reset Pin ", 18);
  ResetTxDcb = MakeRadio(C_->ResetTxDcb, ResetGb, "ResetTxDcb", "TxD", 12, 21, 54);
  ResetRTScb = MakeRadio(C_->ResetRTScb, ResetGb, "ResetRTScb", "RTS", 74, 21, 54);
  ResetDTRcb = MakeRadio(C_->ResetDTRcb, ResetGb, "ResetDTRcb", "DTR", 136, 21, 54);
  ResetInvertCb = MakeTitleCheck(C_->ResetInvertCb, ResetGb, "ResetInvertCb", " Invert", 132, 64);

  SCKGb = subGroup(C_->SCKGb, "SCKGb", " SCK Pin ", 69);
  SCKTxDcb = MakeRadio(C_->SCKTxDcb, SCKGb, "SCKTxDcb", "TxD", 12, 21, 54);
  SCKRTScb = MakeRadio(C_->SCKRTScb, SCKGb, "SCKRTScb", "RTS", 74, 21, 54);
  SCKDTRcb = MakeRadio(C_->SCKDTRcb, SCKGb, "SCKDTRcb", "DTR", 136, 21, 54);
  SCKInvertCb = MakeTitleCheck(C_->SCKInvertCb, SCKGb, "SCKInvertCb", " Invert", 132, 64);

  MOSIGb = subGroup(C_->MOSIGb, "MOSIGb", " MOSI Pin ", 120);
  MOSITxDcb = MakeRadio(C_->MOSITxDcb, MOSIGb, "MOSITxDcb", "TxD", 12, 21, 54);
  MOSIRTScb = MakeRadio(C_->MOSIRTScb, MOSIGb, "MOSIRTScb", "RTS", 74, 21, 54);
  MOSIDTRcb = MakeRadio(C_->MOSIDTRcb, MOSIGb, "MOSIDTRcb", "DTR", 136, 21, 54);
  MOSIInvertCb = MakeTitleCheck(C_->MOSIInvertCb, MOSIGb, "MOSIInvertCb", " Invert", 132, 64);

  MISOGb = subGroup(C_->MISOGb, "MISOGb", " MISO Pin ", 171);
  MISOCTScb = MakeRadio(C_->MISOCTScb, MISOGb, "MISOCTScb", "CTS", 12, 21, 46);
  MISODSRcb = MakeRadio(C_->MISODSRcb, MISOGb, "MISODSRcb", "DSR", 60, 21, 46);
  MISORLSDcb = MakeRadio(C_->MISORLSDcb, MISOGb, "MISORLSDcb", "RLSD", 108, 21, 52);
  MISORIcb = MakeRadio(C_->MISORIcb, MISOGb, "MISORIcb", "RI", 162, 21, 42);
  MISOInvertCb = MakeTitleCheck(C_->MISOInvertCb, MISOGb, "MISOInvertCb", " Invert", 132, 64);

  // " Hardware Interfaces ": the five preset buttons share one handler.
  JvGroupBox4 = MakeGroup(C_->JvGroupBox4, this, "JvGroupBox4", " Hardware Interfaces ", 229, 46, 125, 170);
  QPushButton* storage[] = {&C_->Button1, &C_->Button2, &C_->Button3, &C_->Button4, &C_->Button5};
  QPushButton** presets[] = {&Button1, &Button2, &Button3, &Button4, &Button5};
  for (int i = 0; i < 5; ++i) {
    const std::string name = "Button" + std::to_string(i + 1);
    QPushButton* button = Place(*storage[i], JvGroupBox4, name.c_str(), 10, 18 + i * 29, 105, 25);
    button->setText(i == 0 ? QStringLiteral("Pony") : QStringLiteral("not used"));
    connect(button, &QPushButton::clicked, this, [this, button] { Button1Click(button); });
    *presets[i] = button;
  }

  JvGroupBox5 = MakeGroup(C_->JvGroupBox5, this, "JvGroupBox5", " Clockpulse Width (uS) ", 229, 224, 125, 48);
  SCKTimeSpin = MakeSpin(C_->SCKTimeSpin, JvGroupBox5, "SCKTimeSpin", 7, 19, 46);
  SCKTimeSpin->setToolTip(QStringLiteral("Clock Pulsewidth (uS)\n"
                                         "you can calibrate the Pulsewidth to this value,\n"
                                         "but if you put 0 here it use if fast as it is."));
  JvImgBtn6 = Place(C_->JvImgBtn6, JvGroupBox5, "JvImgBtn6", 57, 17, 62, 25);
  JvImgBtn6->setText(QStringLiteral("Calibrate"));
  JvImgBtn6->setEnabled(false);  // until the main window's action is bound

  JvGroupBox6 = MakeGroup(C_->JvGroupBox6, this, "JvGroupBox6", " Settings ", 5, 272, 348, 49);
  IntelliWRcb = MakeCheck(C_->IntelliWRcb, JvGroupBox6, "IntelliWRcb", "Intelli WR", 12, 21, 100);
  IntelliWRcb->setToolTip(QStringLiteral("if checked every Page is tested\n"
                                         "and if the whole page is FF nothing is to to"));
  EditModeCb = MakeCheck(C_->EditModeCb, JvGroupBox6, "EditModeCb", "Read-Only", 130, 21, 100);
  EditModeCb->setToolTip(QStringLiteral("Hex Editor is in read-only mode"));

  // Under the settings a row of its own: the line panel and "Detect" (BuildWiringAids).
  // Two groups whose title is a check box; the boxes inside stay usable either way. They
  // grow to the right to fit their captions, beside "Abort" and "Close".
  FusesGb = MakeGroup(C_->FusesGb, this, "FusesGb", "", 8, 404, 121, 36);
  FusesCb = MakeTitleCheck(C_->FusesCb, FusesGb, "FusesCb", "Fuses", 8, 56);
  Fuse1cb = MakeCheck(C_->Fuse1cb, FusesGb, "Fuse1cb", "1", 8, 16, 28);
  Fuse1cb->setEnabled(false);  // fuse 1 is never offered
  Fuse2cb = MakeCheck(C_->Fuse2cb, FusesGb, "Fuse2cb", "2", 36, 16, 28);
  Fuse3cb = MakeCheck(C_->Fuse3cb, FusesGb, "Fuse3cb", "3", 64, 16, 28);
  Fuse4cb = MakeCheck(C_->Fuse4cb, FusesGb, "Fuse4cb", "4", 92, 16, 28);
  LineUpInGroup(*FusesGb, FusesCb, {Fuse1cb, Fuse2cb, Fuse3cb, Fuse4cb});

  LockBitsGb = MakeGroup(C_->LockBitsGb, this, "LockBitsGb", "", 8, 444, 121, 36);
  LockBitsCb = MakeTitleCheck(C_->LockBitsCb, LockBitsGb, "LockBitsCb", "Lock Bits", 8, 72);
  LockBit1cb = MakeCheck(C_->LockBit1cb, LockBitsGb, "LockBit1cb", "1", 8, 16, 28);
  LockBit2cb = MakeCheck(C_->LockBit2cb, LockBitsGb, "LockBit2cb", "2", 36, 16, 28);
  LockBit3cb = MakeCheck(C_->LockBit3cb, LockBitsGb, "LockBit3cb", "3", 64, 16, 28);
  LineUpInGroup(*LockBitsGb, LockBitsCb, {LockBit1cb, LockBit2cb, LockBit3cb});

  SaveAndCloseAct = &C_->SaveAndCloseAct;
  SaveAndCloseAct->setText(QStringLiteral("Close"));
  SaveAndCloseAct->setObjectName(QStringLiteral("SaveAndCloseAct"));
  connect(SaveAndCloseAct, &QAction::triggered, this, [this] { SaveAndCloseActExecute(); });
  AbortAct = &C_->AbortAct;
  AbortAct->setText(QStringLiteral("Abort"));
  AbortAct->setObjectName(QStringLiteral("AbortAct"));
  connect(AbortAct, &QAction::triggered, this, [this] { AbortActExecute(); });

  JvImgBtn1 = Place(C_->JvImgBtn1, this, "JvImgBtn1", 278, 477, 75, 25);
  JvImgBtn1->setText(SaveAndCloseAct->text());
  JvImgBtn1->setIcon(Picture("close"));
  // Enter: "Close", unless another button has the focus; that one is then pressed, so
  // Enter on a focused "Abort" never applies the edits.
  JvImgBtn1->setDefault(true);
  connect(JvImgBtn1, &QPushButton::clicked, SaveAndCloseAct, &QAction::trigger);
  JvImgBtn2 = Place(C_->JvImgBtn2, this, "JvImgBtn2", 199, 477, 75, 25);
  JvImgBtn2->setText(AbortAct->text());
  JvImgBtn2->setIcon(Picture("abort"));
  connect(JvImgBtn2, &QPushButton::clicked, AbortAct, &QAction::trigger);  // Esc comes through reject()
  BuildWiringAids();
}

void TSetupFRM::BindCalibrateAction(QAction* action) {
  if (CalibrateAct_ != nullptr) {
    disconnect(JvImgBtn6, nullptr, CalibrateAct_, nullptr);
    disconnect(CalibrateAct_, nullptr, this, nullptr);
  }
  CalibrateAct_ = action;
  if (action == nullptr) {
    JvImgBtn6->setEnabled(false);
    return;
  }
  auto follow = [this, action] {
    JvImgBtn6->setText(action->text());
    ShowPictureIfRoom(*JvImgBtn6, action->icon());
    JvImgBtn6->setEnabled(action->isEnabled());
    JvImgBtn6->setToolTip(action->toolTip() == action->text() ? QString() : action->toolTip());
  };
  follow();
  connect(action, &QAction::changed, this, follow);
  connect(action, &QObject::destroyed, this, [this] {
    CalibrateAct_ = nullptr;
    JvImgBtn6->setEnabled(false);
  });
  connect(JvImgBtn6, &QPushButton::clicked, action, &QAction::trigger);
}

void TSetupFRM::ShowOver(QWidget* mainWindow) {
  // Centred over the main window and kept on the screen: the port selector, the first thing
  // a new user needs, is never out of reach. The first time the dialog has no frame yet; it
  // is placed with the frame it will have, so it opens where it opens every later time.
  PlaceOverOnceFramed(*this, mainWindow);
  // The showing below puts the bus's device into the field. A dialog that is open already
  // is not shown again, so its field keeps the device it shows: "Close" must not switch
  // the device behind the user's back.
  if (!isVisible()) DeviceCombo->SetItemIndex(9);
  show();
  raise();
  activateWindow();
}

void TSetupFRM::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  TabLandsOnCheckedRadio(*this);
  if (!event->spontaneous()) FormShow();
}

void TSetupFRM::FormCreate() {
  DeviceCombo->Clear();
  std::vector<std::string> devices;
  Bus_.GetDeviceList(devices);
  for (const std::string& name : devices) DeviceCombo->AddItem(name);
}

void TSetupFRM::FormShow() {
  ShowBusSettings();
  LoadInterfaceNames();
  FuseSettings(false);
}

// Offers the ports the system has now and "SIM", and shows the given name, listed or not.
// The list is asked for only while the dialog is up: the settings load names the port
// while the dialog is still hidden, and the start-up need not wait for the system's list.
void TSetupFRM::ShowPortInSelector(const std::string& name) {
  const QSignalBlocker block(ComCb);
  ComCb->clear();
  for (const SerialPortInfo& info : isVisible() ? ListPorts() : std::vector<SerialPortInfo>{}) {
    ComCb->addItem(Q(info.Name));
    const int row = ComCb->count() - 1;
    // The device a name leads to and the adapter's model; a name that is its own device
    // path (one under /dev/serial/by-id/) tells the model alone.
    QString tip = info.Device == info.Name ? QString() : Q(info.Device);
    if (!info.Model.empty()) tip += tip.isEmpty() ? Q(info.Model) : QStringLiteral(" (") + Q(info.Model) + QStringLiteral(")");
    if (!tip.isEmpty()) ComCb->setItemData(row, tip, Qt::ToolTipRole);
  }
  ComCb->setCurrentIndex(ComCb->findText(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
  ComCb->setEditText(Q(name));
}

void TSetupFRM::ShowBusSettings() {
  ComPort.SetPort(Bus_.Port());
  DeviceCombo->SetItemIndex(Bus_.Device());
  ResetTimeSpin->setValue(static_cast<int>(Bus_.ResetTime()));
  IntelliWRcb->setChecked(Bus_.CleverWrite());
  SCKTimeSpin->setValue(static_cast<int>(Bus_.SCKPulse()));
  EditModeCb->setChecked(ProgData.ReadOnly);
  ShowState(ResetInvertCb, Bus_.ResetState());
  ShowState(SCKInvertCb, Bus_.SCKState());
  ShowState(MOSIInvertCb, Bus_.MOSIState());
  ShowState(MISOInvertCb, Bus_.MISOState());
  ShowOutLine(Bus_.ResetPIN(), ResetTxDcb, ResetRTScb, ResetDTRcb);
  ShowOutLine(Bus_.SCKPin(), SCKTxDcb, SCKRTScb, SCKDTRcb);
  ShowOutLine(Bus_.MOSIPin(), MOSITxDcb, MOSIRTScb, MOSIDTRcb);
  switch (Bus_.MISOPin()) {
    case csCTS: MISOCTScb->setChecked(true); break;
    case csDSR: MISODSRcb->setChecked(true); break;
    case csRing: MISORIcb->setChecked(true); break;
    case csRLSD: MISORLSDcb->setChecked(true); break;
    default: break;
  }
}

void TSetupFRM::LoadInterfaceNames() {
  const std::string file = InterfacesIniName();
  if (!PlainFileExists(file)) return;
  TIniFile ini(file);
  for (int i = 1; i <= 5; ++i) {
    const std::string section = "Button" + std::to_string(i);
    const std::string text = IniStrValue(ini, section, "Name", "", "", false);
    auto* button = findChild<QPushButton*>(Q(section));
    if (button == nullptr) continue;
    button->setText(Q(text));
    button->setEnabled(StringManager.LowerCase(text) != "disabled");
  }
}

// A preset only sets the controls; "Close" applies them.
void TSetupFRM::Button1Click(QPushButton* sender) {
  const std::string file = InterfacesIniName();
  if (sender == nullptr || !PlainFileExists(file)) return;
  TIniFile ini(file);
  const std::string section = sender->objectName().toStdString();
  auto read = [&](const char* key) { return IniStrValue(ini, section, key, "", "", false); };

  const std::vector<std::string> outLines = {"RTS", "DTR", "TXD"};
  struct OutRow {
    const char* key;
    QRadioButton* buttons[3];  // in the order of outLines
  };
  const OutRow outRows[] = {
      {"ResetPin", {ResetRTScb, ResetDTRcb, ResetTxDcb}},
      {"SCKPin", {SCKRTScb, SCKDTRcb, SCKTxDcb}},
      {"MOSIPin", {MOSIRTScb, MOSIDTRcb, MOSITxDcb}},
  };
  for (const OutRow& row : outRows) {
    const int index = IndexOfStr(StringManager.UpperCase(read(row.key)), outLines);
    if (index >= 0) row.buttons[index]->setChecked(true);
  }
  const std::vector<std::string> inLines = {"CTS", "DSR", "RI", "RLSD"};
  QRadioButton* inButtons[] = {MISOCTScb, MISODSRcb, MISORIcb, MISORLSDcb};
  const int index = IndexOfStr(StringManager.UpperCase(read("MISOPin")), inLines);
  if (index >= 0) inButtons[index]->setChecked(true);

  ResetInvertCb->setChecked(read("ResetInv") != "0");
  SCKInvertCb->setChecked(read("SCKInv") != "0");
  MOSIInvertCb->setChecked(read("MOSIInv") != "0");
  MISOInvertCb->setChecked(read("MISOInv") != "0");
}

void TSetupFRM::SaveAndCloseActExecute() {
  if (OnDeviceBusy && OnDeviceBusy()) {
    ShowError("device busy");
    return;
  }
  const std::string error = ApplySetup();
  QDialog::accept();
  if (!error.empty()) ShowError(error);
}

void TSetupFRM::ShowError(const std::string& text) {
  if (OnShowError) {
    OnShowError(text);
  } else {
    QMessageBox::critical(this, QApplication::applicationName(), Q(text));
  }
}

void TSetupFRM::AbortActExecute() { QDialog::reject(); }

void TSetupFRM::reject() { AbortActExecute(); }

std::string TSetupFRM::ApplySetup() {
  // The port may be the one the line panel holds.
  ReleaseWiringBus();
  Bus_.SetPort(ComCb->currentText().toStdString());
  Bus_.SetDevice(DeviceCombo->ItemIndex());
  Bus_.SetResetTime(ResetTimeSpin->value());
  Bus_.SetCleverWrite(IntelliWRcb->isChecked());
  Bus_.SetSCKPulse(SCKTimeSpin->value());
  ProgData.ReadOnly = EditModeCb->isChecked();
  if (OnSetEditorsReadOnly) OnSetEditorsReadOnly(ProgData.ReadOnly);
  Bus_.SetResetState(ApplyState(ResetInvertCb));
  Bus_.SetSCKState(ApplyState(SCKInvertCb));
  Bus_.SetMOSIState(ApplyState(MOSIInvertCb));
  Bus_.SetMISOState(ApplyState(MISOInvertCb));
  if (auto line = ApplyOutLine(ResetTxDcb, ResetRTScb, ResetDTRcb)) Bus_.SetResetPIN(*line);
  if (auto line = ApplyOutLine(SCKTxDcb, SCKRTScb, SCKDTRcb)) Bus_.SetSCKPin(*line);
  if (auto line = ApplyOutLine(MOSITxDcb, MOSIRTScb, MOSIDTRcb)) Bus_.SetMOSIPin(*line);
  // MISO: the first checked of "CTS", "DSR", "RLSD", "RI".
  if (MISOCTScb->isChecked()) {
    Bus_.SetMISOPin(csCTS);
  } else if (MISODSRcb->isChecked()) {
    Bus_.SetMISOPin(csDSR);
  } else if (MISORLSDcb->isChecked()) {
    Bus_.SetMISOPin(csRLSD);
  } else if (MISORIcb->isChecked()) {
    Bus_.SetMISOPin(csRing);
  }
  // The chosen port is the one in use: opened when it is not (the start-up port failed, a
  // mistyped name was tried first), so that the lamp and its hint describe it.
  if (!Bus_.IsOpen()) Bus_.Open();
  // The user chose this port: from now on it is the one stored at exit.
  KeptPort().reset();
  const std::string error = FuseSettings(true);
  if (OnReportCaption) OnReportCaption(Bus_.DeviceName());
  // The status bar names the port in use, not the one the program started on.
  if (OnReportPort) OnReportPort(Bus_.Port());
  return error;
}

std::string TSetupFRM::FuseSettings(bool Save) {
  const std::string file = FusesIniName();
  if (!PlainFileExists(file)) return {};
  const std::string section = Bus_.DeviceName();
  struct Row {
    const char* key;
    QCheckBox* box;
    uint16_t* mask;
    uint16_t bit;
  };
  const Row rows[] = {
      {"Fuse1", Fuse1cb, &ProgData.FuseMask, 1},        {"Fuse2", Fuse2cb, &ProgData.FuseMask, 2},
      {"Fuse3", Fuse3cb, &ProgData.FuseMask, 4},        {"Fuse4", Fuse4cb, &ProgData.FuseMask, 8},
      {"LockBit1", LockBit1cb, &ProgData.LockBitMask, 1}, {"LockBit2", LockBit2cb, &ProgData.LockBitMask, 2},
      {"LockBit3", LockBit3cb, &ProgData.LockBitMask, 4},
  };
  if (Save) {
    if (Bus_.Device() != 9) return {};
    // Every choice reaches ProgData; the file gets only the values that differ from what it
    // holds, so a Close with nothing changed writes nothing and copies nothing.
    std::vector<std::function<void(TIniFile&)>> writes;
    std::optional<TIniFile> current;
    try {
      current.emplace(file);
    } catch (const std::exception&) {
      current.reset();  // unreadable: every value is written
    }
    // The value the file holds (its default when missing), none when it cannot be read.
    auto stored = [&](const char* key, int missing) -> std::optional<int32_t> {
      if (!current) return std::nullopt;
      try {
        return IniIntValue(*current, section, key, missing, missing, false);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
    auto differsBool = [&](const char* key, bool value) {
      const auto v = stored(key, 0);
      return !v || (*v != 0) != value;
    };
    for (const Row& row : rows) {
      const bool checked = row.box->isChecked();
      *row.mask = checked ? (*row.mask | row.bit) : (*row.mask & static_cast<uint16_t>(~row.bit));
      if (stored(row.key, 1) != std::optional<int32_t>(checked ? 1 : 0))
        writes.push_back([this, &row, checked](TIniFile& f) { WriteFuseBit(f, row.key, *row.mask, checked, row.bit); });
    }
    ProgData.WriteFuses = FusesCb->isChecked();
    ProgData.WriteLockBits = LockBitsCb->isChecked();
    if (differsBool("WriteFuses", ProgData.WriteFuses))
      writes.push_back([&](TIniFile& f) { IniBoolValue(f, section, "WriteFuses", ProgData.WriteFuses, false, true); });
    if (differsBool("WriteLockBits", ProgData.WriteLockBits))
      writes.push_back([&](TIniFile& f) { IniBoolValue(f, section, "WriteLockBits", ProgData.WriteLockBits, false, true); });
    if (writes.empty()) return {};
    // The changes go where the user may write: a shipped copy is first copied to the user's folder.
    std::string error;
    const std::string target = DataFileToChange(ProgData.ExeDir, "Fuses.Ini", error).Path;
    if (target.empty()) return error;
    TIniFile ini(target);
    // The first failure is reported.
    for (const auto& write : writes) {
      try {
        write(ini);
      } catch (const std::exception& e) {
        if (error.empty()) error = e.what();
      }
    }
    return error;
  }
  ProgData.FuseMask = 0;
  ProgData.LockBitMask = 0;
  if (Bus_.Device() != 9) return {};
  try {
    TIniFile ini(file);
    for (const Row& row : rows) row.box->setChecked(ReadFuseBit(ini, row.key, *row.mask, row.bit));
    ProgData.WriteFuses = IniBoolValue(ini, section, "WriteFuses", false, false, false);
    ProgData.WriteLockBits = IniBoolValue(ini, section, "WriteLockBits", false, false, false);
    FusesCb->setChecked(ProgData.WriteFuses);
    LockBitsCb->setChecked(ProgData.WriteLockBits);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

bool TSetupFRM::ReadFuseBit(TIniFile& ini, const std::string& Key, uint16_t& Mask, uint16_t Bit) {
  switch (IniIntValue(ini, Bus_.DeviceName(), Key, 1, 1, false)) {
    case 1:
      Mask |= Bit;
      return true;
    case 0:
      Mask &= static_cast<uint16_t>(~Bit);
      return false;
    default:  // neither 0 nor 1: the mask keeps its bit, the box shows unchecked
      return false;
  }
}

void TSetupFRM::WriteFuseBit(TIniFile& ini, const std::string& Key, uint16_t& Mask, bool Checked, uint16_t Bit) {
  if (Checked) {
    Mask |= Bit;
  } else {
    Mask &= static_cast<uint16_t>(~Bit);
  }
  IniIntValue(ini, Bus_.DeviceName(), Key, Checked ? 1 : 0, 1, true);
}

}  // namespace pinwright
