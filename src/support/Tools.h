#pragma once
// File, path and version helpers.
#include <cstdint>
#include <string>
#include <vector>

namespace pinwright {

// The platform's path separator.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
// Where a file name begins: after either slash, or after the drive ("C:name").
inline constexpr const char* PathDelimiters = "\\/:";
// Whether the file system finds names without regard to case.
inline constexpr bool FileSystemIgnoresCase = true;
#else
inline constexpr char PathDelim = '/';
inline constexpr const char* PathDelimiters = "/";
inline constexpr bool FileSystemIgnoresCase = false;
#endif

// The version data of one file. The program reads ProductName and FileVersion.
struct TFileVersionInfo {
  std::string FileType;
  std::string CompanyName;
  std::string FileDescription;
  std::string FileVersion;
  std::string InternalName;
  std::string LegalCopyright;
  std::string LegalTrademarks;
  std::string OriginalFilename;
  std::string ProductName;
  std::string ProductVersion;
  std::string Comments;
  std::string SpecialBuild;
  std::string PrivateBuild;
  std::string FileFunction;
  bool IsDebug = false;
  bool IsPreRelease = false;
  bool IsSpecialBuild = false;
  bool IsPrivateBuild = false;
  bool IsPatched = false;
  bool IsInfoInferred = false;
};

// Fills Info from the file; never fails (what cannot be known stays empty or false).
// Every existing file gets a FileType text. The program's own executable also reports
// ProductName "Pinwright", FileVersion "MAJOR.MINOR.PATCH.BUILD", ProductVersion
// "MAJOR.MINOR.PATCH", OriginalFilename and FileFunction "Application".
void ReadFileVersionInfo(const std::string& FileName, TFileVersionInfo& Info);

// A display form of Path of about MaxLen characters: leading folders become "../"
// ("..\" in the drive form), keeping the root (or the drive, for a path that begins
// with one such as C:\), the innermost folders that fit and the whole file name.
std::string ShortenPath(const std::string& Path, int MaxLen);

// Index (from 0) of the first element of Items equal to S, compared exactly; -1 when none.
int IndexOfStr(const std::string& S, const std::vector<std::string>& Items);

// Size in bytes of the file (the first match, in name order, when the file name holds
// the wildcards * or ?; directories never match); -1 when there is no such file.
int64_t FileSizeOf(const std::string& FileName);

// Full path of the running program file; empty when it cannot be found.
std::string ProgramFileName();

// Path helpers on the platform's separator.
// "dir/" of "dir/name" (with the separator); empty when Path has no separator. On Windows
// either slash counts, and a drive ("C:name" gives "C:").
std::string ExtractFilePath(const std::string& Path);
// "name" of "dir/name".
std::string ExtractFileName(const std::string& Path);
// ".ext" of "dir/name.ext", empty when the name has no dot.
std::string ExtractFileExt(const std::string& Path);
// Path with a separator at the end (a separator alone for an empty Path).
std::string IncludeTrailingPathDelimiter(const std::string& Path);
// Creates Dir with all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& Dir);
// Whether Path names an existing file that is not a directory.
bool FileExists(const std::string& Path);
// Whether Path names an existing directory.
bool DirectoryExists(const std::string& Path);

}  // namespace pinwright
