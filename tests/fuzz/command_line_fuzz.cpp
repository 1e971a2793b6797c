// libFuzzer entry for the window's command line ("/com1", "/cf:FILE", "/cd:DIR", ...). The
// input's fields (split at NUL bytes) are the arguments; a first argument "/cf:" reads the
// options file, which is the last field's text. Any arguments are taken without harm; a
// port is kept only when the system lists it; unknown entries are reported and kept in
// parameters.err beside the program.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FuzzSupport.h"
#include "platform/store/IniFile.h"
#include "support/DataFiles.h"
#include "support/ProgramData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pinwright;
  std::vector<std::string> args = fuzz::Fields(data, size);
  const auto dir = fuzz::Folder();
  // The options file is always one in the private folder: its text, not its name, is fuzzed.
  if (args[0].size() >= 4 && args[0][0] == '/' && (args[0][1] | 0x20) == 'c' && (args[0][2] | 0x20) == 'f' &&
      args[0][3] == ':') {
    fuzz::WriteFile(dir / "options.txt", args.size() > 1 ? args.back() : "");
    args[0] = args[0].substr(0, 4) + (dir / "options.txt").string();
    if (args.size() > 1) args.pop_back();
  }
  std::filesystem::remove(dir / "parameters.err");

  TData programData;
  programData.ExeDir = dir.string() + "/";
  std::string port;
  std::vector<std::string> errors;
  TCommandLineTarget target;
  target.Data = &programData;
  target.PortExists = [](const std::string& name) { return name == "COM1" || name == "COM3"; };
  target.SetPort = [&port](const std::string& name) { port = name; };
  target.Report = [&errors](const std::string& text, TReportKind) { errors.push_back(text); };
  std::string thrown;
  try {
    ParseCommandLine(target, args);
  } catch (const EFileError& e) {
    thrown = e.what();
  }
  SetConfigDir("");

  fuzz::Check(programData.CmdLinePort.empty() || programData.CmdLinePort == "COM1" || programData.CmdLinePort == "COM3",
              "a port the system does not list was kept: " + programData.CmdLinePort);
  fuzz::Check(port.empty() || port == "COM1" || port == "COM3", "a port the system does not list was set: " + port);
  fuzz::Check(thrown.empty() || thrown.starts_with("Cannot open file ") || thrown.starts_with("Cannot create file "),
              "an unexpected file error: " + thrown);
  bool wrong = false;
  for (const std::string& e : errors) wrong |= e == "Wrong Parameter found !";
  if (wrong && thrown.empty()) {
    fuzz::Check(std::filesystem::is_regular_file(dir / "parameters.err"), "unknown entries were not kept");
  }
  if (!wrong) fuzz::Check(!std::filesystem::exists(dir / "parameters.err"), "parameters.err without an unknown entry");
  return 0;
}
