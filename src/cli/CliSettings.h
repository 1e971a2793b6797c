#pragma once
// The bus configuration of the command line: the settings the window stored (read
// only: the command line never writes the store), then a preset of "Interfaces.Ini",
// then the options given.
#include <cstdint>
#include <optional>
#include <string>

namespace pinwright {

class TsISPBus;

struct TWiringOptions {
  std::string Port;
  std::string Reset, SCK, MOSI, MISO;  // line names, empty = keep
  std::optional<std::string> Invert;   // comma-separated signal names or "none"; set = exactly these inverted
  int Preset = 0;                      // 1..5, 0 = none
  std::optional<int> SCKPulse, SCKPulseDiff, ResetTime;
  bool NoCleverWrite = false;
  bool NoFold = false;  // one line per port call
};

// The stored bus settings (port, device, timing, wiring), read only.
void ApplyStoredBusSettings(TsISPBus& bus);
// Applies section "Button<n>" of the presets file; false with a reason when it cannot.
bool ApplyPreset(TsISPBus& bus, const std::string& iniFile, int preset, std::string& error);
// Gives `to` the device, wiring, polarities and timing of `from`, not its port: the targets
// of a parallel run, configured once.
void CopyBusSettings(const TsISPBus& from, TsISPBus& to);
// Applies the options; false with a reason for a value it does not know.
bool ApplyWiringOptions(TsISPBus& bus, const TWiringOptions& options, std::string& error);
// False with a reason when two of RESET, SCK and MOSI share one line (no target answers
// that) and the command line put one of them there: by its option, or by the preset.
bool CheckWiring(const TsISPBus& bus, const TWiringOptions& options, bool presetGiven, std::string& error);

// "0x1F", "0b101", "$1F" or decimal, 0 to 0xFFFF: nothing but the prefix and digits
// (no blanks, no sign, no second prefix).
std::optional<uint16_t> ParseBits(const std::string& text);
// Decimal digits only, 0 to 2147483647.
std::optional<int32_t> ParseCount(const std::string& text);

}  // namespace pinwright
