#include "ProgramData.h"

#include <filesystem>
#include <system_error>

#include "DataFiles.h"
#include "StrMan.h"
#include "SysCalls.h"

namespace pinwright {

TData ProgData;

namespace {

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && path[0] == PathDelim) return true;
#ifdef _WIN32
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
#else
  return false;
#endif
}

}  // namespace

void InitData(TData& Data, const std::string& programFile, bool lowerCasePath) {
  Data = TData{};
  Data.FirstStart = true;
  Data.RunResult = 3;
  Data.BatchMode = false;

  std::string exe = programFile;
  if (!IsAbsolute(exe)) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::current_path(ec);
    if (!ec) exe = exe.empty() ? IncludeTrailingPathDelimiter(sys::Utf8(base)) : sys::Utf8(base / sys::FsPath(exe));
  }
  // Lower case only where the file system ignores it; elsewhere it would name another folder.
  Data.ExeName = lowerCasePath ? StringManager.LowerCase(exe) : exe;
  Data.ExeDir = IncludeTrailingPathDelimiter(ExtractFilePath(Data.ExeName));
  Data.DataDir = IncludeTrailingPathDelimiter(Data.ExeDir);
  // An installed program's folder is the system's (/usr/bin): the file dialogs start at home.
  if (InstalledLayout(Data.ExeDir)) {
    if (const std::string home = sys::HomeFolder(); !home.empty()) Data.DataDir = IncludeTrailingPathDelimiter(home);
  }

  Data.LastDataMemPath = Data.DataDir;
  Data.LastFlashMemPath = Data.DataDir;
  Data.LastUserSigMemPath = Data.DataDir;

  Data.FuseMask = 0;
  Data.LockBitMask = 0;
  Data.WriteFuses = false;
  Data.WriteLockBits = false;
  Data.ProgMemLoaded = false;
  Data.DataMemLoaded = false;
  Data.UserSigLoaded = false;

  Data.ReadOnly = true;
  Data.VerifyErrors = 0;
  Data.Aborted = false;
  Data.ExpertMode = false;
  Data.ProgModeActive = false;
  Data.SignatureText.clear();

  if (!DirectoryExists(Data.DataDir)) ForceDirectories(Data.DataDir);
  Data.CmdLinePort.clear();
}

void InitData(const std::string& programFile, bool lowerCasePath) {
  InitData(ProgData, programFile, lowerCasePath);
}

void InitData() { InitData(ProgData, ProgramFileName(), FileSystemIgnoresCase); }

}  // namespace pinwright
