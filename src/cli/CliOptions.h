#pragma once
// The command line's options: what was typed, parsed and checked before anything else runs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CliSettings.h"
#include "ProductionLog.h"
#include "SerialNumbers.h"
#include "LineTest.h"

namespace pinwright {

// None: no command, only `--decode --vcd FILE`.
enum class TCliCommand { None, Ports, Signature, Reset, Erase, Read, Write, Verify, Program, Fuses, LockBits, Calibrate, Detect, Lines };

struct TMemoryFiles {
  std::string Flash, Eeprom, User;
  bool Any() const { return !Flash.empty() || !Eeprom.empty() || !User.empty(); }
};

struct TCliOptions {
  TCliCommand Command = TCliCommand::None;
  TWiringOptions Wiring;  // SCKPulse, SCKPulseDiff, ResetTime and Invert set by CheckCliOptions
  bool PortGiven = false;
  // Every --port and every name of --ports, in order; Wiring.Port is the one when there is one.
  std::vector<std::string> Ports, PortLists;
  bool InvertGiven = false;
  std::string Invert;
  std::optional<std::string> PresetText;
  std::optional<int> Preset;  // set by CheckCliOptions
  std::optional<std::string> SckPulseText, SckPulseDiffText, ResetTimeText;
  std::string Vcd;
  std::optional<std::string> Format;  // "hex" or "bin": the form of "-" (standard input or output)
  std::string ConfigDir;  // --config-dir: looked in first for the INI files
  int Verbose = 0;        // -v: the bus's steps, -vv: its frames too, on standard error
  bool Json = false;      // --json: the result as one JSON object on standard output
  bool Yes = false, Quiet = false;
  TMemoryFiles Files;
  bool NoVerify = false;                                 // write --no-verify
  std::string FuseBits, LockBits, WriteFuses, WriteLocks;  // as typed
  std::string PulseText;                                 // calibrate --pulse
  // Production runs: serial numbers and the log, as typed.
  std::optional<std::string> SerialText;
  std::string SerialAt, SerialFormatText = "le32", SerialFile;
  bool SerialOverwrite = false;
  std::string Log, LogFormatText = "csv";
  bool Decode = false;                                   // print the frames of the --vcd recording
  bool DetectAll = false, DetectSave = false;            // detect --all, --save
  std::optional<int> PresetOut;                          // detect --preset-out
  std::optional<std::string> LinesSet;                   // lines --set

  // Set by CheckCliOptions.
  std::optional<uint16_t> FuseValue, LockValue;
  std::string FuseOption, LockOption;  // the option the value came from, for the messages
  int Pulse = 0;
  std::optional<uint64_t> SerialStart;
  TSerialPlace SerialPlace;
  TSerialFormat SerialFormat;
  TLogFormat LogFormat = TLogFormat::Csv;
  TOutputSettings Outputs;  // lines --set
};

// The most targets one run programs at once.
inline constexpr size_t kMostPorts = 32;
// Whether the command may run on several ports at once.
bool RunsOnSeveralPorts(TCliCommand command);

// The command's name as typed ("signature", "lockbits").
const char* CliCommandName(TCliCommand command);

// Parses the arguments (argv[0] left out, in UTF-8). Returns the exit code when the run
// ends here (help, version, a parse error: the parser has printed it), else nothing.
std::optional<int> ParseCliOptions(const std::vector<std::string>& args, TCliOptions& options);

// Checks the values the parser leaves as text and what belongs together; false after
// printing why (a usage error).
bool CheckCliOptions(TCliOptions& options);

}  // namespace pinwright
