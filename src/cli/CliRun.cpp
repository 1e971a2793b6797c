#include "CliRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "CliExitCodes.h"
#include "CliOutput.h"
#include "CliOptions.h"
#include "CliSettings.h"
#include "ConfigValues.h"
#include "DataFiles.h"
#include "FileWriter.h"
#include "MemoryFiles.h"
#include "ProgramData.h"
#include "SysCalls.h"

namespace pinwright {

TCliRun::TCliRun(bool quiet, bool yes)
    : Data(ProgData), Bus(nullptr), Loader(nullptr), Host(quiet, yes), Actions(Bus, Loader, Data, Host) {
  Loader.SetUnusedBytes(0xFF);
  Bus.SetDevice(9);
  Host.OnInterrupt = [this] { Actions.ProgressCancel(); };
  // An adapter lost in one step ends the command: the steps after it do not open it anew.
  Actions.ReopensLostAdapter = false;
  // No one to answer the window's warning box: a HEX file that may be cut off is refused.
  Actions.MissingEndRecordIsError = true;
}

void TCliRun::FillPanes() {
  for (TMemoryKind k : {mtProgram, mtData, mtUser}) TDeviceActions::FillEditor(Host.Pane(k), Actions.MemorySize(k), 0xFF);
}

namespace {
std::string ReadStandardInput() {
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t n = sys::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR && !g_Interrupted) continue;
    if (n < 0) throw TFileProblem(std::string("cannot read standard input: ") + std::strerror(errno));
    if (n == 0) return content;
    content.append(buffer, static_cast<size_t>(n));
  }
}
}  // namespace

void TCliRun::Load(TMemoryKind kind, const std::string& file) {
  if (file.empty()) return;
  if (file == "-") {
    const std::string content = ReadStandardInput();
    bool loaded = false;
    try {
      loaded = Actions.LoadMemoryContent(Host.Pane(kind), kind, "standard input", StandardStreamsBinary, content);
    } catch (const std::exception& e) {
      const std::string text = e.what();
      throw TFileProblem(text.compare(0, 15, "standard input:") == 0 ? text : "standard input: " + text);
    }
    if (!loaded || Host.SizeWarningDeclined()) throw TFileProblem("standard input: not loaded");
    (kind == mtProgram ? Data.ProgMemLoaded : kind == mtData ? Data.DataMemLoaded : Data.UserSigLoaded) = true;
    return;
  }
  if (const std::string problem = InputFileProblem(file); !problem.empty())
    throw TFileProblem("cannot read " + file + ": " + problem);
  bool loaded = false;
  try {
    loaded = Actions.LoadMemoryFile(Host.Pane(kind), kind, file);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    throw TFileProblem(text.compare(0, file.size() + 1, file + ":") == 0 ? text : file + ": " + text);
  }
  if (!loaded || Host.SizeWarningDeclined()) throw TFileProblem(file + ": not loaded");
  (kind == mtProgram ? Data.ProgMemLoaded : kind == mtData ? Data.DataMemLoaded : Data.UserSigLoaded) = true;
}

void TCliRun::Save(TMemoryKind kind, const std::string& file) {
  if (file == "-") {
    const std::string content = Actions.MemoryFileContent(Host.Pane(kind), StandardStreamsBinary);
    TFileWriter out("-", true);
    if (!out.Open() || !out.Write(content) || !out.Commit()) throw TFileProblem("cannot write standard output: " + out.Error());
    return;
  }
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
  run.StandardStreamsBinary = o.Format && *o.Format == "bin";
  const bool read = o.Command == TCliCommand::Read;
  // Standard output carries a file: the lines go to standard error, so the file stays whole.
  if (o.Vcd == "-" || (read && (o.Files.Flash == "-" || o.Files.Eeprom == "-" || o.Files.User == "-")))
    run.Host.SetLinesToStderr(true);

  try {
    if (o.Command == TCliCommand::Write || o.Command == TCliCommand::Verify || o.Command == TCliCommand::Program) {
      run.Load(mtProgram, o.Files.Flash);
      run.Load(mtData, o.Files.Eeprom);
      run.Load(mtUser, o.Files.User);
    }
    // A read of the whole chip takes minutes over a USB adapter: an output that cannot be
    // written is said before it, not after.
    if (read)
      for (const std::string* file : {&o.Files.Flash, &o.Files.Eeprom, &o.Files.User})
        if (!file->empty() && *file != "-") CheckOutputFile(*file);
  } catch (const TFileProblem& e) {
    run.Host.Complain(e.what());
    return kFileProblem;
  }
  return kDone;
}

void CheckOutputFile(const std::string& file) {
  // A pipe or a device is not opened now: a reader would take the open for the whole file.
  std::error_code ec;
  const auto status = std::filesystem::status(sys::FsPath(file), ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status))
    return;
  TFileWriter probe(file);
  if (!probe.Open()) throw TFileProblem("cannot write " + file + ": " + probe.Error());
  probe.Abandon();
}

}  // namespace pinwright
