#pragma once
// One run of the command line against one target: the bus, the HEX component, the actions
// and the host, set up from the options and the memory files loaded.
#include <stdexcept>
#include <string>

#include "AVRProgTool.h"
#include "ConsoleHost.h"
#include "DeviceActions.h"
#include "HexFile.h"
#include "JsonOutput.h"
#include "ProgramData.h"

namespace pinwright {

struct TCliOptions;

// A file that cannot be read or written: exit code 4.
class TFileProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCliRun {
 public:
  // The program data starts as a copy of ProgData: each target keeps its own.
  TCliRun(bool quiet, bool yes);
  TCliRun(const TCliRun&) = delete;
  TCliRun& operator=(const TCliRun&) = delete;

  // Panes as the window shows them at start: every byte FF, sized to the device.
  void FillPanes();
  // Loads a file into its pane before the device is touched, so a bad file changes nothing.
  // "-" is standard input, in the form StandardStreamsBinary says.
  void Load(TMemoryKind kind, const std::string& file);
  // Saves a pane by the file writer's rules: a failed save leaves no half file. "-" is
  // standard output.
  void Save(TMemoryKind kind, const std::string& file);
  bool StandardStreamsBinary = false;

  bool NoProgMode() const { return Host.Reported("Error going into programming mode"); }

  // Runs one memory's action when its file was named and no interrupt came; false when
  // it did not run or the target did not answer (rc then says why).
  bool RunFor(const std::string& file, void (TDeviceActions::*act)(), int& rc);

  TData Data;
  TsISPBus Bus;
  THexFile Loader;
  TConsoleHost Host;
  TDeviceActions Actions;
  // What the command found, for --json: filled by the command as it runs.
  TCliResult Result;
};

// The bus as the options say (stored settings, preset, wiring), the fuse and lock-bit
// values checked against the device, the panes filled and the command's files loaded.
// Returns the exit code of a failure (printed), else kDone; the target is not touched.
int PrepareCliRun(TCliRun& run, const TCliOptions& options);

// Throws TFileProblem ("cannot write <file>: <reason>") when the file cannot be written as
// an output; nothing is changed. A pipe or a device is left to the write itself.
void CheckOutputFile(const std::string& file);

}  // namespace pinwright
