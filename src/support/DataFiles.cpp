#include "DataFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "FileWriter.h"
#include "RegistryStore.h"
#include "SysCalls.h"
#include "Tools.h"

// The shipped data folder as seen from the program's folder; the build sets it from the
// install layout (bin/ and share/pinwright/ by default).
#ifndef PINWRIGHT_SHIPPED_DATA
#define PINWRIGHT_SHIPPED_DATA "../share/pinwright"
#endif

namespace pinwright {

namespace {

bool PlainFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(sys::FsPath(path), ec);
}

}  // namespace

std::string UserDataDir() {
  // The same folder as the stored settings.
  const std::string dir = FileRegistryStore{}.Directory();
  return dir.empty() ? dir : IncludeTrailingPathDelimiter(dir);
}

std::string ShippedDataDir(const std::string& exeDir) {
  return IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(exeDir) + PINWRIGHT_SHIPPED_DATA);
}

std::vector<TDataFile> DataFilePlaces(const std::string& exeDir, const std::string& name) {
  std::vector<TDataFile> places;
  if (const std::string user = UserDataDir(); !user.empty()) places.push_back({user + name, TDataFolder::User});
  places.push_back({IncludeTrailingPathDelimiter(exeDir) + name, TDataFolder::Program});
  places.push_back({ShippedDataDir(exeDir) + name, TDataFolder::Shipped});
  return places;
}

TDataFile FindDataFile(const std::string& exeDir, const std::string& name) {
  for (const TDataFile& place : DataFilePlaces(exeDir, name))
    if (PlainFile(place.Path)) return place;
  return {{}, TDataFolder::User};
}

TDataFile DataFileToChange(const std::string& exeDir, const std::string& name, std::string& error) {
  error.clear();
  const TDataFile inUse = FindDataFile(exeDir, name);
  if (inUse.Path.empty()) return inUse;
  // The shipped copy belongs to the package, even for a user who may write it (root).
  if (inUse.Folder == TDataFolder::User ||
      (inUse.Folder == TDataFolder::Program && sys::access(inUse.Path.c_str(), W_OK) == 0))
    return inUse;

  return UserCopyOfDataFile(exeDir, name, error);
}

TDataFile UserCopyOfDataFile(const std::string& exeDir, const std::string& name, std::string& error) {
  error.clear();
  const TDataFile inUse = FindDataFile(exeDir, name);
  if (inUse.Path.empty() || inUse.Folder == TDataFolder::User) return inUse;
  const std::string dir = UserDataDir();
  if (dir.empty()) {
    error = "Cannot create file " + name + ": no home folder";
    return {{}, TDataFolder::User};
  }
  const TDataFile copy{dir + name, TDataFolder::User};
  // Through the file writer, so that a failed copy leaves no half file that would win the
  // lookup; the copy takes the user's own mode, not that of a read-only shipped file.
  std::ifstream in(sys::FsPath(inUse.Path), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad() || !ForceDirectories(dir) || !WriteWholeFile(copy.Path, text).empty()) {
    error = "Cannot create file " + copy.Path;
    return {{}, TDataFolder::User};
  }
  return copy;
}

std::string NoteFolder(const std::string& exeDir) {
  const std::string program = IncludeTrailingPathDelimiter(exeDir);
  if (sys::access(program.c_str(), W_OK) == 0) return program;
  const std::string user = UserDataDir();
  return !user.empty() && ForceDirectories(user) ? user : program;
}

}  // namespace pinwright
