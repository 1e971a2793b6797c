#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "platform/Format.h"
#include "platform/SysCalls.h"
#include "platform/store/FileWriter.h"
#include "platform/store/IniFile.h"
#include "support/DataFiles.h"
#include "support/ProgramData.h"
#include "support/StrMan.h"

namespace pinwright {

namespace {

// The option table, in its order: the first four characters of each option, lower case,
// with what --help says of it.
struct TOptionRow {
  const char* Key;
  const char* Usage;
  const char* Help;
};
constexpr std::array<TOptionRow, 10> kOptions = {{
    {"/bat", "/bat", "batch mode (accepted; it changes nothing yet)"},
    {"/ssp", "/ssp", "accepted without effect"},
    {"/log", "/log", "accepted without effect"},
    {"/dbv", "/dbv", "accepted without effect"},
    {"/sys", "/sys", "accepted without effect"},
    {"/com", "/comN", "open the serial port COMN at start, if the system lists it"},
    {"/dr:", "/dr:TEXT", "accepted without effect"},
    {"/sn:", "/sn:TEXT", "accepted without effect"},
    {"/tg:", "/tg:TEXT", "accepted without effect"},
    {"/cd:", "/cd:DIR", "look for Interfaces.Ini and Fuses.Ini in DIR first"},
}};

int OptionIndex(const std::string& entry) {
  const std::string key = StringManager.LowerCase(entry.substr(0, 4));
  for (size_t i = 0; i < kOptions.size(); ++i) {
    if (key == kOptions[i].Key) return static_cast<int>(i);
  }
  return -1;
}

void SaveEntries(const std::string& fileName, const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& entry : entries) {
    text += entry;
    text += '\n';
  }
  if (!WriteWholeFile(fileName, text).empty()) throw EFileError(Format("Cannot create file %s", fileName));
}

}  // namespace

std::string CommandLineHelp() {
  std::string text =
      "Usage: pinwright [OPTION]...\n"
      "       pinwright /cf:FILE\n"
      "Programs microcontrollers in-system through the control lines of a serial port.\n\n"
      "Options are recognised by their first four characters, in any letter case; an unknown one\n"
      "is reported and the entries are written to parameters.err.\n";
  auto line = [&text](std::string usage, const char* help) {
    usage.resize(std::max<size_t>(usage.size(), 15), ' ');
    text += "  " + usage + "  " + help + "\n";
  };
  for (const TOptionRow& row : kOptions) line(row.Usage, row.Help);
  line("--config-dir DIR", "the same as /cd:DIR");
  line("/cf:FILE", "read the entries from FILE, one a line (first argument only; the rest is ignored)");
  line("--help", "print this text and end");
  line("--version", "print the version and end");
  return text;
}

std::vector<std::string> ReadOptionsFile(const std::string& fileName) {
  // Only a plain file: a folder reads as nothing, and a device or pipe could be read forever.
  // Read through the platform's file calls, so a name with any letters opens on every system.
  constexpr size_t kMaxOptionsFile = 64u << 20;
  std::string text;
  if (ReadWholeFile(fileName, text, kMaxOptionsFile) != TReadResult::Ok) {
    throw EFileError(Format("Cannot open file %s", fileName));
  }
  // Editors that save UTF-8 may put a byte-order mark first; it is no part of the first entry.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

void ParseCommandLine(const TCommandLineTarget& target, const std::vector<std::string>& args) {
  if (args.empty() || target.Data == nullptr) return;
  TData& data = *target.Data;
  auto report = [&target](const std::string& text, TReportKind kind) {
    if (target.Report) target.Report(text, kind);
  };

  std::vector<std::string> entries;
  size_t recognised = 0;
  std::optional<EFileError> failure;
  try {
    if (StringManager.LowerCase(args[0].substr(0, 4)) == "/cf:") {
      entries = ReadOptionsFile(args[0].substr(4));
    } else {
      entries = args;
    }
    // The command line's spelling of "/cd:", as the command-line program has it.
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].starts_with("--config-dir=")) {
        entries[i] = "/cd:" + entries[i].substr(13);
      } else if (entries[i] == "--config-dir" && i + 1 < entries.size()) {
        entries[i] = "/cd:" + entries[i + 1];
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      }
    }
    for (const std::string& entry : entries) {
      switch (OptionIndex(entry)) {
        case -1:
          break;
        case 0:  // "/bat"
          data.BatchMode = true;
          ++recognised;
          break;
        case 5:  // "/com"
          data.CmdLinePort = StringManager.RemoveText("/", StringManager.UpperCase(entry));
          ++recognised;
          if (target.PortExists && target.PortExists(data.CmdLinePort)) {
            if (target.SetPort) target.SetPort(data.CmdLinePort);
          } else {
            report(Format("COM-Port %s not availible !", data.CmdLinePort), rkError);
            data.CmdLinePort.clear();
          }
          break;
        case 9: {  // "/cd:"
          ++recognised;
          const std::string dir = entry.substr(4);
          std::error_code ec;
          std::filesystem::path full = dir.empty() ? std::filesystem::path() : std::filesystem::absolute(sys::FsPath(dir), ec);
          SetConfigDir(ec ? dir : sys::Utf8(full));
          if (!dir.empty() && !std::filesystem::is_directory(full, ec))
            report(Format("Config folder %s not found !", dir), rkError);
          break;
        }
        default:  // accepted without effect
          ++recognised;
          break;
      }
    }
  } catch (const EFileError& e) {
    failure = e;
    entries.clear();
    recognised = 0;
  }

  // Unknown entries are reported and kept beside the program (or, installed, in the user's
  // folder) for a look afterwards.
  if (recognised != entries.size()) {
    report("Wrong Parameter found !", rkError);
    try {
      const std::string folder = NoteFolder(data.ExeDir);
      if (folder.empty()) throw EFileError("Cannot create file parameters.err: no home folder");
      SaveEntries(folder + "parameters.err", entries);
    } catch (const EFileError& e) {
      if (!failure) failure = e;
    }
  }
  if (failure) throw *failure;
}

}  // namespace pinwright
