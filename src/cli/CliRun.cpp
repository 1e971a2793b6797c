#include "CliRun.h"

#include <cstdio>

#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliOptions.h"
#include "CliSettings.h"
#include "ConfigValues.h"
#include "DataFiles.h"
#include "FileWriter.h"
#include "MemoryFiles.h"
#include "ProgramData.h"

namespace pinwright {

TCliRun::TCliRun(bool quiet, bool yes)
    : Data(ProgData), Bus(nullptr), Loader(nullptr), Host(quiet, yes), Actions(Bus, Loader, Data, Host) {
  Loader.SetUnusedBytes(0xFF);
  Bus.SetDevice(9);
  Host.OnInterrupt = [this] { Actions.ProgressCancel(); };
  // An adapter lost in one step ends the command: the steps after it do not open it anew.
  Actions.ReopensLostAdapter = false;
}

void TCliRun::FillPanes() {
  for (TMemoryKind k : {mtProgram, mtData, mtUser}) TDeviceActions::FillEditor(Host.Pane(k), Actions.MemorySize(k), 0xFF);
}

void TCliRun::Load(TMemoryKind kind, const std::string& file) {
  if (file.empty()) return;
  if (const std::string problem = InputFileProblem(file); !problem.empty())
    throw TFileProblem("cannot read " + file + ": " + problem);
  bool loaded = false;
  try {
    loaded = Actions.LoadMemoryFile(Host.Pane(kind), kind, file);
  } catch (const std::exception& e) {
    throw TFileProblem(file + ": " + e.what());
  }
  if (!loaded || Host.SizeWarningDeclined()) throw TFileProblem(file + ": not loaded");
  (kind == mtProgram ? Data.ProgMemLoaded : kind == mtData ? Data.DataMemLoaded : Data.UserSigLoaded) = true;
}

void TCliRun::Save(TMemoryKind kind, const std::string& file) {
  try {
    Actions.SaveMemoryFile(Host.Pane(kind), kind, file);
  } catch (const EMemoryFileError& e) {
    throw TFileProblem("cannot write " + file + ": " + (e.Reason().empty() ? std::string(e.what()) : e.Reason()));
  } catch (const std::exception& e) {
    throw TFileProblem("cannot write " + file + ": " + e.what());
  }
}

bool TCliRun::RunFor(const std::string& file, void (TDeviceActions::*act)(), int& rc) {
  if (file.empty() || g_Interrupted || rc == kNoTarget) return false;
  Host.ClearRecord();
  (Actions.*act)();
  if (!NoProgMode()) return true;
  rc = kNoTarget;
  return false;
}

int PrepareCliRun(TCliRun& run, const TCliOptions& o) {
  ApplyStoredBusSettings(run.Bus);
  std::string error;
  if (o.Preset) {
    // Only the documented places: a file in whatever folder the script runs in is not one.
    const std::string presets = FindDataFile(run.Data.ExeDir, "Interfaces.Ini").Path;
    if (presets.empty()) {
      std::string places;
      for (const TDataFile& place : DataFilePlaces(run.Data.ExeDir, "Interfaces.Ini"))
        places += (places.empty() ? "" : ", ") + place.Path;
      run.Host.Complain("--preset: no Interfaces.Ini in " + places);
      return kUsage;
    }
    if (!ApplyPreset(run.Bus, presets, *o.Preset, error)) {
      run.Host.Complain(error);
      return kUsage;
    }
  }
  if (!ApplyWiringOptions(run.Bus, o.Wiring, error) || !CheckWiring(run.Bus, o.Wiring, o.Preset.has_value(), error)) {
    run.Host.Complain(error);
    return kUsage;
  }
  if (!CheckConfigValue(run.Bus, true, o.FuseOption, o.FuseValue) || !CheckConfigValue(run.Bus, false, o.LockOption, o.LockValue))
    return kUsage;
  run.FillPanes();

  try {
    if (o.Command == TCliCommand::Write || o.Command == TCliCommand::Verify || o.Command == TCliCommand::Program) {
      run.Load(mtProgram, o.Files.Flash);
      run.Load(mtData, o.Files.Eeprom);
      run.Load(mtUser, o.Files.User);
    }
  } catch (const TFileProblem& e) {
    run.Host.Complain(e.what());
    return kFileProblem;
  }
  return kDone;
}

}  // namespace pinwright
