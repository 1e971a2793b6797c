#pragma once
// Production runs: the command on every port named, each target on a thread of its own with
// its own bus, port, device actions, host and program data, then one summary table; the
// serial numbers and the log of ProductionLog.h and SerialNumbers.h. One port with --log or
// --serial runs here too, on the program's own thread and with the output of a plain run.
//
// Before the targets start, the stored settings, the presets file and the memory files are
// read once, on the program's thread, into one configuration that every target copies.
// While several targets run, their waits of a millisecond or more sleep (Clock.h), and the
// signal recording is off. Ctrl-C stops every target as it stops one: the page in transfer
// completes and each target is reset.
#include <optional>
#include <string>
#include <vector>

#include "JsonOutput.h"

namespace pinwright {

struct TCliOptions;

struct TTargetResult {
  std::string Port, Device, Signature;
  int ExitCode = 0;
  int Pages = 0;  // written or read
  double Seconds = 0;
  std::optional<uint64_t> Serial;
  bool SerialUsed = false;
  std::string FlashCrc, EepromCrc, UserCrc, Fuses, LockBits;  // as the log records them
  TCliResult Details;  // what the command found, for --json
};

// Whether the command runs here: several ports, serial numbers or a log.
bool IsProductionRun(const TCliOptions& options);
// Runs the command on every port; the results in port order into *results when given.
// Returns the worst exit code of the targets (or the usage or file problem that stopped
// the run before any target started).
int RunProduction(const TCliOptions& options, std::vector<TTargetResult>* results = nullptr);

// "ok", "failed", "no target", "file problem", "usage", "interrupted" (128 + a signal).
const char* ResultText(int exitCode);
// The summary: a header, then port, signature, result, pages and seconds of each target.
std::string SummaryTable(const std::vector<TTargetResult>& results);
// A port name as part of a file name: letters, digits, '-', '_' and '.' kept, anything
// else '_' ("SIM:1" -> "SIM_1", "/dev/ttyUSB0" -> "dev_ttyUSB0").
std::string FileSafePortName(const std::string& port);
// The pattern with every "{port}" replaced by FileSafePortName(port).
std::string PortFileName(const std::string& pattern, const std::string& port);

}  // namespace pinwright
