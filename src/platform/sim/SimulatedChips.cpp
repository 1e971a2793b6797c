/*
 * Turns port names into chip numbers and hands out one chip model, and one FTDI model in front of
 * it, for a number. Both sit in a single table under one lock and are made at the first request,
 * so later requests get the same object. Number 0, or a number outside 1 to 16, leads to the
 * shared model instead. At exit the chips that were made are flushed to their files.
 */
#include "SimulatedChips.h"

#include <array>
#include <cstdlib>
#include <mutex>

#include "FtdiModel.h"
#include "SimulatedTarget.h"
#include "SysCalls.h"

namespace pinwright {

namespace {

struct Chips {
  std::mutex Lock;
  std::array<std::shared_ptr<SimulatedTarget>, kSimulatedChips + 1> Targets;
  std::array<std::shared_ptr<FtdiModel>, kSimulatedChips + 1> Models;
  bool FlushRegistered = false;
};

// SimulatedChip calls this before it registers the exit handler, so the table is built first and,
// by the language's reverse order at exit, still exists when FlushChipsAtExit runs.
Chips& TheChips() {
  static Chips chips;
  return chips;
}

void FlushChipsAtExit() {
  Chips& c = TheChips();
  std::lock_guard<std::mutex> hold(c.Lock);
  for (int n = 1; n <= kSimulatedChips; ++n)
    if (c.Targets[static_cast<size_t>(n)]) c.Targets[static_cast<size_t>(n)]->Flush();
}

// "n" for 1 to 16, written as digits without a leading zero; -1 otherwise.
int ChipNumberText(const std::string& text) {
  if (text.empty() || text.size() > 2 || text[0] < '1' || text[0] > '9') return -1;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  // Two digits at most keep n at 99 or less: 16 passes, 17 gives -1.
  return n <= kSimulatedChips ? n : -1;
}

}  // namespace

int SimulatedChipNumber(const std::string& portName) {
  std::string rest = portName;
  if (rest.compare(0, 5, "ftdi:") == 0) rest = rest.substr(5);
  if (rest == "SIM") return 0;
  if (rest.compare(0, 4, "SIM:") != 0) return -1;
  return ChipNumberText(rest.substr(4));
}

bool IsSimulatedSerialPortName(const std::string& portName) {
  return portName.compare(0, 5, "ftdi:") != 0 && SimulatedChipNumber(portName) >= 0;
}

std::string SimulatedChipFilePath(int number) {
  std::string path = SimulatedTarget::DefaultFilePath();
  if (number <= 0 || path.empty()) return path;
  const size_t slash = path.find_last_of(sys::PathSeparators());
  const size_t dot = path.find_last_of('.');
  std::string tag = "-";
  tag += std::to_string(number);
  // Without a slash, slash + 1 wraps to 0, so a name whose only dot comes first counts as having
  // no extension: .bin becomes .bin-3, and a.d/chip becomes a.d/chip-3.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return path + tag;
  return path.substr(0, dot) + tag + path.substr(dot);
}

std::shared_ptr<SimulatedTarget> SimulatedChip(int number) {
  if (number <= 0 || number > kSimulatedChips) return SharedSimulatedTarget();
  Chips& c = TheChips();
  std::lock_guard<std::mutex> hold(c.Lock);
  auto& slot = c.Targets[static_cast<size_t>(number)];
  if (!slot) {
    slot = std::make_shared<SimulatedTarget>(SimulatedChipFilePath(number));
    if (!c.FlushRegistered) {
      // A port that is never closed still leaves its writes in the file.
      std::atexit(FlushChipsAtExit);
      c.FlushRegistered = true;
    }
  }
  return slot;
}

std::shared_ptr<FtdiModel> SimulatedFtdiModel(int number) {
  if (number <= 0 || number > kSimulatedChips) return SharedFtdiModel();
  // Fetched before the lock is taken: SimulatedChip locks the same mutex, which is not recursive.
  std::shared_ptr<SimulatedTarget> chip = SimulatedChip(number);
  Chips& c = TheChips();
  std::lock_guard<std::mutex> hold(c.Lock);
  auto& slot = c.Models[static_cast<size_t>(number)];
  if (!slot) slot = std::make_shared<FtdiModel>(std::move(chip));
  return slot;
}

std::vector<SimulatedChipSaveError> SimulatedChipSaveErrors() {
  std::vector<SimulatedChipSaveError> out;
  if (const std::string e = SharedSimulatedTargetSaveError(); !e.empty()) out.push_back({SharedSimulatedTarget()->FilePath(), e});
  Chips& c = TheChips();
  std::lock_guard<std::mutex> hold(c.Lock);
  for (int n = 1; n <= kSimulatedChips; ++n) {
    const auto& t = c.Targets[static_cast<size_t>(n)];
    if (t && !t->SaveError().empty()) out.push_back({t->FilePath(), t->SaveError()});
  }
  return out;
}

}  // namespace pinwright
