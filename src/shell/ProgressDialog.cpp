#include "ProgressDialog.h"

#include "WindowFit.h"

#include <QCloseEvent>

#include <algorithm>

namespace pinwright {

TProgressDialog::TProgressDialog(QWidget* owner)
    // A tool window of the owner stays above it; without a close button in its frame.
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      InfoLabel(this),
      Bar(this),
      CancelBtn(QStringLiteral("Cancel"), this) {
  setObjectName(QStringLiteral("ProgressDlg"));
  setModal(false);
  setFixedSize(300, 110);
  InfoLabel.setGeometry(12, 10, 276, 18);
  Bar.setGeometry(12, 34, 276, 20);
  Bar.setTextVisible(false);
  CancelBtn.setGeometry(112, 70, 75, 25);
  CancelBtn.setAutoDefault(false);
  connect(&CancelBtn, &QPushButton::clicked, this, [this] { CancelClick(); });
  SetMax(Max_);
}

void TProgressDialog::SetCaption(const std::string& v) {
  Caption_ = v;
  setWindowTitle(QString::fromStdString(v));
}

void TProgressDialog::SetInfoText(const std::string& v) {
  InfoText_ = v;
  InfoLabel.setText(QString::fromStdString(v));
}

void TProgressDialog::SetMax(int v) {
  Max_ = v;
  // A bar whose range is 0 to 0 shows a busy animation instead: a loop of one page (the user
  // signature) keeps an empty bar, as its position stays 0.
  Bar.setRange(0, std::max(v, 1));
  SetPosition(Position_);
}

void TProgressDialog::SetPosition(int v) {
  Position_ = std::clamp(v, 0, std::max(Max_, 0));
  Bar.setValue(Position_);
}

void TProgressDialog::StepIt() { SetPosition(Position_ + Step_); }

// Centred over the owner, and inside the screen area however the owner stands; the first
// showing is put right once the window manager has framed the dialog.
void TProgressDialog::CentreOverOwner() { PlaceOverOnceFramed(*this, parentWidget()); }

void TProgressDialog::ShowModeless() {
  Cancelled_ = false;
  CentreOverOwner();
  show();
  raise();
}

void TProgressDialog::CloseDialog() { hide(); }

void TProgressDialog::CancelClick() {
  Cancelled_ = true;
  if (OnCancel) OnCancel();
}

// The window closes only through CloseDialog: not by its frame, not by Escape.
void TProgressDialog::closeEvent(QCloseEvent* event) { event->ignore(); }
void TProgressDialog::reject() {}

}  // namespace pinwright
