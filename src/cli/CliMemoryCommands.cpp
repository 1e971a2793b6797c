// The commands on the memories: read into files, write and verify from files, program all.
#include <cstdio>
#include <string>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "ConfigValues.h"
#include "ProgramData.h"

namespace pinwright {

namespace {

// The memory's name in the results, as its option says it.
std::string MemoryName(TMemoryKind kind) { return kind == mtData ? "eeprom" : kind == mtUser ? "user" : "flash"; }

}  // namespace

// Goes through flash, eeprom and user signature in turn, and a failure in one does not stop the
// next. The exit code keeps the first failure.
int RunRead(TCliRun& run, const TCliOptions& o) {
  struct Step {
    const std::string& file;
    TMemoryKind kind;
    void (TDeviceActions::*act)();
    const char* ok;
  };
  int rc = kDone;
  // The last column is the text that the action reports on success; the loop below looks for it in
  // the status lines, so it has to match that wording exactly.
  for (const Step& s : {Step{o.Files.Flash, mtProgram, &TDeviceActions::ReadMemPageActExecute, " pages ok"},
                        Step{o.Files.Eeprom, mtData, &TDeviceActions::ReadDataPageActExecute, " pages ok"},
                        Step{o.Files.User, mtUser, &TDeviceActions::ReadUserPageActExecute, "User Sig readed"}}) {
    if (!run.RunFor(s.file, s.act, rc)) continue;
    // Recorded before success is known, so a read that failed is listed with the pages it got
    // through.
    run.Result.Memories.push_back({MemoryName(s.kind), s.file, "read", run.Actions.PagesDone(), std::nullopt, {}});
    bool ok = false;
    for (const auto& line : run.Host.StatusLines())
      if (line.find(s.ok) != std::string::npos) ok = true;
    // The file is saved only after the success text was seen and nothing cut the read short, so an
    // existing file is not replaced by a partial image.
    if (!ok || run.Data.Aborted || g_Interrupted) {
      if (!run.Data.Aborted && !g_Interrupted && !run.Actions.PortFailed()) run.Host.Complain("reading failed; " + s.file + " not written");
      // Keeps a code set earlier, for example by RunFor, and puts 1 only in place of 0.
      rc = rc == kDone ? kDeviceErrors : rc;
      continue;
    }
    run.Save(s.kind, s.file);
  }
  return rc;
}

// For write, each memory is written and then verified before the next one starts; for verify, the
// write half is skipped.
int RunWriteOrVerify(TCliRun& run, const TCliOptions& o) {
  // A write is compared with its file afterwards: a page the chip did not take, or a
  // blank page skipped over a used chip, shows there.
  struct Step {
    const std::string& file;
    TMemoryKind kind;
    void (TDeviceActions::*write)();
    void (TDeviceActions::*verify)();
  };
  const bool write = o.Command == TCliCommand::Write;
  const TConsoleHost& H = run.Host;
  int rc = kDone;
  int errors = 0;
  for (const Step& s : {Step{o.Files.Flash, mtProgram, &TDeviceActions::WriteMemPageActExecute, &TDeviceActions::VerifyProgMemActExecute},
                        Step{o.Files.Eeprom, mtData, &TDeviceActions::WriteDataPageActExecute, &TDeviceActions::VerifyDataMemActExecute},
                        Step{o.Files.User, mtUser, &TDeviceActions::WriteUserPageActExecute, &TDeviceActions::VerifyUserMemActExecute}}) {
    if (write) {
      if (!run.RunFor(s.file, s.write, rc)) continue;
      run.Result.Memories.push_back({MemoryName(s.kind), s.file, "write", run.Actions.PagesDone(), std::nullopt, {}});
      // A reported write error sets the exit code but does not leave the loop, so the verify still
      // runs and lists the differences.
      if (H.Reported("to many errors at page") || H.Reported("Error User Sig") || H.Reported("page mode not supported"))
        rc = kDeviceErrors;
      if (o.NoVerify) continue;
    }
    // Reset for each memory, so the count in its record is its own; errors adds them up for the
    // exit code.
    run.Data.VerifyErrors = 0;
    if (!run.RunFor(s.file, s.verify, rc)) continue;
    errors += run.Data.VerifyErrors;
    run.Result.Memories.push_back({MemoryName(s.kind), s.file, "verify", std::nullopt, run.Data.VerifyErrors, H.Differences()});
  }
  // Differences give 1 only when nothing set a code before: with 3 from a lost target and 5
  // differences the result stays 3.
  if (rc == kDone && errors > 0) rc = kDeviceErrors;
  return rc;
}

int RunProgram(TCliRun& run, const TCliOptions& o) {
  const TConsoleHost& H = run.Host;
  // Both flags are set on each run, so a value not asked for is switched off; its mask of 0 is
  // then only a filler.
  run.Data.WriteFuses = o.FuseValue.has_value();
  run.Data.FuseMask = o.FuseValue.value_or(0);
  run.Data.WriteLockBits = o.LockValue.has_value();
  run.Data.LockBitMask = o.LockValue.value_or(0);
  run.Actions.ProgAllActExecute();
  run.Result.Pages = run.Actions.PagesDone();
  run.Result.Differences = run.Data.VerifyErrors;
  run.Result.FirstDifferences = H.Differences();
  // The order decides the code: a reported failure gives 1 even if programming mode is gone, then
  // a missing mode gives 3, and a run without its closing "ready" text gives 1.
  if (H.Reported("Programming fails !")) return kDeviceErrors;
  if (run.NoProgMode()) return kNoTarget;
  if (!H.Reported("Programming ready in")) return kDeviceErrors;
  int rc = kDone;
  if (o.FuseValue || o.LockValue) {
    // In the order they were written; then the target runs again, as after the run.
    if (o.LockValue && !g_Interrupted) {
      // A mismatch here does not skip the fuse check below, so both values are read and noted even
      // when the first one differs.
      if (!ReadConfigBack(run.Actions, run.Host, false, *o.LockValue)) rc = kDeviceErrors;
      NoteConfigRead(run, false);
    }
    if (o.FuseValue && !g_Interrupted) {
      if (!ReadConfigBack(run.Actions, run.Host, true, *o.FuseValue)) rc = kDeviceErrors;
      NoteConfigRead(run, true);
    }
    if (!g_Interrupted) run.Actions.ResetActExecute();
  }
  return rc;
}

}  // namespace pinwright
