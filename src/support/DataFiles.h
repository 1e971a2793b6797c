#pragma once
// Where the program finds its two INI files, "Interfaces.Ini" and "Fuses.Ini".
//
// A name is looked for in these folders; the first one holding a plain file of that name wins:
//   0. the folder named with --config-dir (ConfigDir(); none unless given),
//   1. the user's folder, ${XDG_CONFIG_HOME:-~/.config}/pinwright/ (a copy the user edits),
//   2. the system's folders: each of $XDG_CONFIG_DIRS with pinwright/ added when that is set,
//      else the administrator's folder the build names (/etc/pinwright/; none on Windows),
//   3. the program's own folder, ExeDir (the build tree, or a folder the programs were copied to),
//   4. the shipped data folder, <prefix>/share/pinwright/, found from the program's folder
//      (<prefix>/bin/), so an unpacked package works wherever it lies.
// Every use looks again, so a copy the user makes counts at once.
//
// A change (the setup dialog's fuse choices) goes into the file in use when that is the
// user's copy, a file in the program's folder the user may write, or a file in the
// --config-dir folder (refused when the user may not write it: a copy elsewhere would lose
// to it). A system folder or the shipped copy is never written, even by root: the file in use
// is first copied into the user's folder and the change goes there. No file is made when none
// exists.
//
// "parameters.err" is written beside the program when that folder takes it (else into the
// user's folder), and into the user's state folder when the program runs from an installed
// layout (NoteFolder).
#include <string>
#include <vector>

namespace pinwright {

enum class TDataFolder { User, Program, Shipped, Named, System };

struct TDataFile {
  std::string Path;
  TDataFolder Folder;
};

// The --config-dir folder, looked in first; empty (the default) for none.
void SetConfigDir(const std::string& dir);
const std::string& ConfigDir();

// The user's folder with a trailing separator; empty when no home folder can be found.
std::string UserDataDir();
// The user's state folder, ${XDG_STATE_HOME:-~/.local/state}/pinwright/ (on Windows
// %LOCALAPPDATA%\Pinwright\); empty when no home folder can be found.
std::string UserStateDir();
// The system's folders for the INI files, in lookup order, each with a trailing separator.
std::vector<std::string> SystemDataDirs();
// The shipped data folder for a program folder (with a trailing separator).
std::string ShippedDataDir(const std::string& exeDir);
// Whether the program runs from an installed layout: its shipped data folder exists. The
// build tree has the INI files beside the programs and no such folder.
bool InstalledLayout(const std::string& exeDir);

// The places of one name in lookup order (existing or not; without the user's folder when
// there is none).
std::vector<TDataFile> DataFilePlaces(const std::string& exeDir, const std::string& name);
// The file in use: the first place that holds a plain file; Path empty when none does.
TDataFile FindDataFile(const std::string& exeDir, const std::string& name);
// The file a change is written to, after copying the file in use into the user's folder
// when needed. Empty Path when no file exists (nothing to change); empty Path and a text in
// error when the user's copy cannot be made or the --config-dir file may not be written.
TDataFile DataFileToChange(const std::string& exeDir, const std::string& name, std::string& error);
// The user's own copy, made from the file in use when there is none yet (even when the
// program's folder could be written). Empty Path when no file exists; empty Path and a
// text in error when the copy cannot be made.
TDataFile UserCopyOfDataFile(const std::string& exeDir, const std::string& name, std::string& error);

// The folder for a file the program leaves for the user to read ("parameters.err"), made
// when missing; ends with a separator. Installed: the user's state folder, or empty when
// there is none (a system folder is never used, even by root). Otherwise the program's
// folder when the user may write there, else the user's folder.
std::string NoteFolder(const std::string& exeDir);

}  // namespace pinwright
