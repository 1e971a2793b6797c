#pragma once
// What a parallel run shows while its targets work. On a terminal (standard output and
// error both, and no --quiet) one line per port, redrawn in place, carries the port's
// progress or its latest report; results and errors are printed above those lines, named
// by their port. Otherwise every report, result and error is a plain line "PORT: text" (the
// reports left out with --quiet) and progress is not shown. Every call takes the one lock:
// the targets report from their own threads.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cstdio>

#include "ConsoleHost.h"

namespace pinwright {

class TParallelDisplay {
 public:
  TParallelDisplay(std::vector<std::string> ports, bool board, bool quiet);
  // A board on a terminal unless --quiet.
  static bool TerminalBoard(bool quiet);

  void Line(size_t target, TConsoleOutput::TLineKind kind, const std::string& text);
  void Progress(size_t target, const TProgressState& state);
  void ProgressEnd(size_t target);
  // The board's last state stays on the screen; the summary follows below it.
  void Finish();
  // Where the targets' results go: standard output, or standard error when that carries
  // the JSON result.
  void SetResultStream(std::FILE* stream) { Results_ = stream; }

  // The console output of one target.
  std::unique_ptr<TConsoleOutput> OutputFor(size_t target);
  // The pages the target's reports counted so far (PagesReported).
  int Pages(size_t target);

 private:
  void Clear();   // lock held
  void Redraw();  // lock held

  std::mutex Lock_;
  std::vector<std::string> Ports_;
  std::vector<std::string> State_;  // each port's board line
  std::vector<int> Pages_;
  size_t PortWidth_ = 0;
  bool Board_;
  bool Quiet_;
  bool Drawn_ = false;
  std::FILE* Results_ = stdout;
  std::chrono::steady_clock::time_point LastDraw_{};
};

// The pages a target's reports count: "%d pages ok" of the page loops, one for the user
// signature's page written or read; 0 for any other report.
int PagesReported(const std::string& report);

}  // namespace pinwright
