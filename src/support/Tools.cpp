#include "Tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "Format.h"

#ifndef PINWRIGHT_VERSION_MAJOR
#define PINWRIGHT_VERSION_MAJOR 0
#endif
#ifndef PINWRIGHT_VERSION_MINOR
#define PINWRIGHT_VERSION_MINOR 0
#endif
#ifndef PINWRIGHT_VERSION_PATCH
#define PINWRIGHT_VERSION_PATCH 0
#endif
#ifndef PINWRIGHT_BUILD_NUMBER
#define PINWRIGHT_BUILD_NUMBER 0
#endif

namespace pinwright {

namespace {

constexpr size_t kMaxFileTypeLength = 80;

bool IsWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// '*' stands for any run of characters, '?' for one.
bool WildMatch(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '?' || (*pattern && *pattern != '*' && *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// As file searches do, a pattern ending in ".*" also matches a name without any dot.
bool NameMatches(const std::string& pattern, const std::string& name) {
  if (WildMatch(pattern.c_str(), name.c_str())) return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return WildMatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  return false;
}

int64_t SizeOfNonDirectory(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool IsElf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  bool elf = ::read(fd, magic, 4) == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
             magic[3] == 'F';
  ::close(fd);
  return elf;
}

// A short description of the kind of file, as a file manager would show it.
std::string FileTypeText(const std::string& FileName) {
  struct stat st {};
  if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return "File folder";
  if (S_ISREG(st.st_mode) && (st.st_mode & 0111) && IsElf(FileName)) return "Application";
  std::string ext = ExtractFileExt(FileName);
  if (ext.size() <= 1) return "File";
  std::string text;
  for (size_t i = 1; i < ext.size(); ++i) text += static_cast<char>(std::toupper(static_cast<unsigned char>(ext[i])));
  text += " File";
  if (text.size() > kMaxFileTypeLength) text.resize(kMaxFileTypeLength);
  return text;
}

bool IsOwnProgram(const std::string& FileName) {
  std::error_code ec;
  return !FileName.empty() && std::filesystem::equivalent(FileName, "/proc/self/exe", ec) && !ec;
}

}  // namespace

void ReadFileVersionInfo(const std::string& FileName, TFileVersionInfo& Info) {
  Info = TFileVersionInfo{};
  Info.FileType = FileTypeText(FileName);
  if (!IsOwnProgram(FileName)) return;
  Info.ProductName = "Pinwright";
  Info.FileVersion = Format("%d.%d.%d.%d", PINWRIGHT_VERSION_MAJOR, PINWRIGHT_VERSION_MINOR,
                            PINWRIGHT_VERSION_PATCH, PINWRIGHT_BUILD_NUMBER);
  Info.ProductVersion =
      Format("%d.%d.%d", PINWRIGHT_VERSION_MAJOR, PINWRIGHT_VERSION_MINOR, PINWRIGHT_VERSION_PATCH);
  Info.OriginalFilename = ExtractFileName(ProgramFileName());
  Info.FileFunction = "Application";
#ifndef NDEBUG
  Info.IsDebug = true;
#endif
}

std::string ShortenPath(const std::string& Path, int MaxLen) {
  if (static_cast<int64_t>(Path.size()) <= MaxLen) return Path;
  // A path that begins with a drive (C:\) keeps the drive; otherwise the root is kept.
  bool drive = Path.size() >= 3 && std::isalpha(static_cast<unsigned char>(Path[0])) && Path[1] == ':' &&
               (Path[2] == '\\' || Path[2] == '/');
  char sep = drive ? Path[2] : PathDelim;
  size_t prefixLen = drive ? 3 : (Path[0] == sep ? 1 : 0);
  size_t last = Path.rfind(sep);
  std::string dir = last == std::string::npos ? std::string() : Path.substr(0, last + 1);
  std::string file = last == std::string::npos ? Path : Path.substr(last + 1);
  std::string prefix = dir.substr(0, std::min(prefixLen, dir.size()));
  dir.erase(0, prefix.size());
  const std::string up = std::string("..") + sep;
  while (dir.find(sep) != std::string::npos) {
    prefix += up;
    dir.erase(0, dir.find(sep) + 1);
    if (static_cast<int64_t>(prefix.size() + dir.size() + file.size()) <= MaxLen) break;
  }
  return prefix + dir + file;
}

int IndexOfStr(const std::string& S, const std::vector<std::string>& Items) {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i] == S) return static_cast<int>(i);
  return -1;
}

int64_t FileSizeOf(const std::string& FileName) {
  if (FileName.empty()) return -1;
  std::string dir = ExtractFilePath(FileName);
  std::string pattern = ExtractFileName(FileName);
  if (!IsWildcard(pattern)) return pattern.empty() ? -1 : SizeOfNonDirectory(FileName);
  if (IsWildcard(dir)) return -1;  // wildcards name files, never folders
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return -1;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && NameMatches(pattern, name)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    int64_t size = SizeOfNonDirectory(dir + name);
    if (size >= 0) return size;
  }
  return -1;
}

std::string ProgramFileName() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string ExtractFilePath(const std::string& Path) {
  size_t pos = Path.rfind(PathDelim);
  return pos == std::string::npos ? std::string() : Path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& Path) {
  size_t pos = Path.rfind(PathDelim);
  return pos == std::string::npos ? Path : Path.substr(pos + 1);
}

std::string ExtractFileExt(const std::string& Path) {
  std::string name = ExtractFileName(Path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  if (!Path.empty() && Path.back() == PathDelim) return Path;
  return Path + PathDelim;
}

bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(Dir, ec);
  return std::filesystem::is_directory(Dir, ec);
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace pinwright
