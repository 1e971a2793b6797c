#pragma once
// The modeless progress window of the page loops: an info line, a bar and "Cancel".
//
// The component keeps its properties while no window is shown; Show() opens the window
// centred over and on top of its owner, Close() takes it down again.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <string>

namespace pinwright {

class TProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TProgressDialog(QWidget* owner);

  std::string Caption() const { return Caption_; }
  void SetCaption(const std::string& v);
  std::string InfoText() const { return InfoText_; }
  void SetInfoText(const std::string& v);
  // A format with one "%d", filled in by the step routine of the main window.
  std::string InfoMask() const { return InfoMask_; }
  void SetInfoMask(const std::string& v) { InfoMask_ = v; }
  int Max() const { return Max_; }
  void SetMax(int v);
  int Position() const { return Position_; }
  void SetPosition(int v);
  int ProgressStep() const { return Step_; }
  void SetProgressStep(int v) { Step_ = v; }
  bool Cancelled() const { return Cancelled_; }

  // Opens the window (resetting the cancelled flag); Close() hides it again.
  void ShowModeless();
  void CloseDialog();
  bool IsShown() const { return isVisible(); }
  // Adds the step to the position, stopping at the maximum.
  void StepIt();

  // Raised after "Cancel" set the cancelled flag.
  std::function<void()> OnCancel;

  QLabel InfoLabel;
  QProgressBar Bar;
  QPushButton CancelBtn;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void CancelClick();
  void CentreOverOwner();
  std::string Caption_;
  std::string InfoText_;
  std::string InfoMask_;
  int Max_ = 100;
  int Position_ = 0;
  int Step_ = 1;
  bool Cancelled_ = false;
};

}  // namespace pinwright
