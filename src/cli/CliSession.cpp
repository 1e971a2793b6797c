#include "CliSession.h"

#include <cstdio>
#include <string>

#include "CliExitCodes.h"
#include "CliOptions.h"
#include "ProgramData.h"
#include "SignalRecorder.h"
#include "SimulatedChips.h"

namespace pinwright {

int BeginCliSession(const TCliOptions& o) {
  InitData();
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
