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
#include "JsonOutput.h"
#include "SysCalls.h"

#include <cstdio>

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
  if (options.Command == TCliCommand::Ports) return ListPorts(options.Json);
  // With --json every end of the command leaves its object on standard output.
  TCliResult early;
  early.Command = CliCommandName(options.Command);
  early.Port = options.Wiring.Port;
  auto endEarly = [&](int rc) {
    early.ExitCode = rc;
    if (options.Json) std::puts(ResultJson(early).c_str());
    return rc;
  };
  if (!CheckCliOptions(options)) return endEarly(kUsage);
  if (options.Command == TCliCommand::None) return PrintDecoding(options, kDone);

  if (const int rc = BeginCliSession(options); rc != kDone) return endEarly(rc);
  if (IsProductionRun(options)) {
    std::vector<TTargetResult> results;
    const int rc = EndCliSession(options, RunProduction(options, &results));
    if (options.Json) std::puts(ProductionJson(early.Command, rc, results).c_str());
    return rc;
  }
  TCliRun run(options.Quiet, options.Yes);
  if (options.Json) run.Host.SetLinesToStderr(true);
  if (const int rc = PrepareCliRun(run, options); rc != kDone) {
    if (early.Port.empty()) early.Port = run.Bus.Port();
    early.Errors = run.Host.Complaints();
    return endEarly(rc);
  }
  const int rc = EndCliSession(options, RunCliCommand(run, options));
  const int decoded = options.Decode ? PrintDecoding(options, rc) : rc;
  if (options.Json) {
    run.Result.ExitCode = decoded;
    std::puts(ResultJson(run.Result).c_str());
  }
  // The results printed last may have failed only now, at the final flush.
  return ReportStdoutFailure() && (decoded == kDone || decoded == kDeviceErrors) ? kFileProblem : decoded;
}
