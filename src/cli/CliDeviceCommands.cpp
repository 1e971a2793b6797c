// The commands on the device as a whole: signature, reset, erase, fuse and lock bits,
// calibration; and the port list.
#include <cstdio>
#include <optional>
#include <string>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "ConfigValues.h"
#include "ControlLinePort.h"
#include "JsonOutput.h"
#include "ProgramData.h"

namespace pinwright {

namespace {

// Prints nothing when the run is not quiet, so it suits only a line that the host already holds,
// such as the last of StatusLines().
void PrintResult(const TCliRun& run, const std::string& text) {
  // Query results are the command's answer: printed even with --quiet.
  if (run.Host.Quiet()) run.Host.Say(text);
}

}  // namespace

// An empty optional leaves the result as it was, so a failed read neither clears nor invents a
// value there.
void NoteConfigRead(TCliRun& run, bool fuses) {
  const std::optional<uint16_t> v = fuses ? run.Actions.FusesRead() : run.Actions.LockBitsRead();
  if (v) (fuses ? run.Result.Fuses : run.Result.LockBits) = v;
}

int ListPorts(bool json) {
  if (json) {
    std::puts(PortsJson(ListSerialPortsWithSim()).c_str());
    return kDone;
  }
  for (const auto& p : ListSerialPortsWithSim()) {
    // An empty device or model is left out together with its tab, so a line has one to three
    // fields.
    std::string line = p.Name;
    if (!p.Device.empty()) line += "\t" + p.Device;
    if (!p.Model.empty()) line += "\t" + p.Model;
    std::puts(line.c_str());
  }
  return kDone;
}

int RunSignature(TCliRun& run) {
  run.Actions.ProgEnableActExecute();
  const std::string& sig = run.Data.SignatureText;
  // An interrupt gives the exit code, after the command.
  if (g_Interrupted) return kDone;
  if (run.NoProgMode() || run.Actions.PortFailed()) return kNoTarget;
  // A signature made up only of F counts as unread: "FFFFFF" is refused, while "FF51FF" passes
  // because one digit differs.
  if (sig.empty() || sig.find_first_not_of('F') == std::string::npos) {
    run.Host.Complain("the signature cannot be read");
    return kNoTarget;
  }
  run.Result.Device = run.Bus.DeviceName();
  run.Result.Signature = sig;
  run.Host.Say(run.Bus.DeviceName() + "  Signature : " + sig);
  return kDone;
}

int RunReset(TCliRun& run, const TCliOptions& o) {
  run.Actions.ResetActExecute();
  if (run.Actions.PortFailed()) return kNoTarget;
  run.Result.Device = run.Bus.DeviceName();
  if (!o.Quiet && !g_Interrupted) run.Host.Say("Chip Reset: " + run.Bus.DeviceName());
  return kDone;
}

int RunErase(TCliRun& run, const TCliOptions& o) {
  run.Actions.EraseActExecute();
  if (run.NoProgMode() || run.Actions.PortFailed()) return kNoTarget;
  if (!o.Quiet && !g_Interrupted) run.Host.Say("Chip Erase: done");
  return kDone;
}

// With a value on the command line this writes, reads back and compares; without one it only
// reads. The value sits in FuseValue or LockValue, whichever belongs to the command.
int RunConfigBits(TCliRun& run, const TCliOptions& o) {
  auto& A = run.Actions;
  auto& H = run.Host;
  const bool fuses = o.Command == TCliCommand::Fuses;
  const std::optional<uint16_t> value = fuses ? o.FuseValue : o.LockValue;
  if (value && fuses) {
    // The action takes no arguments, so the flag and the mask have to be in run.Data before it is
    // called.
    run.Data.WriteFuses = true;
    run.Data.FuseMask = *value;
    A.WriteUserFusesActExecute();
  } else if (value) {
    run.Data.WriteLockBits = true;
    run.Data.LockBitMask = *value;
    A.WriteLockBitsActExecute();
  }
  // An interrupt gives the exit code, after the command.
  if (g_Interrupted) return kDone;
  if (value) {
    if (run.NoProgMode() || A.PortFailed()) return kNoTarget;
    const bool same = ReadConfigBack(A, H, fuses, *value);
    // Noted before the comparison is judged, so a value that came back different still reaches the
    // result.
    NoteConfigRead(run, fuses);
    // A mismatch while programming mode is missing means no target (3); with the target answering
    // it is a device error (1).
    if (!same) return run.NoProgMode() ? kNoTarget : kDeviceErrors;
    PrintResult(run, H.StatusLines().back());
    return kDone;
  }
  fuses ? A.ReadUserFusesActExecute() : A.ReadLockBitsActExecute();
  if (run.NoProgMode() || A.PortFailed()) return kNoTarget;
  NoteConfigRead(run, fuses);
  if (!g_Interrupted && ConfigRead(H, fuses)) PrintResult(run, H.StatusLines().back());
  return kDone;
}

int RunCalibrate(TCliRun& run, const TCliOptions& o) {
  run.Host.SetCalibratePulse(o.Pulse);
  run.Actions.CalibrateActExecute();
  // An interrupt gives the exit code, after the command.
  if (g_Interrupted) return kDone;
  if (run.Actions.PortFailed()) return kNoTarget;
  // Tested before the pulse difference is read, because without programming mode that number would
  // describe no measurement.
  if (!run.Bus.LastProgEnableOk()) {
    // Nothing was measured: no difference to print.
    run.Host.ReportMessage("Error going into programming mode", rkStatus);
    return kNoTarget;
  }
  const bool passed = run.Actions.CalibrationChecked();
  // The difference and the check's outcome are stored and printed for a failed check too; only the
  // exit code differs, 0 or 1.
  run.Result.SckPulseDifferenceUs = run.Bus.SCKPulseDiff();
  run.Result.CheckPassed = passed;
  run.Host.Say("SCK pulse difference: " + std::to_string(run.Bus.SCKPulseDiff()) + " us");
  run.Host.Say(std::string("check ") + (passed ? "passed" : "failed"));
  return passed ? kDone : kDeviceErrors;
}

}  // namespace pinwright
