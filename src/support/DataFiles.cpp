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
// The administrator's folder, where the package puts its configuration files; empty for none.
#ifndef PINWRIGHT_SYSTEM_DATA
#define PINWRIGHT_SYSTEM_DATA "/etc/pinwright"
#endif

namespace pinwright {

namespace {

bool PlainFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(sys::FsPath(path), ec);
}

std::string& NamedDir() {
  static std::string dir;
  return dir;
}

// An XDG base folder from the environment: the XDG rules ignore a relative one.
std::string AbsoluteEnv(const char* name) {
  const char* value = sys::getenv(name);
  return value && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

void SetConfigDir(const std::string& dir) { NamedDir() = dir.empty() ? dir : IncludeTrailingPathDelimiter(dir); }
const std::string& ConfigDir() { return NamedDir(); }

std::string UserStateDir() {
  std::string base = AbsoluteEnv("XDG_STATE_HOME");
  if (base.empty()) {
    // Windows keeps a program's local data in the user's folder for it.
    if (const std::string local = sys::UserDataFolder(true); !local.empty())
      return IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(local) + "Pinwright");
    const std::string home = sys::HomeFolder();
    if (home.empty()) return {};
    base = IncludeTrailingPathDelimiter(home) + ".local/state";
  }
  return IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(base) + "pinwright");
}

std::vector<std::string> SystemDataDirs() {
  std::vector<std::string> dirs;
  const char* list = sys::getenv("XDG_CONFIG_DIRS");
  if (!list || !*list) {
    if (*PINWRIGHT_SYSTEM_DATA) dirs.push_back(IncludeTrailingPathDelimiter(PINWRIGHT_SYSTEM_DATA));
    return dirs;
  }
  const std::string text = list;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/')
      dirs.push_back(IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(entry) + "pinwright"));
    start = end + 1;
  }
  return dirs;
}

bool InstalledLayout(const std::string& exeDir) {
  std::error_code ec;
  return std::filesystem::is_directory(sys::FsPath(ShippedDataDir(exeDir)), ec);
}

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
  if (!ConfigDir().empty()) places.push_back({ConfigDir() + name, TDataFolder::Named});
  if (const std::string user = UserDataDir(); !user.empty()) places.push_back({user + name, TDataFolder::User});
  for (const std::string& dir : SystemDataDirs()) places.push_back({dir + name, TDataFolder::System});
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
  const bool writable = sys::access(inUse.Path.c_str(), W_OK) == 0;
  // A copy in the user's folder would lose to the folder named on the command line.
  if (inUse.Folder == TDataFolder::Named) {
    if (writable) return inUse;
    error = "Cannot write file " + inUse.Path;
    return {{}, TDataFolder::Named};
  }
  // The system's copies and the shipped one belong to the administrator and the package,
  // even for a user who may write them (root).
  if (inUse.Folder == TDataFolder::User || (inUse.Folder == TDataFolder::Program && writable)) return inUse;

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
  if (InstalledLayout(exeDir)) {
    const std::string state = UserStateDir();
    return !state.empty() && ForceDirectories(state) ? state : std::string();
  }
  if (sys::access(program.c_str(), W_OK) == 0) return program;
  const std::string user = UserDataDir();
  return !user.empty() && ForceDirectories(user) ? user : program;
}

}  // namespace pinwright
