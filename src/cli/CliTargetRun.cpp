#include <cstdio>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "CliTrace.h"

namespace pinwright {

namespace {

int RunCommand(TCliRun& run, const TCliOptions& o) {
  switch (o.Command) {
    case TCliCommand::None: return kDone;
    case TCliCommand::Ports: return ListPorts();
    case TCliCommand::Signature: return RunSignature(run);
    case TCliCommand::Reset: return RunReset(run, o);
    case TCliCommand::Erase: return RunErase(run, o);
    case TCliCommand::Read: return RunRead(run, o);
    case TCliCommand::Write:
    case TCliCommand::Verify: return RunWriteOrVerify(run, o);
    case TCliCommand::Program: return RunProgram(run, o);
    case TCliCommand::Fuses:
    case TCliCommand::LockBits: return RunConfigBits(run, o);
    case TCliCommand::Calibrate: return RunCalibrate(run, o);
    case TCliCommand::Detect: return RunDetect(run, o);
    case TCliCommand::Lines: return RunLines(run, o);
  }
  return kDone;
}

}  // namespace

namespace {

// The command with the port opened and closed around it.
int RunOnOpenPort(TCliRun& run, const TCliOptions& o) {
  if (!run.Bus.Open()) {
    std::string why = run.Bus.LastOpenErrorText();
    run.Host.Complain("cannot open port " + run.Bus.Port() + (why.empty() ? "" : ": ") + why);
    return kNoTarget;
  }

  int rc = kDone;
  try {
    // Interrupted before the target was touched: only the reset below.
    if (!g_Interrupted) rc = RunCommand(run, o);
  } catch (const TFileProblem& e) {
    run.Host.Complain(e.what());
    rc = kFileProblem;
  }
  // The adapter went away or the lines did not move: the port is not reachable.
  if (run.Actions.PortFailed()) rc = kNoTarget;
  if (!run.Host.Errors().empty() && rc == kDone) rc = kFileProblem;

  if (g_Interrupted || run.Host.OutputFailed()) {
    // The page in transfer has completed; leave the target running, not in programming mode.
    run.Bus.ResetTarget();
    if (o.Command == TCliCommand::Program && run.Actions.ChipErases() > 0 && !run.Host.Reported("Programming ready in"))
      run.Host.Complain("the chip was erased and is incomplete: program it again");
  }
  // Nobody took the results: a file problem, however the command went.
  if (ReportStdoutFailure() && (rc == kDone || rc == kDeviceErrors)) rc = kFileProblem;
  if (g_Interrupted) {
    run.Host.Complain("interrupted");
    rc = kSignalBase + g_Interrupted;
  }
  run.Bus.Close();
  return rc;
}

}  // namespace

int RunCliCommand(TCliRun& run, const TCliOptions& o) {
  run.Result.Command = CliCommandName(o.Command);
  run.Result.Port = run.Bus.Port();
  AttachTraces(run.Bus, o.Verbose);
  // JSON takes standard output: the texts go to standard error.
  if (o.Json) run.Host.SetLinesToStderr(true);
  const int rc = RunOnOpenPort(run, o);
  run.Result.ExitCode = rc;
  run.Result.Errors = run.Host.Complaints();
  return rc;
}

}  // namespace pinwright
