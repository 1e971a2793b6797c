#include "MainUnit.h"

#include "Keyboard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "bus/AVRProgTool.h"
#include "image/HexFile.h"
#include "support/IniTools.h"
#include "support/ProgramData.h"

#include "CommandLine.h"
#include "Settings.h"
#include "Pictures.h"
#include "SetupUnit.h"
#include "SignalView.h"
#include "WindowFit.h"

namespace pinwright {

namespace {

const char* const ConnectHint = " Programmer is connected ";
const char* const ProgModeHint = " Programmingmode is active ";

const char* const FileFilter = "Intel Hex-Files (*.hex);;Binary-Files (*.bin)";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The application's style, with the menu bar's separators in use.
class TSeparatedMenuBarStyle : public QProxyStyle {
 public:
  TSeparatedMenuBarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_DrawMenuBarSeparator) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// How long a tooltip stays up, for every window of the program.
constexpr int HintHidePause = 65535;

}  // namespace

// ---- TYellowField ---------------------------------------------------------------------

TYellowField::TYellowField(QWidget* parent, bool bold) : QLineEdit(parent) {
  setFrame(false);
  QPalette pal = palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(g, QPalette::Base, QColor(255, 248, 179));
    pal.setColor(g, QPalette::Text, Qt::black);
  }
  setPalette(pal);
  // One pixel smaller than the window's text: in bold, "1  Program Memory" fits the title.
  QFont f = LayoutFont();
  f.setPixelSize(10);
  f.setBold(bold);
  setFont(f);
  // Inside the border of 1, a left padding of 2.
  setTextMargins(3, 1, 1, 1);
}

void TYellowField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QPainter p(this);
  p.setPen(QColor(128, 128, 128));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- TFileBox -----------------------------------------------------------------------

TFileBox::TFileBox(QWidget* parent) : QWidget(parent), Edit(this, false), Button(this) {
  Edit.setReadOnly(true);
  Edit.setFocusPolicy(Qt::NoFocus);  // not in the tab order
  Edit.setCursor(Qt::PointingHandCursor);
  Edit.installEventFilter(this);
  Button.setFocusPolicy(Qt::NoFocus);
  Button.setIconSize(QSize(16, 16));
  resize(330, 21);
}

void TFileBox::SetAction(QAction* action) {
  Action_ = action;
  Button.setIcon(action->icon());
  Button.setToolTip(action->text());
  connect(&Button, &QToolButton::clicked, action, [action] { action->trigger(); });
  if (!HasText_) Edit.setText(action->text());
}

std::string TFileBox::Text() const { return HasText_ ? Edit.text().toStdString() : std::string(); }

void TFileBox::SetText(const std::string& text) {
  HasText_ = true;
  Edit.setText(Q(text));
  Edit.setCursorPosition(0);
}

void TFileBox::SetPath(const std::string& fileName) { Edit.setToolTip(Q(fileName)); }

void TFileBox::resizeEvent(QResizeEvent*) {
  const int b = 23;
  Edit.setGeometry(0, 0, std::max(0, width() - b), height());
  Button.setGeometry(std::max(0, width() - b), 0, b, height());
}

bool TFileBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &Edit && event->type() == QEvent::MouseButtonRelease && Action_ != nullptr &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Action_->trigger();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- TClientArea --------------------------------------------------------------------

TClientArea::TClientArea(QWidget* parent) : QWidget(parent) { setFont(LayoutFont()); }

// ---- TStatusPanels ------------------------------------------------------------------

TStatusPanels::TStatusPanels(QWidget* parent) : QWidget(parent) {}

std::string TStatusPanels::PanelText(int i) const {
  return (i >= 0 && i < PanelCount) ? Texts_[i] : std::string();
}

void TStatusPanels::SetPanelText(int i, const std::string& text) {
  if (i < 0 || i >= PanelCount) return;
  Texts_[i] = text;
  update();
}

int TStatusPanels::PanelWidth(int i) const { return (i >= 0 && i < PanelCount) ? Widths_[i] : 0; }

void TStatusPanels::SetPanelWidth(int i, int w) {
  if (i < 0 || i >= PanelCount) return;
  Widths_[i] = std::max(0, w);
  update();
}

int TStatusPanels::PanelAt(const QPoint& point) const {
  for (int i = 0; i < PanelCount; ++i)
    if (PanelRect(i).contains(point)) return i;
  return -1;
}

bool TStatusPanels::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const int i = PanelAt(help->pos());
  const QString text = i < 0 ? QString() : Q(Texts_[i]).trimmed();
  if (text.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), text, this, PanelRect(i));
  }
  return true;
}

QRect TStatusPanels::PanelRect(int i) const {
  int left = 0;
  for (int k = 0; k < i && k < PanelCount; ++k) left += Widths_[k];
  return QRect(left, 2, PanelWidth(i) - 2, height() - 2);
}

void TStatusPanels::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  for (int i = 0; i < PanelCount; ++i) {
    QRect r = PanelRect(i);
    if (r.width() <= 0) continue;
    p.setPen(palette().mid().color());
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().light().color());
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(palette().windowText().color());
    QRect t = i == 0 ? r.adjusted(1, 0, -1, 0) : r.adjusted(3, 0, -2, 0);
    QString text = Q(Texts_[i]);
    // Panel 0 ("Status") is centred, the others start at the left; texts never wrap.
    int flags = (i == 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine;
    p.drawText(t, flags, p.fontMetrics().elidedText(text, Qt::ElideRight, t.width()));
  }
}

// ---- TMainFRM -----------------------------------------------------------------------

struct TMainFRM::TImpl {
  TComponent Components{nullptr};  // owns the bus and Loader, freed with the window
  TsISPBus* Bus = nullptr;
  THexFile* Loader = nullptr;
  std::unique_ptr<TDeviceActions> Actions;
};

int ExitCodeOf(uint8_t RunResult) {
  switch (RunResult) {
    case 1: return 1;
    case 2: return 2;
    case 0:
    case 3: return 0;
    default: return 3;
  }
}

static QIcon ProgramIconUpTo(int largest) {
  QStringList files;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    if (size <= largest) files.push_back(QStringLiteral(":/icons/%1x%1/apps/pinwright.png").arg(size));
  }
  return PictureFiles(files);
}

QIcon ProgramIcon() { return ProgramIconUpTo(256); }

// A window hands every size of its icon to the window system as it is created; the large
// ones (a quarter of a megabyte at 256) would hold up its first showing, and the desktop
// takes those from the installed icons of the desktop entry. One icon serves the application
// and every window, so that each size is decoded once; it is let go with the application,
// before the pixmaps' platform is gone.
QIcon WindowIcon() {
  static QIcon icon;
  if (icon.isNull()) {
    icon = ProgramIconUpTo(64);
    qAddPostRoutine([] { icon = QIcon(); });
  }
  return icon;
}

QIcon TMainFRM::ImageIcon(int ImageIndex) {
  // The program's own pictures, built into it: the window looks the same on every desktop,
  // and no icon theme is searched at start-up. Made once each, and let go with the
  // application, before the pixmaps' platform is gone.
  static std::map<int, QIcon> made;
  static bool cleanup = [] {
    qAddPostRoutine([] { made.clear(); });
    return true;
  }();
  (void)cleanup;
  auto it = made.find(ImageIndex);
  if (it != made.end()) return it->second;
  const char* name = nullptr;
  switch (ImageIndex) {
    case 2: name = "about"; break;
    case 18: name = "expert"; break;
    case 27: name = "load"; break;          // load a file
    case 28: name = "clear"; break;         // clear a pane
    case 29: name = "save"; break;          // save a file
    case 30: name = "exit"; break;
    case 32: name = "setup"; break;
    case 33: name = "read"; break;          // read from the chip
    case 34: name = "write"; break;         // write to the chip
    case 35: name = "verify"; break;
    case 36: name = "reset"; break;         // chip reset
    case 37: name = "erase"; break;         // chip erase
    case 38: name = "calibrate"; break;
    case 39: name = "chip"; break;          // program memory
    case 40: name = "program-all"; break;   // erase and program all
    default: break;
  }
  return made[ImageIndex] = name != nullptr ? Picture(name) : QIcon();
}

TMainFRM::TMainFRM(QWidget* parent)
    : QMainWindow(parent),
      Client_(this),
      AVRMemHead(&Client_, true),
      AVRDataHead(&Client_, true),
      AVRUserHead(&Client_, true),
      AtmelMemSel(&Client_),
      AtmelDataSel(&Client_),
      AtmelUserSel(&Client_),
      ProgMemClrBtn(&Client_),
      DataMemClrBtn(&Client_),
      UserMemClrBtn(&Client_),
      AtmelPrgEdit(&Client_),
      AtmelEEpromEdit(&Client_),
      UserSigByteEd(&Client_),
      GlobalGb(QStringLiteral(" Chip "), &Client_),
      ProgramGb(QStringLiteral(" Program "), &Client_),
      DataGb(QStringLiteral(" Data "), &Client_),
      UserGb(QStringLiteral(" User "), &Client_),
      FusesGb(QStringLiteral(" Fuses "), &Client_),
      EraseProgAllBtn(&Client_),
      MainStatus(&Client_),
      Progress(&MainStatus),
      ConnectLED(QColor(0, 255, 0), &MainStatus),
      ProgEnableLed(QColor(0, 96, 255), &MainStatus),
      ProgressDlg(this),
      Impl_(std::make_unique<TImpl>()) {
  setObjectName(QStringLiteral("MainFrm"));
  // Paths in the system's own spelling (backslashes on Windows), as shown, stored and passed on.
  ProgramFile = QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString();
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) Arguments.push_back(args[i].toStdString());
  BuildActions();
  BuildMenus();
  BuildControls();
  FormCreate();
}

TMainFRM::~TMainFRM() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
  if (!Destroyed_) FormDestroy();
}

TsISPBus& TMainFRM::Bus() { return *Impl_->Bus; }
TData& TMainFRM::Data() { return ProgData; }
TDeviceActions& TMainFRM::Actions() { return *Impl_->Actions; }
THexFile& TMainFRM::Loader() { return *Impl_->Loader; }

void TMainFRM::SetSetupForm(TSetupFRM* setup) {
  Setup_ = setup;  // a guarded pointer: it turns null when the dialog goes first
  OnCalibrateSCKTime = nullptr;
  if (setup == nullptr) return;
  setup->OnSetEditorsReadOnly = [this](bool v) { SetEditorsReadOnly(v); };
  setup->OnReportCaption = [this](const std::string& name) { ReportMessage(name, rkCaption); };
  setup->OnReportPort = [this](const std::string& port) {
    ReportMessage(port, rkPort);
    UpdateConnectHint();
  };
  // The dialog's errors go through the window's own box, and it applies nothing mid-transfer.
  setup->OnShowError = [this](const std::string& text) { ShowErrorBox(text); };
  setup->OnDeviceBusy = [this] { return Actions().Busy(); };
  setup->BindCalibrateAction(&CalibrateAct);
  OnCalibrateSCKTime = [this]() -> int {
    if (Setup_ == nullptr || Setup_->SCKTimeSpin == nullptr) return Bus().SCKPulse();
    return Setup_->SCKTimeSpin->value();
  };
}

TSetupFRM* TMainFRM::Setup() const { return Setup_.data(); }

int TMainFRM::ClientHeight() const { return Client_.height(); }

// ---- building the window ------------------------------------------------------------

void TMainFRM::BuildActions() {
  auto def = [this](QAction& a, const char* name, const char* caption, const char* category,
                    int image, void (TMainFRM::*handler)()) {
    a.setParent(this);
    a.setObjectName(QString::fromLatin1(name));
    a.setText(QString::fromLatin1(caption));
    if (image >= 0) a.setIcon(ImageIcon(image));
    a.setIconVisibleInMenu(true);
    ActionList_.push_back({&a, name, category, image});
    if (handler != nullptr) {
      connect(&a, &QAction::triggered, this, [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
    } else {
      a.setEnabled(false);  // an action without a handler cannot be chosen
    }
  };
  // QAction shows "&&" as one "&", as the captions expect.
  def(ReadMemPageAct, "ReadMemPageAct", "Read", "Device", 33, &TMainFRM::ReadMemPageActExecute);
  def(WriteMemPageAct, "WriteMemPageAct", "Write", "Device", 34, &TMainFRM::WriteMemPageActExecute);
  def(ReadDataPageAct, "ReadDataPageAct", "Read", "Device", 33, &TMainFRM::ReadDataPageActExecute);
  def(WriteDataPageAct, "WriteDataPageAct", "Write", "Device", 34, &TMainFRM::WriteDataPageActExecute);
  def(ReadUserPageAct, "ReadUserPageAct", "Read", "Device", 33, &TMainFRM::ReadUserPageActExecute);
  def(WriteUserPageAct, "WriteUserPageAct", "Write", "Device", 34, &TMainFRM::WriteUserPageActExecute);
  def(ProgEnableAct, "ProgEnableAct", "ProgMode", "Device", -1, &TMainFRM::ProgEnableActExecute);
  def(ResetAct, "ResetAct", "Chip Reset", "Device", 36, &TMainFRM::ResetActExecute);
  def(EraseAct, "EraseAct", "Chip Erase", "Device", 37, &TMainFRM::EraseActExecute);
  def(CalibrateAct, "CalibrateAct", "Calibrate", "Device", 38, &TMainFRM::CalibrateActExecute);
  def(ReadSignatureAct, "ReadSignatureAct", "Read Sig", "Device", 33, &TMainFRM::ReadSignatureActExecute);
  def(ReadUserFusesAct, "ReadUserFusesAct", "Read Fuses", "Device", 33, &TMainFRM::ReadUserFusesActExecute);
  def(WriteUserFusesAct, "WriteUserFusesAct", "Write Fuses", "Device", 34, &TMainFRM::WriteUserFusesActExecute);
  def(ReadLockBitsAct, "ReadLockBitsAct", "Read LockBits", "Device", 33, &TMainFRM::ReadLockBitsActExecute);
  def(WriteLockBitsAct, "WriteLockBitsAct", "Write LockBits", "Device", 34, &TMainFRM::WriteLockBitsActExecute);
  def(VerifyProgMemAct, "VerifyProgMemAct", "Verify", "Device", 35, &TMainFRM::VerifyProgMemActExecute);
  def(VerifyDataMemAct, "VerifyDataMemAct", "Verify", "Device", 35, &TMainFRM::VerifyDataMemActExecute);
  def(VerifyUserMemAct, "VerifyUserMemAct", "Verify", "Device", 35, &TMainFRM::VerifyUserMemActExecute);
  def(ProgAllAct, "ProgAllAct", "Erase && Program All", "Device", 40, &TMainFRM::ProgAllActExecute);
  def(LoadProgMemAct, "LoadProgMemAct", "Load Program Memory", "Files", 27, &TMainFRM::LoadProgMemActExecute);
  def(LoadDataMemAct, "LoadDataMemAct", "Load Data Memory", "Files", 27, &TMainFRM::LoadDataMemActExecute);
  def(LoadUserMemAct, "LoadUserMemAct", "Load User Signature", "Files", 27, &TMainFRM::LoadUserMemActExecute);
  def(ClearProgMemFileAct, "ClearProgMemFileAct", "", "Files", 28, &TMainFRM::ClearProgMemFileActExecute);
  def(ClearDataMemFileAct, "ClearDataMemFileAct", "", "Files", 28, &TMainFRM::ClearDataMemFileActExecute);
  def(ClearUserMemFileAct, "ClearUserMemFileAct", "", "Files", 28, &TMainFRM::ClearUserMemFileActExecute);
  def(SaveProgMemAct, "SaveProgMemAct", "Save Program Memory", "Files", 29, &TMainFRM::SaveProgMemActExecute);
  def(SaveDataMemAct, "SaveDataMemAct", "Save Data Memory", "Files", 29, &TMainFRM::SaveDataMemActExecute);
  def(SaveUserSigAct, "SaveUserSigAct", "Save User Signature", "Files", 29, &TMainFRM::SaveUserSigActExecute);
  def(ExitAct, "ExitAct", "Exit", "", 30, &TMainFRM::ExitActExecute);
  def(CallSetupAct, "CallSetupAct", "Setup", "", 32, &TMainFRM::CallSetupActExecute);
  def(SetExpertAct, "SetExpertAct", "ExpertMode", "", 18, nullptr);
  def(AboutAct, "AboutAct", "About", "", 2, &TMainFRM::AboutActExecute);
  def(ClearRegistryAct, "ClearRegistryAct", "Clear Registry", "", -1, nullptr);
  def(DisableButtonsAct, "DisableButtonsAct", "", "", -1, &TMainFRM::DisableButtonsActExecute);
  def(EnableButtonsAct, "EnableButtonsAct", "EnableButtonsAct", "", -1, &TMainFRM::EnableButtonsActExecute);

  // A checkable action flips its own mark before it fires; the handler does the flip.
  SetExpertAct.setEnabled(true);
  SetExpertAct.setCheckable(true);
  connect(&SetExpertAct, &QAction::triggered, this, [this] {
    SetExpertAct.setChecked(!SetExpertAct.isChecked());
    RunGuarded([this] { SetExpertActExecute(); });
  });
}

void TMainFRM::BuildMenus() {
  QMenuBar* bar = menuBar();
  FilesMenu = bar->addMenu(QStringLiteral("Files"));
  FilesMenu->addAction(&LoadProgMemAct);
  FilesMenu->addAction(&LoadDataMemAct);
  FilesMenu->addAction(&LoadUserMemAct);
  FilesMenu->addSeparator();
  FilesMenu->addAction(&SaveProgMemAct);
  FilesMenu->addAction(&SaveDataMemAct);
  FilesMenu->addAction(&SaveUserSigAct);
  FilesMenu->addSeparator();
  FilesMenu->addAction(&ExitAct);

  FunctionsMenu = bar->addMenu(QStringLiteral("Functions"));
  FunctionsMenu->setSeparatorsCollapsible(false);  // it ends with a separator
  FunctionsMenu->addAction(&ResetAct);
  FunctionsMenu->addAction(&ProgEnableAct);
  FunctionsMenu->addSeparator();
  ProgramMemoryMenu = FunctionsMenu->addMenu(ImageIcon(39), QStringLiteral("Program Memory"));
  ProgramMemoryMenu->addAction(&ReadMemPageAct);
  ProgramMemoryMenu->addAction(&WriteMemPageAct);
  ProgramMemoryMenu->addAction(&VerifyProgMemAct);
  DataMemoryMenu = FunctionsMenu->addMenu(QStringLiteral("Data Memory"));
  DataMemoryMenu->addAction(&ReadDataPageAct);
  DataMemoryMenu->addAction(&WriteDataPageAct);
  DataMemoryMenu->addAction(&VerifyDataMemAct);
  UserSignatureMenu = FunctionsMenu->addMenu(QStringLiteral("User Signature"));
  UserSignatureMenu->addAction(&ReadSignatureAct);
  UserSignatureMenu->addAction(&WriteUserPageAct);
  UserSignatureMenu->addAction(&VerifyUserMemAct);
  FunctionsMenu->addSeparator();
  // Expert mode: the signals of the last device action.
  SignalViewAct.setText(QStringLiteral("Signals"));
  SignalViewAct.setObjectName(QStringLiteral("SignalViewAct"));
  SignalViewAct.setVisible(false);
  connect(&SignalViewAct, &QAction::triggered, this, [this] { ShowSignalView(); });
  FunctionsMenu->addAction(&SignalViewAct);

  ConfigMenu = bar->addMenu(QStringLiteral("Config"));
  ConfigMenu->addAction(&CallSetupAct);
  ConfigMenu->addAction(&SetExpertAct);

  HelpMenu = bar->addMenu(QStringLiteral("Help"));
  HelpMenu->addAction(&AboutAct);
  HelpMenu->addSeparator();
  HelpMenu->addAction(&ClearRegistryAct);
}

void TMainFRM::BindButton(QPushButton& button, QAction& action, QWidget& group, int top) {
  button.setParent(&group);
  button.setGeometry(5, top, 83, 21);
  button.setText(action.text());
  button.setIconSize(QSize(16, 16));
  button.setAutoDefault(false);
  ShowPictureIfRoom(button, action.icon());
  connect(&button, &QPushButton::clicked, &action, [&action] { action.trigger(); });
  PushButtons_.push_back(&button);
}

void TMainFRM::BuildControls() {
  setCentralWidget(&Client_);
  setWindowIcon(WindowIcon());
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
  setFont(LayoutFont());
  ProgressDlg.setFont(LayoutFont());

  struct Row {
    QLineEdit& Head;
    const char* HeadName;
    const char* Text;
    TFileBox& Sel;
    const char* SelName;
    QAction& Load;
    QToolButton& Clr;
    const char* ClrName;
    QAction& Clear;
    THexEditor& Edit;
    const char* EditName;
    TBufferPane& Pane;
  };
  Row rows[] = {
      {AVRMemHead, "AVRMemHead", "1  Program Memory", AtmelMemSel, "AtmelMemSel", LoadProgMemAct,
       ProgMemClrBtn, "ProgMemClrBtn", ClearProgMemFileAct, AtmelPrgEdit, "AtmelPrgEdit", ProgPane},
      {AVRDataHead, "AVRDataHead", "2  Data Memory", AtmelDataSel, "AtmelDataSel", LoadDataMemAct,
       DataMemClrBtn, "DataMemClrBtn", ClearDataMemFileAct, AtmelEEpromEdit, "AtmelEEpromEdit", DataPane},
      {AVRUserHead, "AVRUserHead", "3  User Signature", AtmelUserSel, "AtmelUserSel", LoadUserMemAct,
       UserMemClrBtn, "UserMemClrBtn", ClearUserMemFileAct, UserSigByteEd, "UserSigByteEd", UserPane},
  };
  int top = 0;
  for (Row& r : rows) {
    r.Head.setObjectName(QString::fromLatin1(r.HeadName));
    r.Head.setText(QString::fromLatin1(r.Text));
    r.Head.setReadOnly(true);
    r.Head.setEnabled(false);
    r.Head.setGeometry(3, top, 115, 21);
    r.Sel.setObjectName(QString::fromLatin1(r.SelName));
    r.Sel.setGeometry(118, top, 330, 21);
    r.Sel.SetAction(&r.Load);
    r.Clr.setObjectName(QString::fromLatin1(r.ClrName));
    r.Clr.setGeometry(448, top, 21, 21);
    r.Clr.setIcon(r.Clear.icon());
    r.Clr.setIconSize(QSize(16, 16));
    r.Clr.setFocusPolicy(Qt::NoFocus);
    r.Clr.setToolTip(QStringLiteral("Clear"));
    connect(&r.Clr, &QToolButton::clicked, &r.Clear, [a = &r.Clear] { a->trigger(); });
    r.Edit.setObjectName(QString::fromLatin1(r.EditName));
    r.Edit.setGeometry(3, top + 21, 482, 0);
    r.Pane.SetFillByte(0xFF);
    r.Pane.SetReadOnlyView(true);
    r.Edit.SetPane(&r.Pane);
    top += 21;
  }
  AtmelPrgEdit.resize(482, 178);
  AtmelEEpromEdit.resize(482, 57);
  UserSigByteEd.resize(482, 57);

  struct Group {
    QGroupBox& Box;
    const char* Name;
    int Left;
    int Height;
  };
  Group groups[] = {{GlobalGb, "GlobalGb", 5, 120},
                    {ProgramGb, "ProgramGb", 101, 95},
                    {DataGb, "DataGb", 197, 95},
                    {UserGb, "UserGb", 293, 95},
                    {FusesGb, "FusesGb", 389, 120}};
  for (Group& g : groups) {
    g.Box.setObjectName(QString::fromLatin1(g.Name));
    g.Box.setGeometry(g.Left, 360, 93, g.Height);
  }
  struct Btn {
    QPushButton& Button;
    const char* Name;
    QAction& Action;
    QGroupBox& Box;
    int Index;
  };
  Btn buttons[] = {
      {ResetBtn, "ResetBtn", ResetAct, GlobalGb, 0},
      {ProgEnableBtn, "ProgEnableBtn", ProgEnableAct, GlobalGb, 1},
      {EraseBtn, "EraseBtn", EraseAct, GlobalGb, 2},
      {SignatureBtn, "SignatureBtn", ReadSignatureAct, GlobalGb, 3},
      {ReadPageBtn, "ReadPageBtn", ReadMemPageAct, ProgramGb, 0},
      {WritePageBtn, "WritePageBtn", WriteMemPageAct, ProgramGb, 1},
      {Button3, "Button3", VerifyProgMemAct, ProgramGb, 2},
      {ReadDPageBtn, "ReadDPageBtn", ReadDataPageAct, DataGb, 0},
      {WriteDPageBtn, "WriteDPageBtn", WriteDataPageAct, DataGb, 1},
      {Button4, "Button4", VerifyDataMemAct, DataGb, 2},
      {ReadUserSigBtn, "ReadUserSigBtn", ReadUserPageAct, UserGb, 0},
      {WriteUserSigBtn, "WriteUserSigBtn", WriteUserPageAct, UserGb, 1},
      {Button5, "Button5", VerifyUserMemAct, UserGb, 2},
      {Button1, "Button1", ReadUserFusesAct, FusesGb, 0},
      {Button6, "Button6", WriteUserFusesAct, FusesGb, 1},
      {Button2, "Button2", ReadLockBitsAct, FusesGb, 2},
      {Button7, "Button7", WriteLockBitsAct, FusesGb, 3},
  };
  for (Btn& b : buttons) {
    b.Button.setObjectName(QString::fromLatin1(b.Name));
    BindButton(b.Button, b.Action, b.Box, 16 + 25 * b.Index);
  }
  EraseProgAllBtn.setObjectName(QStringLiteral("EraseProgAllBtn"));
  EraseProgAllBtn.setText(ProgAllAct.text());
  EraseProgAllBtn.setAutoDefault(false);
  EraseProgAllBtn.setGeometry(5, 68, 476, 24);
  // Its narrowest width (expert mode) decides whether the picture fits.
  EraseProgAllBtn.resize(285, 24);
  ShowPictureIfRoom(EraseProgAllBtn, ProgAllAct.icon());
  EraseProgAllBtn.resize(476, 24);
  connect(&EraseProgAllBtn, &QPushButton::clicked, &ProgAllAct, [this] { ProgAllAct.trigger(); });
  PushButtons_.push_back(&EraseProgAllBtn);

  MainStatus.setObjectName(QStringLiteral("MainStatus"));
  MainStatus.setGeometry(0, 93, ClientWidth, 19);
  MainStatus.SetPanelText(0, "Status");
  Progress.setObjectName(QStringLiteral("Progress"));
  Progress.setTextVisible(false);
  Progress.resize(300, 17);
  Progress.hide();
  ConnectLED.setObjectName(QStringLiteral("ConnectLED"));
  ConnectLED.setToolTip(QString::fromLatin1(ConnectHint));
  ProgEnableLed.setObjectName(QStringLiteral("ProgEnableLed"));
  ProgEnableLed.setToolTip(QString::fromLatin1(ProgModeHint));
}

// ---- create, show, destroy ------------------------------------------------------------

void TMainFRM::FormCreate() {
  // 1. The progress dialog component.
  ProgressDlg.SetProgressStep(1);
  ProgressDlg.OnCancel = [this] { ProgressCancel(); };
  // 2. File dialogs without an initial folder open in the working directory: see
  //    AskFileName. 3. The last menu at the right end.
  RightJustifyMenuItem(static_cast<int>(menuBar()->actions().size()) - 1);
  FocusMenuBarOnF10(*this);
  // 4. The settings root.
  SetRegRootKey(HKEY_CURRENT_USER);
  // 5. Version information of the program file, 6. caption and title from it.
  ReadFileVersionInfo(ProgramFile, VersionInfo);
  // The actions need the bus and Loader; both are created here and live with the window.
  Impl_->Loader = Impl_->Components.Adopt(std::make_unique<THexFile>(&Impl_->Components));
  Impl_->Bus = Impl_->Components.Adopt(std::make_unique<TsISPBus>(&Impl_->Components));
  Impl_->Actions = std::make_unique<TDeviceActions>(*Impl_->Bus, *Impl_->Loader, ProgData, *this);
  ReportMessage("", rkCaption);
  // 7. Uncovered HEX addresses read as erased memory.
  Impl_->Loader->SetUnusedBytes(255);
  // 8. Tooltips of every window (the setup dialog's as well) stay up for 65535 ms; Qt
  //    shows the next one at once while one is up. See eventFilter.
  qApp->installEventFilter(this);
  // 9. The bus on COM1 with device 9; a failed open shows nothing, the lamp stays off.
  TsISPBus& bus = *Impl_->Bus;
  bus.RefreshCOMPorts();
  bus.SetDevice(9);
  bus.SetPort("COM1");
  bus.OnOpenDevice = [this](TComponent*) { BusOpenDevice(); };
  bus.OnCloseDevice = [this](TComponent*) { BusCloseDevice(); };
  bus.Open();
  UpdateConnectHint();
}

// The show handler runs as the window is about to appear, before it is placed on the
// screen: a position set there (the stored Left and Top) is then taken as the frame's,
// just as x() and y() report it at exit, so the window does not creep between runs.
void TMainFRM::setVisible(bool visible) {
  if (visible && !Shown_) {
    Shown_ = true;
    RunGuarded([this] { FormShow(); });
  }
  QMainWindow::setVisible(visible);
}

void TMainFRM::FormShow() {
  TsISPBus& bus = Bus();
  TDeviceActions::FillEditor(ProgPane, bus.ProgMemSize(), 0xFF);
  TDeviceActions::FillEditor(DataPane, bus.DataMemSize(), 0xFF);
  TDeviceActions::FillEditor(UserPane, bus.UserSigSize(), 0xFF);
  InitData(ProgramFile);
  // Start-up goes on after an error in the command line, so the stored settings still
  // load (and are not overwritten with defaults at exit).
  RunGuarded([this] { ParseCommandLine(); });
  LoadSaveSettings(false);
  ApplyExpertMode(ProgData.ExpertMode);
  ReportMessage(bus.Port(), rkPort);
  UpdateConnectHint();
}

void TMainFRM::FormDestroy() {
  Destroyed_ = true;
  if (Shown_ && !Saved_) {
    Saved_ = true;
    RunGuarded([this] { LoadSaveSettings(true); });
  }
  // The bus goes with the window's components; its port closes then.
  if (Impl_->Bus != nullptr) {
    Impl_->Bus->OnOpenDevice = nullptr;
    Impl_->Bus->OnCloseDevice = nullptr;
  }
  ProgressDlg.OnCancel = nullptr;
  ProgressDlg.CloseDialog();
}

// Closed by the user (close box or "Exit"): the settings are written while the window still
// stands where the user sees it. A hidden window reports its position without its frame
// once it is moved, so a save after the close would store it a little higher every run.
void TMainFRM::closeEvent(QCloseEvent* event) {
  // Closed while a device action runs (its page loop lets the window work): the action is
  // cancelled after the page in transfer, and the window closes once it has ended.
  if (Impl_->Actions != nullptr && Impl_->Actions->Busy()) {
    event->ignore();
    Impl_->Actions->ProgressCancel();
    QTimer::singleShot(50, this, [this] { close(); });
    return;
  }
  QMainWindow::closeEvent(event);
  if (event->isAccepted() && Shown_ && !Saved_) {
    Saved_ = true;
    RunGuarded([this] { LoadSaveSettings(true); });
  }
}

void TMainFRM::LoadSaveSettings(bool Save) { ::pinwright::LoadSaveSettings(*this, Save); }

void TMainFRM::ParseCommandLine() { ::pinwright::ParseCommandLine(*this, Arguments); }

// ---- guarded handlers -----------------------------------------------------------------

void TMainFRM::RunGuarded(const std::function<void()>& handler) {
  const std::optional<std::string> error = CatchErrorText(handler);
  if (!error) return;
  // What an escaped exception leaves behind is put right before the box shows.
  if (ProgressDlg.isVisible()) ProgressDlg.CloseDialog();
  if (Impl_->Actions != nullptr && !Impl_->Actions->ButtonsEnabled()) {
    Impl_->Actions->SetButtonsEnabled(true);
  }
  ShowErrorBox(*error);
}

void TMainFRM::ReadMemPageActExecute() { Actions().ReadMemPageActExecute(); }
void TMainFRM::WriteMemPageActExecute() { Actions().WriteMemPageActExecute(); }
void TMainFRM::ReadDataPageActExecute() { Actions().ReadDataPageActExecute(); }
void TMainFRM::WriteDataPageActExecute() { Actions().WriteDataPageActExecute(); }
void TMainFRM::ReadUserPageActExecute() { Actions().ReadUserPageActExecute(); }
void TMainFRM::WriteUserPageActExecute() { Actions().WriteUserPageActExecute(); }
void TMainFRM::ProgEnableActExecute() { Actions().ProgEnableActExecute(); }
void TMainFRM::ResetActExecute() { Actions().ResetActExecute(); }
void TMainFRM::EraseActExecute() { Actions().EraseActExecute(); }
void TMainFRM::CalibrateActExecute() { Actions().CalibrateActExecute(); }
void TMainFRM::ReadSignatureActExecute() { Actions().ReadSignatureActExecute(); }
void TMainFRM::ReadUserFusesActExecute() { Actions().ReadUserFusesActExecute(); }
void TMainFRM::WriteUserFusesActExecute() { Actions().WriteUserFusesActExecute(); }
void TMainFRM::ReadLockBitsActExecute() { Actions().ReadLockBitsActExecute(); }
void TMainFRM::WriteLockBitsActExecute() { Actions().WriteLockBitsActExecute(); }
void TMainFRM::VerifyProgMemActExecute() { Actions().VerifyProgMemActExecute(); }
void TMainFRM::VerifyDataMemActExecute() { Actions().VerifyDataMemActExecute(); }
void TMainFRM::VerifyUserMemActExecute() { Actions().VerifyUserMemActExecute(); }
void TMainFRM::ProgAllActExecute() { Actions().ProgAllActExecute(); }
void TMainFRM::LoadProgMemActExecute() { Actions().LoadProgMemActExecute(); }
void TMainFRM::LoadDataMemActExecute() { Actions().LoadDataMemActExecute(); }
void TMainFRM::LoadUserMemActExecute() { Actions().LoadUserMemActExecute(); }
void TMainFRM::ClearProgMemFileActExecute() { Actions().ClearProgMemFileActExecute(); }
void TMainFRM::ClearDataMemFileActExecute() { Actions().ClearDataMemFileActExecute(); }
void TMainFRM::ClearUserMemFileActExecute() { Actions().ClearUserMemFileActExecute(); }
void TMainFRM::SaveProgMemActExecute() { Actions().SaveProgMemActExecute(); }
void TMainFRM::SaveDataMemActExecute() { Actions().SaveDataMemActExecute(); }
void TMainFRM::SaveUserSigActExecute() { Actions().SaveUserSigActExecute(); }
void TMainFRM::DisableButtonsActExecute() { Actions().DisableButtonsActExecute(); }
void TMainFRM::EnableButtonsActExecute() { Actions().EnableButtonsActExecute(); }
void TMainFRM::ProgressCancel() { Actions().ProgressCancel(); }
void TMainFRM::ShowMemorySizes() { Actions().ShowMemorySizes(); }

bool TMainFRM::LoadMemoryFile(TMemoryKind Kind, const std::string& FileName) {
  return Actions().LoadMemoryFile(PaneOf(Kind), Kind, FileName);
}

bool TMainFRM::SaveMemoryFile(TMemoryKind Kind, const std::string& FileName) {
  return Actions().SaveMemoryFile(PaneOf(Kind), Kind, FileName);
}

TBufferPane& TMainFRM::PaneOf(TMemoryKind Kind) {
  switch (Kind) {
    case mtData: return DataPane;
    case mtUser: return UserPane;
    default: return ProgPane;
  }
}

THexEditor& TMainFRM::EditorOf(TMemoryKind Kind) {
  switch (Kind) {
    case mtData: return AtmelEEpromEdit;
    case mtUser: return UserSigByteEd;
    default: return AtmelPrgEdit;
  }
}

TFileBox& TMainFRM::FileBoxOf(TMemoryKind Kind) {
  switch (Kind) {
    case mtData: return AtmelDataSel;
    case mtUser: return AtmelUserSel;
    default: return AtmelMemSel;
  }
}

void TMainFRM::ExitActExecute() {
  Bus().Close();
  close();
}

void TMainFRM::CallSetupActExecute() {
  if (OnCallSetup) {
    OnCallSetup();
    return;
  }
  // Centred over the main window, device field at 9, modeless.
  if (Setup_ != nullptr) Setup_->ShowOver(this);
}

void TMainFRM::SetExpertActExecute() {
  SetExpertAct.setChecked(!SetExpertAct.isChecked());
  bool state = SetExpertAct.isChecked();
  ProgData.ExpertMode = state;
  ApplyExpertMode(state);
  SetExpertAct.setText(state ? QStringLiteral("ExpertMode is On") : QStringLiteral("ExpertMode is Off"));
}

void TMainFRM::AboutActExecute() {
  // The file version is MAJOR.MINOR.PATCH.BUILD: the box shows the first three parts as
  // the version and the last as the build number.
  std::string version = VersionInfo.FileVersion;
  std::string build;
  const size_t dot = version.rfind('.');
  if (dot != std::string::npos && std::count(version.begin(), version.end(), '.') == 3) {
    build = version.substr(dot + 1);
    version.resize(dot);
  }
  TAboutDialog about(this, VersionInfo.ProductName, version, build);
  PlaceOverOnceFramed(about, this);
  if (OnAboutShown) {
    QTimer::singleShot(0, &about, [this, &about] { OnAboutShown(about); });
  }
  about.exec();
}

// ---- layout ---------------------------------------------------------------------------

void TMainFRM::ApplyExpertMode(bool Expert) {
  // 1. Editor heights.
  AtmelPrgEdit.resize(AtmelPrgEdit.width(), Expert ? 178 : 0);
  AtmelEEpromEdit.resize(AtmelEEpromEdit.width(), Expert ? 57 : 0);
  UserSigByteEd.resize(UserSigByteEd.width(), Expert ? 57 : 0);
  for (THexEditor* e : {&AtmelPrgEdit, &AtmelEEpromEdit, &UserSigByteEd}) e->setVisible(Expert);
  // 2. The button groups.
  for (QGroupBox* g : {&GlobalGb, &ProgramGb, &DataGb, &UserGb, &FusesGb}) g->setVisible(Expert);
  SignalViewAct.setVisible(Expert);
  if (!Expert && SignalView_) SignalView_->hide();
  // 3. Widths.
  AVRDataHead.resize(AVRMemHead.width(), AVRDataHead.height());
  AVRUserHead.resize(AVRMemHead.width(), AVRUserHead.height());
  AtmelMemSel.resize(AtmelPrgEdit.width() - AVRMemHead.width() - ProgMemClrBtn.width(), AtmelMemSel.height());
  AtmelDataSel.resize(AtmelMemSel.width(), AtmelDataSel.height());
  AtmelUserSel.resize(AtmelMemSel.width(), AtmelUserSel.height());
  // 4. Lefts.
  const int left = AVRMemHead.x();
  for (QWidget* w : std::initializer_list<QWidget*>{&AtmelPrgEdit, &AVRDataHead, &AtmelEEpromEdit,
                                                    &AVRUserHead, &UserSigByteEd}) {
    w->move(left, w->y());
  }
  AtmelMemSel.move(left + AVRMemHead.width(), AtmelMemSel.y());
  ProgMemClrBtn.move(AtmelMemSel.x() + AtmelMemSel.width(), ProgMemClrBtn.y());
  DataMemClrBtn.move(ProgMemClrBtn.x(), DataMemClrBtn.y());
  UserMemClrBtn.move(ProgMemClrBtn.x(), UserMemClrBtn.y());
  AtmelDataSel.move(AtmelMemSel.x(), AtmelDataSel.y());
  AtmelUserSel.move(AtmelMemSel.x(), AtmelUserSel.y());
  // 5. Editor widths.
  AtmelEEpromEdit.resize(AtmelPrgEdit.width(), AtmelEEpromEdit.height());
  UserSigByteEd.resize(AtmelPrgEdit.width(), UserSigByteEd.height());
  // 6. Tops, chained downwards.
  auto bottom = [](const QWidget& w) { return w.y() + w.height(); };
  AtmelMemSel.move(AtmelMemSel.x(), AVRMemHead.y());
  ProgMemClrBtn.move(ProgMemClrBtn.x(), AVRMemHead.y());
  AtmelPrgEdit.move(AtmelPrgEdit.x(), bottom(AVRMemHead));
  AVRDataHead.move(AVRDataHead.x(), bottom(AtmelPrgEdit));
  AtmelDataSel.move(AtmelDataSel.x(), AVRDataHead.y());
  DataMemClrBtn.move(DataMemClrBtn.x(), AVRDataHead.y());
  AtmelEEpromEdit.move(AtmelEEpromEdit.x(), bottom(AVRDataHead));
  AVRUserHead.move(AVRUserHead.x(), bottom(AtmelEEpromEdit));
  AtmelUserSel.move(AtmelUserSel.x(), AVRUserHead.y());
  UserMemClrBtn.move(UserMemClrBtn.x(), AVRUserHead.y());
  UserSigByteEd.move(UserSigByteEd.x(), bottom(AtmelUserSel));
  // 7. The groups and the program-all button.
  if (Expert) {
    const int top = bottom(UserSigByteEd) + 5;
    for (QGroupBox* g : {&GlobalGb, &ProgramGb, &DataGb, &UserGb, &FusesGb}) g->move(g->x(), top);
    EraseProgAllBtn.setGeometry(ProgramGb.x(), bottom(ProgramGb) + 2,
                                UserGb.x() + UserGb.width() - ProgramGb.x(), EraseProgAllBtn.height());
  } else {
    EraseProgAllBtn.setGeometry(5, bottom(UserSigByteEd) + 5, ClientWidth - 10, EraseProgAllBtn.height());
  }
  // 8. Client height; the status bar stands at the bottom.
  const int height = Expert ? bottom(GlobalGb) + Progress.height() + 8 : bottom(EraseProgAllBtn) + 20;
  Client_.setFixedSize(ClientWidth, height);
  MainStatus.setGeometry(0, height - 19, ClientWidth, 19);
  const int menuHeight = menuWidget() != nullptr ? menuWidget()->sizeHint().height() : 0;
  setFixedSize(ClientWidth, menuHeight + height);
  // 9. Status bar and progress bar.
  ArrangeStatusBar();
  ArrangeProgressBar();
}

void TMainFRM::ArrangeStatusBar() {
  const QRect r = MainStatus.PanelRect(1);
  MainStatus.SetPanelWidth(0, 40);
  MainStatus.SetPanelWidth(2, 45);
  MainStatus.SetPanelWidth(3, ConnectLED.width() + ProgEnableLed.width() + 2);
  MainStatus.SetPanelWidth(1, MainStatus.width() - MainStatus.PanelWidth(0) - MainStatus.PanelWidth(2) -
                                  MainStatus.PanelWidth(3));
  ConnectLED.move(MainStatus.width() - ConnectLED.width() - 2, r.top() + 1);
  ProgEnableLed.move(MainStatus.width() - ProgEnableLed.width() - ConnectLED.width() - 2, r.top() + 1);
}

void TMainFRM::ArrangeProgressBar() {
  const QRect r = MainStatus.PanelRect(1);
  Progress.setGeometry(MainStatus.PanelWidth(0) + 1, r.top(), MainStatus.PanelWidth(1) - 3, Progress.height());
  Progress.setValue(0);
  Progress.hide();
}

void TMainFRM::RightJustifyMenuItem(int Index) {
  QMenuBar* bar = menuBar();
  const QList<QAction*> items = bar->actions();
  if (Index < 0 || Index >= items.size()) return;
  // A menu bar whose style asks for separators puts the items after one at its right end;
  // they stay in the bar's keyboard order, so the arrow keys reach them.
  if (bar->style()->styleHint(QStyle::SH_DrawMenuBarSeparator, nullptr, bar) == 0) {
    auto* style = new TSeparatedMenuBarStyle;
    style->setParent(bar);
    bar->setStyle(style);
  }
  bar->insertSeparator(items[Index]);
  bar->update();
}

void TMainFRM::SetEditorsReadOnly(bool Value) {
  for (THexEditor* e : {&AtmelPrgEdit, &AtmelEEpromEdit, &UserSigByteEd}) e->SetReadOnlyView(Value);
}

// ---- lamps ----------------------------------------------------------------------------

void TMainFRM::BusOpenDevice() {
  ConnectLED.SetState(true);
  UpdateConnectHint();
}

void TMainFRM::BusCloseDevice() {
  ConnectLED.SetState(false);
  UpdateConnectHint();
}

void TMainFRM::UpdateConnectHint() {
  if (Impl_->Bus == nullptr || Impl_->Bus->IsOpen()) {
    ConnectLED.setToolTip(QString::fromLatin1(ConnectHint));
    return;
  }
  // The lamp is off: say why, so the user can fix the port name, permissions or cabling.
  std::string why = Impl_->Bus->LastOpenErrorText();
  std::string hint = " Programmer is not connected: " + Impl_->Bus->Port();
  if (!why.empty()) hint += ": " + why;
  ConnectLED.setToolTip(Q(hint + " "));
}

bool TMainFRM::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    if (watched == &ConnectLED) UpdateConnectHint();
    // A widget that asks for no duration of its own gets the program's.
    auto* w = qobject_cast<QWidget*>(watched);
    if (w != nullptr && w->toolTipDuration() < 0) w->setToolTipDuration(HintHidePause);
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- the host side --------------------------------------------------------------------

void TMainFRM::SetStatusText(int panel, const std::string& text) { MainStatus.SetPanelText(panel, text); }

void TMainFRM::SetCaption(const TCaptionTexts& texts) {
  setWindowTitle(Q(texts.Caption));
  ApplicationTitle = texts.Title;
  AppTitle() = texts.Title;
}

std::string& AppTitle() {
  static std::string title = "Atmel Pinwright";
  return title;
}

std::string TMainFRM::ProductName() const { return VersionInfo.ProductName; }
std::string TMainFRM::FileVersion() const { return VersionInfo.FileVersion; }

int TMainFRM::ShowMessageBox(const TMessageBoxRequest& req) {
  // The posted event reaches the window from the box's own loop, once the box is open.
  QCoreApplication::postEvent(this, new QEvent(CenterBoxEvent));
  BoxCaption = req.Caption;
  QMessageBox::Icon icon = req.Icon == biWarning ? QMessageBox::Warning
                           : req.Icon == biError ? QMessageBox::Critical
                                                 : QMessageBox::Information;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if (req.Buttons == bbOkCancel) buttons = QMessageBox::Ok | QMessageBox::Cancel;
  if (req.Buttons == bbAbortRetryIgnore) buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  QMessageBox box(icon, Q(req.Caption), Q(req.Text), buttons, req.OwnedByMainWindow ? this : nullptr);
  if (req.TopMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (req.Buttons == bbAbortRetryIgnore) box.setEscapeButton(QMessageBox::Abort);
  if (OnBoxShown) {
    TMessageBoxRequest copy = req;
    QTimer::singleShot(0, &box, [this, &box, copy] { OnBoxShown(box, copy); });
  }
  const int pressed = box.exec();
  switch (pressed) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Abort: return mrAbort;
    case QMessageBox::Retry: return mrRetry;
    case QMessageBox::Ignore: return mrIgnore;
    default:
      // Closed some other way: the safe answer of each box.
      return req.Buttons == bbOk ? mrOk : req.Buttons == bbOkCancel ? mrCancel : mrAbort;
  }
}

void TMainFRM::ShowErrorBox(const std::string& text) {
  // The application's own error box carries the application title.
  TMessageBoxRequest box;
  box.Text = text;
  box.Caption = AppTitle();
  box.Icon = biError;
  box.Buttons = bbOk;
  box.OwnedByMainWindow = true;
  ShowMessageBox(box);
}

bool TMainFRM::event(QEvent* event) {
  if (event->type() == CenterBoxEvent) {
    CenterMessageBox();
    return true;
  }
  return QMainWindow::event(event);
}

void TMainFRM::CenterMessageBox() {
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && qobject_cast<QMessageBox*>(w) != nullptr && w->windowTitle() == Q(BoxCaption)) {
      found = w;
      break;
    }
  }
  if (found == nullptr) return;
  // Centred over the window, then kept inside the screen area windows may take.
  PlaceOverOnceFramed(*found, this);
}

void TMainFRM::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TMainFRM::ProgressShow(const TProgressState& state) {
  ProgressDlg.SetCaption(state.Caption);
  ProgressDlg.SetInfoMask(state.InfoMask);
  ProgressDlg.SetInfoText(state.InfoLine);
  ProgressDlg.SetProgressStep(state.Step);
  ProgressDlg.SetMax(state.Maximum);
  ProgressDlg.SetPosition(state.Position);
  ProgressDlg.ShowModeless();
}

void TMainFRM::ProgressUpdate(const TProgressState& state) {
  ProgressDlg.SetPosition(state.Position);
  ProgressDlg.SetInfoText(state.InfoLine);
}

void TMainFRM::ProgressClose() { ProgressDlg.CloseDialog(); }

void TMainFRM::SetButtonsEnabled(bool enabled) {
  for (QPushButton* b : PushButtons_) b->setEnabled(enabled);
}

void TMainFRM::SetProgEnableLed(bool on) { ProgEnableLed.SetState(on); }

TMemoryPane& TMainFRM::Pane(TMemoryKind kind) { return PaneOf(kind); }

void TMainFRM::SetFileBoxText(TMemoryKind kind, const std::string& text) { FileBoxOf(kind).SetText(text); }

void TMainFRM::SetFileBoxPath(TMemoryKind kind, const std::string& fileName) { FileBoxOf(kind).SetPath(fileName); }

void TMainFRM::SetGroupCaption(TMemoryKind kind, const std::string& text) {
  QGroupBox& g = kind == mtData ? DataGb : kind == mtUser ? UserGb : ProgramGb;
  g.setTitle(Q(text));
}

bool TMainFRM::AskFileName(bool save, TMemoryKind kind, const std::string& initialDir,
                           const std::string& initialName, std::string& fileName) {
  TFileRequest req;
  req.Save = save;
  QAction& a = save ? (kind == mtData ? SaveDataMemAct : kind == mtUser ? SaveUserSigAct : SaveProgMemAct)
                    : (kind == mtData ? LoadDataMemAct : kind == mtUser ? LoadUserMemAct : LoadProgMemAct);
  req.Title = a.text().toStdString();
  req.Filter = FileFilter;
  req.DefaultSuffix = "hex";
  req.Folder = initialDir;
  req.FileName = initialName;
  std::string chosen;
  if (OnFileDialog) {
    chosen = OnFileDialog(req);
  } else {
    // No initial folder: the working directory.
    QString dir = initialDir.empty() ? QDir::toNativeSeparators(QDir::currentPath()) : Q(initialDir);
    QFileDialog dialog(this, Q(req.Title), dir, QString::fromLatin1(FileFilter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("hex"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!initialName.empty()) dialog.selectFile(Q(initialName));
    // Placed as the program's other windows are, once shown: its title bar on the screen.
    QTimer::singleShot(0, &dialog, [this, &dialog] { PlaceOverOnceFramed(dialog, this); });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
    }
  }
  if (chosen.empty()) return false;
  fileName = chosen;
  return true;
}

bool TMainFRM::AskOpenFileName(TMemoryKind kind, const std::string& initialDir,
                               const std::string& initialName, std::string& fileName) {
  return AskFileName(false, kind, initialDir, initialName, fileName);
}

bool TMainFRM::AskSaveFileName(TMemoryKind kind, const std::string& initialDir,
                               const std::string& initialName, std::string& fileName) {
  return AskFileName(true, kind, initialDir, initialName, fileName);
}

int TMainFRM::CalibrateSCKTime() {
  if (OnCalibrateSCKTime) return OnCalibrateSCKTime();
  return Bus().SCKPulse();
}

}  // namespace pinwright
