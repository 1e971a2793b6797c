// pinwright-cli: the device actions of the window from scripts and production lines.
// Exit codes: CliExitCodes.h.
#include <string>
#include <vector>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "CliRun.h"
#include "CliSession.h"
#include "ConsoleHost.h"
#include "ParallelRun.h"
#include "SysCalls.h"

using namespace pinwright;

int main(int argc, char** argv) {
  sys::UseUtf8Console();
  // From the start, so that no Ctrl-C is lost: it cancels whatever runs, and the run ends
  // with exit code 130.
  InstallInterruptHandler();

  // The arguments in UTF-8 (on Windows from the wide command line).
  std::vector<std::string> args = sys::Arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  TCliOptions options;
  if (const std::optional<int> rc = ParseCliOptions(args, options)) return *rc;
  if (options.Command == TCliCommand::Ports) return ListPorts();
  if (!CheckCliOptions(options)) return kUsage;
  if (options.Command == TCliCommand::None) return PrintDecoding(options, kDone);

  if (const int rc = BeginCliSession(options); rc != kDone) return rc;
  if (IsProductionRun(options)) return EndCliSession(options, RunProduction(options));
  TCliRun run(options.Quiet, options.Yes);
  if (const int rc = PrepareCliRun(run, options); rc != kDone) return rc;
  const int rc = EndCliSession(options, RunCliCommand(run, options));
  const int decoded = options.Decode ? PrintDecoding(options, rc) : rc;
  // The results printed last may have failed only now, at the final flush.
  return ReportStdoutFailure() && (decoded == kDone || decoded == kDeviceErrors) ? kFileProblem : decoded;
}
