/*
 * Merges what several worker threads report into one console picture. Each target gets an output
 * object that adds its index and passes its calls to the shared display. On a board, a report or
 * progress state replaces the text of that port's row, while a result or error erases the board,
 * is printed, and has the board drawn again beneath it. The rows, page counts and draw state are
 * shared under one lock, and Finish belongs after the last call of the targets.
 */
#include "ParallelDisplay.h"

#include <cstdio>
#include <cstdlib>

#include "SysCalls.h"

namespace pinwright {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

class TTargetOutput final : public TConsoleOutput {
 public:
  TTargetOutput(TParallelDisplay& display, size_t target) : Display_(display), Target_(target) {}
  void Line(TLineKind kind, const std::string& text) override { Display_.Line(Target_, kind, text); }
  void Progress(const TProgressState& state) override { Display_.Progress(Target_, state); }
  void ProgressEnd() override { Display_.ProgressEnd(Target_); }

 private:
  TParallelDisplay& Display_;
  size_t Target_;
};

std::string Bar(const TProgressState& state) {
  const int width = 20;
  const int max = state.Maximum > 0 ? state.Maximum : 1;
  // A Maximum of 0 counts as 1, which avoids a division by zero, and a Position out of range is
  // clamped. Position 50 of 200 gives 50 * 20 / 200 = 5 marks, 15 dots and 25%.
  const int filled = std::max(0, std::min(width, state.Position * width / max));
  std::string bar(1, '[');
  bar.append(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), '.');
  bar += "] ";
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%% ", std::max(0, std::min(100, state.Position * 100 / max)));
  return bar + percent + state.InfoLine;
}

}  // namespace

int PagesReported(const std::string& report) {
  if (report == "User Sig writing ok" || report == "User Sig readed") return 1;
  static const std::string kPages = " pages ok";
  // The size test comes first so that the subtraction cannot wrap below zero. "12 pages ok" leaves
  // "12" as the count.
  if (report.size() <= kPages.size() || report.compare(report.size() - kPages.size(), kPages.size(), kPages) != 0) return 0;
  const std::string count = report.substr(0, report.size() - kPages.size());
  // At most nine digits, so atoi stays within the range of int.
  if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::atoi(count.c_str());
}

// The sizes come from Ports_, which is declared before State_ and Pages_ and so is already filled;
// the argument has been moved from by then.
TParallelDisplay::TParallelDisplay(std::vector<std::string> ports, bool board, bool quiet)
    : Ports_(std::move(ports)), State_(Ports_.size()), Pages_(Ports_.size(), 0), Board_(board), Quiet_(quiet) {
  for (const std::string& p : Ports_) PortWidth_ = std::max(PortWidth_, p.size());
}

bool TParallelDisplay::TerminalBoard(bool quiet) {
  return !quiet && sys::isatty(STDOUT_FILENO) && sys::isatty(STDERR_FILENO);
}

std::unique_ptr<TConsoleOutput> TParallelDisplay::OutputFor(size_t target) {
  return std::make_unique<TTargetOutput>(*this, target);
}

void TParallelDisplay::Clear() {
  if (!Drawn_) return;
  // Goes up one row per port and erases to the end of the screen, so nothing else may print below
  // the board while Drawn_ is true.
  std::fprintf(stderr, "\033[%zuA\r\033[J", Ports_.size());
  Drawn_ = false;
}

void TParallelDisplay::Redraw() {
  Clear();
  for (size_t i = 0; i < Ports_.size(); ++i)
    std::fprintf(stderr, "%-*s  %s\033[K\n", static_cast<int>(PortWidth_), Ports_[i].c_str(), State_[i].c_str());
  std::fflush(stderr);
  Drawn_ = true;
  LastDraw_ = std::chrono::steady_clock::now();
}

void TParallelDisplay::Line(size_t target, TConsoleOutput::TLineKind kind, const std::string& text) {
  std::lock_guard<std::mutex> hold(Lock_);
  if (target >= Ports_.size()) return;
  const bool error = kind == TConsoleOutput::lkError;
  // Counted ahead of the quiet check, so the page totals are right under --quiet too.
  if (kind == TConsoleOutput::lkReport) Pages_[target] += PagesReported(text);
  if (Board_) {
    if (kind == TConsoleOutput::lkReport) {
      State_[target] = text;
      Redraw();
      return;
    }
    Clear();
  } else if (kind == TConsoleOutput::lkReport && Quiet_) {
    return;
  }
  std::FILE* stream = error ? stderr : Results_;
  std::fprintf(stream, "%s: %s\n", Ports_[target].c_str(), text.c_str());
  std::fflush(stream);
  if (Board_) Redraw();
}

void TParallelDisplay::Progress(size_t target, const TProgressState& state) {
  if (!Board_) return;
  std::lock_guard<std::mutex> hold(Lock_);
  if (target >= Ports_.size()) return;
  State_[target] = Bar(state);
  // Skipping a redraw loses nothing: the row's text is stored, and the next redraw or Finish shows
  // it.
  if (std::chrono::steady_clock::now() - LastDraw_ >= kRedrawEvery) Redraw();
}

int TParallelDisplay::Pages(size_t target) {
  std::lock_guard<std::mutex> hold(Lock_);
  return target < Pages_.size() ? Pages_[target] : 0;
}

void TParallelDisplay::ProgressEnd(size_t target) {
  (void)target;
}

void TParallelDisplay::Finish() {
  std::lock_guard<std::mutex> hold(Lock_);
  if (Board_ && Drawn_) Redraw();
  // From here on Clear does nothing, so text printed later cannot erase the final board.
  Drawn_ = false;
}

}  // namespace pinwright
