#pragma once
// The command line, read once at start: "/bat", "/ssp", "/log", "/dbv", "/sys", "/com",
// "/dr:", "/sn:", "/tg:" and "/cd:DIR" (the folder looked in first for the INI files; also
// spelt "--config-dir DIR"), each recognised by its first four characters in any letter
// case, or "/cf:<file>" first, naming a file that holds the entries one a line (every
// further argument is then ignored). Unknown entries are reported and written to
// "parameters.err" beside the program file (in the user's folder when the program's folder is
// not writable, and in the user's state folder for an installed program; see DataFiles.h).
#include <functional>
#include <string>
#include <vector>

#include "operations/OperationHost.h"

namespace pinwright {

class TData;
class TMainFRM;

// What the parser works on; the main window gives its bus, its reports and ProgData.
struct TCommandLineTarget {
  TData* Data = nullptr;
  // Whether the system lists a port of exactly that name.
  std::function<bool(const std::string&)> PortExists;
  std::function<void(const std::string&)> SetPort;
  std::function<void(const std::string&, TReportKind)> Report;
};

// Runs the parser on the arguments (program name excluded). An options file that cannot be
// read, or a "parameters.err" that cannot be written, throws EFileError after everything
// else has been done; the caller shows it and start-up goes on.
void ParseCommandLine(const TCommandLineTarget& target, const std::vector<std::string>& args);
// The main window's parser: its bus, ReportMessage and ProgData (CommandLineForm.cpp).
void ParseCommandLine(TMainFRM& form, const std::vector<std::string>& args);

// The text of "pinwright --help": every option of the table, the options file, --help, --version.
std::string CommandLineHelp();

// The entries of an options file: one a line (CR LF, LF or CR), no entry after a final
// line break. Throws EFileError "Cannot open file <name>" when it cannot be read or is no
// plain file (a folder, a device, a pipe).
std::vector<std::string> ReadOptionsFile(const std::string& fileName);

}  // namespace pinwright
