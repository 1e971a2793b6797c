#include "CliSession.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>

#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliOptions.h"
#include "DataFiles.h"
#include "ProgramData.h"
#include "SignalRecorder.h"
#include "SimulatedChips.h"
#include "SysCalls.h"

namespace pinwright {

int BeginCliSession(const TCliOptions& o) {
  InitData();
  if (!o.ConfigDir.empty()) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(sys::FsPath(o.ConfigDir), ec);
    SetConfigDir(ec ? o.ConfigDir : sys::Utf8(dir));
  }
  std::string why;
  if (!o.Vcd.empty() && !StartRecording(o.Vcd, &why)) {
    PrintDiagnostic("cannot write " + o.Vcd + ": " + why);
    return kFileProblem;
  }
  return kDone;
}

int EndCliSession(const TCliOptions& o, int rc) {
  // The simulated chip keeps its memory in its file between commands: a write it could not
  // keep there is lost for the next command.
  for (const SimulatedChipSaveError& e : SimulatedChipSaveErrors()) {
    PrintDiagnostic("cannot write the simulated chip to " + e.Path + ": " + e.Reason);
    if (rc == kDone) rc = kFileProblem;
  }
  std::string why;
  if (!StopRecording(&why)) {
    PrintDiagnostic("cannot write " + o.Vcd + ": " + why);
    if (rc == kDone) rc = kFileProblem;
  }
  return rc;
}

}  // namespace pinwright
