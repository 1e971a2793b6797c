// The wiring aids: find the wiring (detect), test each line (lines), and the frames of a
// signal recording (--decode).
#include <cstdio>
#include <string>

#include "BusSettings.h"
#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "CliRun.h"
#include "ConsoleHost.h"
#include "DataFiles.h"
#include "FileWriter.h"
#include "IniTools.h"
#include "LineTest.h"
#include "SignalDecode.h"
#include "Tools.h"
#include "WiringSearch.h"

namespace pinwright {

namespace {

constexpr const char* kPresets = "Interfaces.Ini";
// A recording of a whole chip is a few hundred megabytes at the most.
constexpr size_t kLargestRecording = size_t{2} << 30;

std::string OutputsOf(const TWiring& w) {
  const std::string all = DescribeWiring(w);
  return all.substr(0, all.find(",miso:"));
}

// The user's Interfaces.Ini, made from the file in use (or empty) when there is none.
std::string UserPresetsFile(const TCliRun& run, std::string& error) {
  const TDataFile copy = UserCopyOfDataFile(run.Data.ExeDir, kPresets, error);
  if (!error.empty() || !copy.Path.empty()) return copy.Path;
  const std::string dir = UserDataDir();
  if (dir.empty() || !ForceDirectories(dir)) {
    error = "no folder for the user's " + std::string(kPresets);
    return {};
  }
  return dir + kPresets;
}

}  // namespace

int RunDetect(TCliRun& run, const TCliOptions& o) {
  TWiringSearch search(run.Bus);
  search.All = o.DetectAll;
  TProgressState progress;
  progress.Caption = "Searching the wiring";
  progress.Visible = true;
  search.OnProgress = [&](int done, int total, const TWiring& trying) {
    progress.Maximum = total;
    progress.Position = done;
    progress.InfoLine = "trying " + OutputsOf(trying) + " (Ctrl-C stops)";
    run.Host.ProgressUpdate(progress);
    return g_Interrupted == 0;
  };
  const TSearchReport report = search.Run(ReadPresetWirings(FindDataFile(run.Data.ExeDir, kPresets).Path));
  run.Host.ProgressClose();
  if (report.End == TSearchEnd::Cancelled) return kDone;  // the interrupt gives the exit code
  if (report.End != TSearchEnd::Found) {
    run.Host.Complain(report.Text().substr(0, report.Text().size() - 1));
    return kNoTarget;
  }
  for (const TWiringMatch& m : report.Matches) {
    char sig[16];
    std::snprintf(sig, sizeof sig, "%04X", m.Signature);
    run.Result.Wirings.push_back({DescribeWiring(m.Wiring), sig});
    run.Host.Say(DescribeWiring(m.Wiring) + "  signature " + sig);
  }
  const TWiring& found = report.Matches.front().Wiring;
  int rc = kDone;
  if (o.DetectSave) {
    TsISPBus& bus = run.Bus;
    ApplyWiring(bus, found);
    if (!SaveWiringSettings(bus)) {
      run.Host.Complain("the wiring could not be stored as the window's settings");
      rc = kFileProblem;
    } else if (!run.Host.Quiet()) {
      run.Host.Say("stored as the window's settings");
    }
  }
  if (o.PresetOut) {
    std::string error;
    const std::string file = UserPresetsFile(run, error);
    if (error.empty()) error = WritePresetWiring(file, *o.PresetOut, "Detected", found);
    if (!error.empty()) {
      run.Host.Complain(error);
      rc = kFileProblem;
    } else if (!run.Host.Quiet()) {
      run.Host.Say("written as preset " + std::to_string(*o.PresetOut) + " of " + file);
    }
  }
  return rc;
}

int RunLines(TCliRun& run, const TCliOptions& o) {
  if (!ApplyOutputSettings(run.Bus, o.Outputs)) {
    run.Host.Complain("cannot set the lines of " + run.Bus.Port());
    return kNoTarget;
  }
  const auto states = ReadInputStates(run.Bus);
  if (!states) {
    run.Host.Complain("cannot read the lines of " + run.Bus.Port());
    return kNoTarget;
  }
  run.Result.Lines = std::array<bool, 4>{states->CTS, states->DSR, states->RI, states->DCD};
  run.Host.Say(FormatInputStates(*states));
  return kDone;
}

int PrintDecoding(const TCliOptions& o, int rc) {
  std::string text;
  const TReadResult read = ReadWholeFile(o.Vcd, text, kLargestRecording);
  if (read != TReadResult::Ok) {
    const std::string problem = InputFileProblem(o.Vcd);
    PrintDiagnostic("cannot read " + o.Vcd + ": " + (problem.empty() ? std::string("too large") : problem));
    return rc == kDone ? kFileProblem : rc;
  }
  SignalTrace trace;
  std::string why;
  if (!ReadVcd(text, trace, why)) {
    PrintDiagnostic(o.Vcd + ": " + why);
    return rc == kDone ? kFileProblem : rc;
  }
  const int device = RegIntValue(SettingsKey, "DeviceIndex", 9, 9, false);
  std::fputs(DecodingText(DecodeTrace(trace, device)).c_str(), stdout);
  return rc;
}

}  // namespace pinwright
