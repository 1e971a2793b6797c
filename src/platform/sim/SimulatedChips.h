#pragma once
// The numbered simulated chips: "SIM:1" to "SIM:16" behind a serial adapter and
// "ftdi:SIM:1" to "ftdi:SIM:16" behind an FTDI adapter, so that several targets can be
// programmed at once without hardware. Chip n is one chip whichever adapter reaches it
// (as "SIM" and "ftdi:SIM" are the one shared chip), with a file of its own beside the
// shared chip's: sim-at89s5253.bin gives sim-at89s5253-3.bin for chip 3. Plain "SIM" stays
// SharedSimulatedTarget().
//
// The chips are created on first use, from any thread (a lock guards the list); each one
// is used by one target at a time.
#include <memory>
#include <string>
#include <vector>

namespace pinwright {

class SimulatedTarget;
class FtdiModel;

inline constexpr int kSimulatedChips = 16;

// 0 for "SIM" and "ftdi:SIM", n for "SIM:n" and "ftdi:SIM:n" (1 to 16, no leading zero),
// -1 for every other name.
int SimulatedChipNumber(const std::string& portName);
// Whether the name is a simulated chip behind the serial adapter ("SIM", "SIM:n").
bool IsSimulatedSerialPortName(const std::string& portName);

// The file of chip n: SimulatedTarget::DefaultFilePath() for 0, else that name with "-n"
// before its extension. Empty when there is no place for the default one.
std::string SimulatedChipFilePath(int number);
// Chip n (0: the shared one).
std::shared_ptr<SimulatedTarget> SimulatedChip(int number);
// The FTDI adapter model in front of chip n (0: the shared one).
std::shared_ptr<FtdiModel> SimulatedFtdiModel(int number);

// The chips (the shared one included) whose file could not be written: their files and why.
struct SimulatedChipSaveError {
  std::string Path, Reason;
};
std::vector<SimulatedChipSaveError> SimulatedChipSaveErrors();

}  // namespace pinwright
