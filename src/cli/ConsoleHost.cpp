#include "ConsoleHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CliOutput.h"
#include "ConsoleInterrupt.h"
#include "ProgramData.h"
#include "SysCalls.h"

namespace pinwright {

std::atomic<int> g_Interrupted{0};

namespace {
// Runs in the signal handler (on Windows on the console's event thread): only
// async-signal-safe calls here.
void OnInterrupt(int signal) {
  if (g_Interrupted) {
    // Asked twice: the user will not wait for the page in transfer.
    static const char kWarning[] = "pinwright-cli: interrupted again: stopped at once, the chip may be incomplete\n";
    ssize_t written = sys::write(STDERR_FILENO, kWarning, sizeof kWarning - 1);
    (void)written;
    sys::RestoreConsole();
    std::_Exit(128 + signal);
  }
  g_Interrupted = signal;
}

// Box texts carry the window's line breaks ("\n\r"); a terminal wants plain ones.
std::string PlainText(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}
}  // namespace

void InstallInterruptHandler() { InstallConsoleInterrupt(OnInterrupt); }

TConsoleHost::TConsoleHost(bool quiet, bool acceptSizeWarning)
    : Quiet_(quiet), AcceptSizeWarning_(acceptSizeWarning), BarOnTerminal_(!quiet && sys::isatty(STDERR_FILENO)) {}

namespace {
// Status lines that say something went wrong: diagnostics, never hidden.
bool IsErrorStatus(const std::string& text) {
  for (const char* prefix : {"Error going into programming mode", "page mode not supported", "to many errors at page",
                             "Error User Sig", "device busy"})
    if (text.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return text.compare(0, 5, "page ") == 0 && text.size() > 12 && text.compare(text.size() - 12, 12, " prgm fails!") == 0;
}

// The count of verify differences closes their list: a result, as the lines are.
bool IsDifferenceCount(const std::string& text) {
  const std::string tail = " verify errors !";
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

void TConsoleHost::SetOutput(TConsoleOutput* output) {
  Output_ = output;
  BarOnTerminal_ = !output && !Quiet_ && sys::isatty(STDERR_FILENO);
}

void TConsoleHost::Say(const std::string& text) const {
  if (Output_) return Output_->Line(TConsoleOutput::lkResult, text);
  if (LinesToStderr_) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  std::puts(text.c_str());
  if (StdoutFailed()) OutputFailed_ = true;
}

void TConsoleHost::Complain(const std::string& text) const {
  Complaints_.push_back(text);
  if (Output_) return Output_->Line(TConsoleOutput::lkError, text);
  PrintDiagnostic(text);
}

void TConsoleHost::ClearBar() {
  if (BarDrawn_) {
    sys::EraseTerminalLine(stderr);
    BarDrawn_ = false;
  }
}

void TConsoleHost::PrintLine(const std::string& text, TLineKind kind) {
  ClearBar();
  LastPrinted_ = text;
  if (kind == TLineKind::Error) {
    // One complaint, once: a refused step reports it in the status line and in a box.
    for (const std::string& e : ErrorsPrinted_)
      if (e == text) return;
    ErrorsPrinted_.push_back(text);
    Complain(PlainText(text));
    return;
  }
  if (Output_) return Output_->Line(kind == TLineKind::Result ? TConsoleOutput::lkResult : TConsoleOutput::lkReport, PlainText(text));
  if (Quiet_ && kind == TLineKind::Progress) return;
  std::FILE* to = LinesToStderr_ ? stderr : stdout;
  std::fputs(PlainText(text).c_str(), to);
  std::fputc('\n', to);
  if (LinesToStderr_) std::fflush(to);
  else if (StdoutFailed()) OutputFailed_ = true;  // flushed there, its reason kept
}

void TConsoleHost::SetCaption(const TCaptionTexts& texts) {
  Caption_ = texts;
  if (!ProgramData().SignatureText.empty()) SignatureSeen_ = ProgramData().SignatureText;
}

void TConsoleHost::SetStatusText(int panel, const std::string& text) {
  // Panel 1 carries the results and remarks; the title and port panels say nothing new here.
  if (panel != 1 || text.empty()) return;
  EndDifferenceLines();
  StatusLines_.push_back(text);
  PrintLine(text, IsErrorStatus(text) ? TLineKind::Error : IsDifferenceCount(text) ? TLineKind::Result : TLineKind::Progress);
}

bool TConsoleHost::Reported(const std::string& prefix) const {
  for (const auto& line : StatusLines_)
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

int TConsoleHost::ShowMessageBox(const TMessageBoxRequest& box) {
  if (box.Buttons == bbAbortRetryIgnore) {
    // A verify difference, counted as Ignore. Against a chip that holds another image every
    // byte differs: the first lines say enough.
    if (DifferenceLines_ >= kDifferenceLines) {
      ++DifferencesLeftOut_;
      return mrIgnore;
    }
    ++DifferenceLines_;
    if (box.Difference) Differences_.push_back(*box.Difference);
  }
  // An error report shows its text in the status line and then in a box: print it once.
  if (box.Text != LastPrinted_) {
    StatusLines_.push_back(box.Text);
    const TLineKind kind = box.Buttons == bbAbortRetryIgnore ? TLineKind::Result
                           : box.Icon == biError || box.Icon == biWarning ? TLineKind::Error
                                                                          : TLineKind::Progress;
    PrintLine(box.Text, kind);
  }
  switch (box.Buttons) {
    case bbAbortRetryIgnore:
      return mrIgnore;
    case bbOkCancel:
      if (AcceptSizeWarning_) return mrOk;
      SizeWarningDeclined_ = true;
      Complain("not accepted (use --yes to accept)");
      return mrCancel;
    case bbOk:
      break;
  }
  return mrOk;
}

void TConsoleHost::ShowErrorBox(const std::string& text) {
  Errors_.push_back(text);
  ClearBar();
  Complain("error: " + PlainText(text));
}

void TConsoleHost::ProcessMessages() {
  // Nobody takes the lines any more (a closed pipe, a full device): stop as after Ctrl-C.
  if ((g_Interrupted || OutputFailed_) && OnInterrupt) OnInterrupt();
}

void TConsoleHost::EndDifferenceLines() {
  const int leftOut = DifferencesLeftOut_;
  DifferenceLines_ = 0;
  DifferencesLeftOut_ = 0;
  if (leftOut > 0) PrintLine("... and " + std::to_string(leftOut) + " more", TLineKind::Result);
}

void TConsoleHost::DrawBar(const TProgressState& state) {
  if (!BarOnTerminal_) return;
  const int width = 30;
  const int max = state.Maximum > 0 ? state.Maximum : 1;
  int filled = state.Position * width / max;
  if (filled < 0) filled = 0;
  if (filled > width) filled = width;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), '.');
  sys::EraseTerminalLine(stderr);
  std::fprintf(stderr, "[%s] %3d%% %s", bar.c_str(), state.Position * 100 / max, state.InfoLine.c_str());
  std::fflush(stderr);
  BarDrawn_ = true;
}

void TConsoleHost::ProgressShow(const TProgressState& state) { ProgressUpdate(state); }

void TConsoleHost::ProgressUpdate(const TProgressState& state) {
  if (Output_) return Output_->Progress(state);
  DrawBar(state);
}

void TConsoleHost::ProgressClose() {
  EndDifferenceLines();
  if (Output_) return Output_->ProgressEnd();
  ClearBar();
  std::fflush(stderr);
}

TMemoryPane& TConsoleHost::Pane(TMemoryKind kind) {
  switch (kind) {
    case mtData:
      return Panes_[1];
    case mtUser:
      return Panes_[2];
    case mtProgram:
    default:
      return Panes_[0];
  }
}

void TConsoleHost::ClearRecord() {
  DifferenceLines_ = 0;
  DifferencesLeftOut_ = 0;
  StatusLines_.clear();
  Errors_.clear();
  Differences_.clear();
  SizeWarningDeclined_ = false;
  LastPrinted_.clear();
  ErrorsPrinted_.clear();
}

}  // namespace pinwright
