#include <cstdio>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOptions.h"
#include "CliRun.h"

namespace pinwright {

namespace {

int RunCommand(TCliRun& run, const TCliOptions& o) {
  switch (o.Command) {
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
  }
  return kDone;
}

}  // namespace

int RunCliCommand(TCliRun& run, const TCliOptions& o) {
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

  if (g_Interrupted) {
    // The page in transfer has completed; leave the target running, not in programming mode.
    run.Bus.ResetTarget();
    run.Host.Complain("interrupted");
    rc = kInterrupted;
  }
  run.Bus.Close();
  return rc;
}

}  // namespace pinwright
