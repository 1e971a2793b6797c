#pragma once
// The setup dialog: serial port, line mapping and polarities, clock pulse width, reset time,
// blank-page skipping, read-only editors, interface presets and the fuse and lock-bit choices.
//
// The dialog edits copies of the bus settings; nothing reaches the bus before "Close", except
// the "Calibrate" button, which runs the main window's action at once. "Abort" (and Esc, and
// the title-bar close box) throws the edits away; every showing reloads the controls from the bus.
#include <QDialog>
#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bus/AVRProgTool.h"
#include "platform/ports/ControlLinePort.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QHideEvent;

namespace pinwright {

class TIniFile;
class TLinePanel;
struct TWiring;

// The dialog's own serial-port component. It is never opened: it only holds the port name the
// selector shows (and the line settings a port of this dialog would use).
class TComPort {
 public:
  uint32_t BaudRate = 9600;
  uint8_t DataBits = 8;
  uint8_t Parity = 0;    // none
  uint8_t StopBits = 0;  // one
  bool FlowControl = false;
  bool DTRControl = false;
  bool RTSControl = false;

  const std::string& Port() const { return Port_; }
  // Stores the name; the selector follows (the name is shown even when the system lists no such port).
  void SetPort(const std::string& name);

  // Called after every change of the name (the dialog binds its selector to it).
  std::function<void(const std::string&)> OnPortChanged;

 private:
  std::string Port_ = "COM1";
};

// The device field: a list shown as a plain edit field whose selection neither keys nor the
// mouse can change. The item index is set by the program only.
class TDeviceField : public QLineEdit {
 public:
  explicit TDeviceField(QWidget* parent);
  void Clear();
  void AddItem(const std::string& text);
  int Count() const { return static_cast<int>(Items_.size()); }
  std::string Item(int index) const;
  int ItemIndex() const { return ItemIndex_; }
  // -1 or an index outside the list shows nothing.
  void SetItemIndex(int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::vector<std::string> Items_;
  int ItemIndex_ = -1;
};

class TSetupFRM : public QDialog {
  Q_OBJECT

 public:
  // The bus is the main window's; it must outlive the dialog's use of it (the dialog never
  // touches it while being destroyed).
  explicit TSetupFRM(TsISPBus& bus, QWidget* parent = nullptr);
  ~TSetupFRM() override;

  // Hooks into the main window, called only when set.
  std::function<void(bool)> OnSetEditorsReadOnly;            // SetEditorsReadOnly(Value)
  std::function<void(const std::string&)> OnReportCaption;   // ReportMessage(Text, rkCaption)
  std::function<void(const std::string&)> OnReportPort;      // ReportMessage(Text, rkPort)
  // The error box (a failed write to "Fuses.Ini"); without it a plain critical box shows.
  std::function<void(const std::string&)> OnShowError;
  // Whether a device action is running: "Close" then applies nothing (a port or line change
  // under a running page loop would spoil it) and says "device busy".
  std::function<bool()> OnDeviceBusy;

  // Binds the "Calibrate" button to the main window's action: the button shows the action's
  // caption, icon and enabled state and triggers it.
  void BindCalibrateAction(QAction* action);

  // The main window's "Setup" action: centred over the main window and kept inside the
  // screen area, device field at 9, shown modeless.
  void ShowOver(QWidget* mainWindow);

  void FormCreate();
  void FormShow();
  void ShowBusSettings();
  void LoadInterfaceNames();
  void Button1Click(QPushButton* sender);
  void SaveAndCloseActExecute();
  void AbortActExecute();
  // Returns the text of a failed write to "Fuses.Ini", empty when all went well.
  std::string ApplySetup();
  // Returns the text of a failed write to "Fuses.Ini" (only when saving), else empty.
  std::string FuseSettings(bool Save);
  bool ReadFuseBit(TIniFile& ini, const std::string& Key, uint16_t& Mask, uint16_t Bit);
  void WriteFuseBit(TIniFile& ini, const std::string& Key, uint16_t& Mask, bool Checked, uint16_t Bit);

  // The "Interfaces.Ini" and "Fuses.Ini" in use (the user's copy, then the program's folder,
  // then the shipped one; see DataFiles.h); empty when there is none.
  static std::string InterfacesIniName();
  static std::string FusesIniName();

  TComPort ComPort;
  // Where the port selector's list comes from, asked at every showing and every drop-down.
  std::function<std::vector<SerialPortInfo>()> ListPorts = ListSerialPortsWithSim;

  // The form's controls, named as the form names them.
  QGroupBox* JvGroupBox2 = nullptr;
  QComboBox* ComCb = nullptr;
  QGroupBox* JvGroupBox3 = nullptr;
  TDeviceField* DeviceCombo = nullptr;
  QGroupBox* ResetDurationGb = nullptr;
  QSpinBox* ResetTimeSpin = nullptr;
  QGroupBox* JvGroupBox1 = nullptr;
  QGroupBox* ResetGb = nullptr;
  QRadioButton* ResetTxDcb = nullptr;
  QRadioButton* ResetRTScb = nullptr;
  QRadioButton* ResetDTRcb = nullptr;
  QCheckBox* ResetInvertCb = nullptr;
  QGroupBox* SCKGb = nullptr;
  QRadioButton* SCKTxDcb = nullptr;
  QRadioButton* SCKRTScb = nullptr;
  QRadioButton* SCKDTRcb = nullptr;
  QCheckBox* SCKInvertCb = nullptr;
  QGroupBox* MOSIGb = nullptr;
  QRadioButton* MOSITxDcb = nullptr;
  QRadioButton* MOSIRTScb = nullptr;
  QRadioButton* MOSIDTRcb = nullptr;
  QCheckBox* MOSIInvertCb = nullptr;
  QGroupBox* MISOGb = nullptr;
  QRadioButton* MISOCTScb = nullptr;
  QRadioButton* MISODSRcb = nullptr;
  QRadioButton* MISORLSDcb = nullptr;
  QRadioButton* MISORIcb = nullptr;
  QCheckBox* MISOInvertCb = nullptr;
  QGroupBox* JvGroupBox4 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button5 = nullptr;
  QGroupBox* JvGroupBox5 = nullptr;
  QSpinBox* SCKTimeSpin = nullptr;
  QPushButton* JvImgBtn6 = nullptr;
  QGroupBox* JvGroupBox6 = nullptr;
  QCheckBox* IntelliWRcb = nullptr;
  QCheckBox* EditModeCb = nullptr;
  QGroupBox* FusesGb = nullptr;
  QCheckBox* FusesCb = nullptr;
  QCheckBox* Fuse1cb = nullptr;
  QCheckBox* Fuse2cb = nullptr;
  QCheckBox* Fuse3cb = nullptr;
  QCheckBox* Fuse4cb = nullptr;
  QGroupBox* LockBitsGb = nullptr;
  QCheckBox* LockBitsCb = nullptr;
  QCheckBox* LockBit1cb = nullptr;
  QCheckBox* LockBit2cb = nullptr;
  QCheckBox* LockBit3cb = nullptr;
  QPushButton* JvImgBtn1 = nullptr;  // "Close"
  QPushButton* JvImgBtn2 = nullptr;  // "Abort"
  QAction* SaveAndCloseAct = nullptr;
  QAction* AbortAct = nullptr;

  // ---- The wiring aids (SetupWiring.cpp): the line panel, and "Detect", which tries every
  // wiring a cable can have over the port shown and puts the one that answers into the
  // controls ("Close" applies it).
  TLinePanel* LinePanel = nullptr;
  QPushButton* DetectBtn = nullptr;
  void DetectBtnClick();
  // What the search found or saw; without it an information box shows.
  std::function<void(const std::string&)> OnDetectReport;
  // The bus the aids work on: the main window's when it has the port shown open, else one
  // of the dialog's own on that port (closed again when the dialog closes); nullptr when
  // the port cannot be opened.
  TsISPBus* WiringBus();

 public slots:
  // Esc and the title-bar close box end here: close without applying.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void BuildControls();
  void BuildWiringAids();
  void ReleaseWiringBus();
  void ShowWiring(const TWiring& wiring);
  std::unique_ptr<TsISPBus> OwnBus_;
  void ShowError(const std::string& text);
  void ShowPortInSelector(const std::string& name);

  struct TControls;
  TsISPBus& Bus_;
  std::unique_ptr<TControls> C_;
  QAction* CalibrateAct_ = nullptr;
};

}  // namespace pinwright
