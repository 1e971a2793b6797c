// The setup dialog's wiring aids: the line panel and "Detect".
#include "SetupUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "LinePanel.h"
#include "operations/Wiring.h"
#include "operations/WiringSearch.h"

namespace pinwright {

namespace {

// Tooltip of the "Detect" button. It tells the user which instructions reach the target, so it has
// to stay in step with what the search sends.
const char* const kDetectHint =
    "Tries every wiring a cable can have on the port shown (the presets first, then the\n"
    "wiring set now) until the target answers. Only the reset pulse, the programming-enable\n"
    "instruction and signature reads are sent: never an erase, a write, a fuse or a lock-bit\n"
    "instruction. RESET is left released. \"Close\" applies the wiring found.";

}  // namespace

void TSetupFRM::BuildWiringAids() {
  // A row of its own under the settings, as wide as they are: the fuse and lock-bit groups
  // below grow with their captions, and nothing stands beside them but "Abort" and "Close".
  LinePanel = new TLinePanel(this);
  LinePanel->setTitle(QStringLiteral(" Lines "));
  LinePanel->setGeometry(5, 324, 348, 74);
  // The bus is asked for at each use rather than stored, because WiringBus() may replace or drop
  // the dialog's own bus when the port shown changes.
  LinePanel->LineBus = [this] { return WiringBus(); };
  LinePanel->Busy = [this] { return OnDeviceBusy && OnDeviceBusy(); };
  DetectBtn = new QPushButton(QStringLiteral("Detect"), LinePanel);
  DetectBtn->setObjectName(QStringLiteral("DetectBtn"));
  // The panel's geometry is set before this, so width() is 348: the button starts at 280, ends at
  // 342 and leaves 6 pixels to the edge.
  DetectBtn->setGeometry(LinePanel->width() - 68, 15, 62, 23);  // at the right end of the toggles' row
  // Otherwise Qt could make this the dialog's default button, and Enter would start a search.
  DetectBtn->setAutoDefault(false);
  DetectBtn->setToolTip(QString::fromLatin1(kDetectHint));
  connect(DetectBtn, &QPushButton::clicked, this, [this] { DetectBtnClick(); });
}

void TSetupFRM::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // A spontaneous hide comes from the window system, for example on minimising; the port is then
  // kept. Only a hide by the program closes it.
  if (!event->spontaneous()) ReleaseWiringBus();
}

void TSetupFRM::ReleaseWiringBus() { OwnBus_.reset(); }

// Picks the bus by the port name shown. The main bus wins when it has that name, even if it is
// closed, in which case the result is nullptr and no second bus is tried on the port. The pointer
// is good only until the next call or the hiding of the dialog.
TsISPBus* TSetupFRM::WiringBus() {
  const std::string port = ComCb->currentText().toStdString();
  if (port.empty()) return nullptr;
  if (Bus_.Port() == port) {
    OwnBus_.reset();
    return Bus_.IsOpen() ? &Bus_ : nullptr;
  }
  if (OwnBus_ && OwnBus_->Port() != port) OwnBus_.reset();
  if (!OwnBus_) {
    OwnBus_ = std::make_unique<TsISPBus>(nullptr);
    OwnBus_->SetPort(port);
    // These settings are copied once, when the bus is made; later changes of the main bus arrive
    // only with a new own bus.
    OwnBus_->SetDevice(Bus_.Device());
    OwnBus_->SetResetTime(Bus_.ResetTime());
    OwnBus_->SetSCKPulse(Bus_.SCKPulse());
    OwnBus_->SetSCKPulseDiff(Bus_.SCKPulseDiff());
    if (const auto wiring = WiringOf(Bus_)) ApplyWiring(*OwnBus_, *wiring);
  }
  // After a failed Open() the bus object stays, so the next call simply tries to open it again.
  if (!OwnBus_->IsOpen() && !OwnBus_->Open()) return nullptr;
  return OwnBus_.get();
}

void TSetupFRM::ShowWiring(const TWiring& w) {
  auto out = [](TsDataOut line, QRadioButton* txd, QRadioButton* rts, QRadioButton* dtr) {
    (line == csTXD ? txd : line == csRTS ? rts : dtr)->setChecked(true);
  };
  out(w.Reset, ResetTxDcb, ResetRTScb, ResetDTRcb);
  out(w.SCK, SCKTxDcb, SCKRTScb, SCKDTRcb);
  out(w.MOSI, MOSITxDcb, MOSIRTScb, MOSIDTRcb);
  // Indexed by the value of w.MISO, so the order must follow that enumeration. It differs from the
  // order of the members in the class, where RLSD comes before RI.
  QRadioButton* inputs[] = {MISOCTScb, MISODSRcb, MISORIcb, MISORLSDcb};
  inputs[w.MISO]->setChecked(true);
  ResetInvertCb->setChecked(w.ResetInverted);
  SCKInvertCb->setChecked(w.SCKInverted);
  MOSIInvertCb->setChecked(w.MOSIInverted);
  MISOInvertCb->setChecked(w.MISOInverted);
}

void TSetupFRM::DetectBtnClick() {
  if (OnDeviceBusy && OnDeviceBusy()) {
    ShowError("device busy");
    return;
  }
  TsISPBus* bus = WiringBus();
  if (bus == nullptr) {
    ShowError("Error opening " + ComCb->currentText().toStdString());
    return;
  }
  TWiringSearch search(*bus);
  QProgressDialog progress(QStringLiteral("Searching the wiring..."), QStringLiteral("Cancel"), 0, 48, this);
  progress.setWindowTitle(QStringLiteral("Detect"));
  // Events are processed during the search; window modality keeps the user from changing the port
  // or closing the dialog meanwhile.
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  search.OnProgress = [&](int done, int total, const TWiring& trying) {
    // The total goes in before the value: the dialog resets itself when the value reaches the
    // maximum, and the 48 given above is only a starting figure.
    progress.setMaximum(total);
    progress.setValue(done);
    const std::string outputs = DescribeWiring(trying);
    // Cuts the description before its MISO part; if that part is absent, find() gives npos and the
    // whole text is shown.
    progress.setLabelText(QStringLiteral("Trying ") + QString::fromStdString(outputs.substr(0, outputs.find(",miso:"))) +
                          QStringLiteral("\nOnly the reset pulse, the programming enable and signature reads are sent."));
    QApplication::processEvents();
    return !progress.wasCanceled();
  };
  const TSearchReport report = search.Run(ReadPresetWirings(InterfacesIniName()));
  progress.reset();
  if (report.End == TSearchEnd::Found) ShowWiring(report.Matches.front().Wiring);
  std::string text = report.Text();
  if (report.End == TSearchEnd::Found) text += "\"Close\" applies it.";
  if (OnDetectReport) {
    OnDetectReport(text);
  } else if (report.End != TSearchEnd::Cancelled) {
    QMessageBox::information(this, QStringLiteral("Detect"), QString::fromStdString(text));
  }
}

}  // namespace pinwright
