#pragma once
// Where the program finds its two INI files, "Interfaces.Ini" and "Fuses.Ini".
//
// A name is looked for in three folders; the first one holding a plain file of that name wins:
//   1. the user's folder, ${XDG_CONFIG_HOME:-~/.config}/pinwright/ (a copy the user edits),
//   2. the program's own folder, ExeDir (the build tree, or a folder the programs were copied to),
//   3. the shipped data folder, <prefix>/share/pinwright/, found from the program's folder
//      (<prefix>/bin/), so an unpacked package works wherever it lies.
// Every use looks again, so a copy the user makes counts at once.
//
// A change (the setup dialog's fuse choices) goes into the file in use when that is the
// user's copy, or a file in the program's folder the user may write. Otherwise (the shipped
// copy, a program folder the user may not write) the file in use is first copied into the
// user's folder and the change goes there. No file is made when none exists.
//
// "parameters.err" is written beside the program when that folder takes it, else into the
// user's folder (NoteFolder).
#include <string>
#include <vector>

namespace pinwright {

enum class TDataFolder { User, Program, Shipped };

struct TDataFile {
  std::string Path;
  TDataFolder Folder;
};

// The user's folder with a trailing separator; empty when no home folder can be found.
std::string UserDataDir();
// The shipped data folder for a program folder (with a trailing separator).
std::string ShippedDataDir(const std::string& exeDir);

// The places of one name in lookup order (existing or not; without the user's folder when
// there is none).
std::vector<TDataFile> DataFilePlaces(const std::string& exeDir, const std::string& name);
// The file in use: the first place that holds a plain file; Path empty when none does.
TDataFile FindDataFile(const std::string& exeDir, const std::string& name);
// The file a change is written to, after copying the file in use into the user's folder
// when needed. Empty Path when no file exists (nothing to change); empty Path and a text in
// error when the user's copy cannot be made.
TDataFile DataFileToChange(const std::string& exeDir, const std::string& name, std::string& error);
// The user's own copy, made from the file in use when there is none yet (even when the
// program's folder could be written). Empty Path when no file exists; empty Path and a
// text in error when the copy cannot be made.
TDataFile UserCopyOfDataFile(const std::string& exeDir, const std::string& name, std::string& error);

// The folder for a file the program leaves for the user to read ("parameters.err"): the
// program's folder when the user may write there, else the user's folder (made when missing;
// the program's folder again when there is no user folder). Ends with a separator.
std::string NoteFolder(const std::string& exeDir);

}  // namespace pinwright
