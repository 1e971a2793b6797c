#include "CliSession.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>

#include "CliExitCodes.h"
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
    std::fprintf(stderr, "cannot write %s: %s\n", o.Vcd.c_str(), why.c_str());
    return kFileProblem;
  }
  return kDone;
}

int EndCliSession(const TCliOptions& o, int rc) {
  // The simulated chip keeps its memory in its file between commands: a write it could not
  // keep there is lost for the next command.
  for (const SimulatedChipSaveError& e : SimulatedChipSaveErrors()) {
    std::fprintf(stderr, "cannot write the simulated chip to %s: %s\n", e.Path.c_str(), e.Reason.c_str());
    if (rc == kDone) rc = kFileProblem;
  }
  std::string why;
  if (!StopRecording(&why)) {
    std::fprintf(stderr, "cannot write %s: %s\n", o.Vcd.c_str(), why.c_str());
    if (rc == kDone) rc = kFileProblem;
  }
  return rc;
}

}  // namespace pinwright
