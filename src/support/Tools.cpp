#include "Tools.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "Format.h"
#include "SysCalls.h"
#include "VersionResource.h"

namespace pinwright {

namespace {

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
  if (sys::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// The text the version resource gives for the kind of file.
std::string FileFunctionText(uint32_t type, uint32_t subtype) {
  switch (type) {
    case 1: return "Application";
    case 2: return "DLL";
    case 3:
      switch (subtype) {
        case 1: return "Printer driver";
        case 2: return "Keyboard driver";
        case 3: return "Language driver";
        case 4: return "Display driver";
        case 5: return "Mouse driver";
        case 6: return "Network driver";
        case 7: return "System driver";
        case 8: return "Installable driver";
        case 9: return "Sound driver";
        default: return "Driver";
      }
    case 4:
      switch (subtype) {
        case 1: return "Raster font";
        case 2: return "Vector font";
        case 3: return "TrueType font";
        default: return "Font";
      }
    case 5: return "Virtual device";
    case 7: return "Static library";
    default: return {};
  }
}

}  // namespace

void ReadFileVersionInfo(const std::string& FileName, TFileVersionInfo& Info) {
  Info = TFileVersionInfo{};
  bool program = false;
  Info.FileType = FileTypeDescription(FileName, program);
  VersionResource res;
  if (!program || !ReadVersionResource(FileName, res)) return;
  auto text = [&res](const char* name) {
    auto it = res.Strings.find(name);
    return it == res.Strings.end() ? std::string() : it->second;
  };
  Info.CompanyName = text("CompanyName");
  Info.FileDescription = text("FileDescription");
  Info.FileVersion = text("FileVersion");
  Info.InternalName = text("InternalName");
  Info.LegalCopyright = text("LegalCopyright");
  Info.LegalTrademarks = text("LegalTrademarks");
  Info.OriginalFilename = text("OriginalFilename");
  Info.ProductName = text("ProductName");
  Info.ProductVersion = text("ProductVersion");
  Info.Comments = text("Comments");
  Info.SpecialBuild = text("SpecialBuild");
  Info.PrivateBuild = text("PrivateBuild");
  if (!res.HasFixedPart) return;
  const uint32_t flags = res.FileFlags & res.FileFlagsMask;
  Info.IsDebug = flags & 0x01;
  Info.IsPreRelease = flags & 0x02;
  Info.IsPatched = flags & 0x04;
  Info.IsPrivateBuild = flags & 0x08;
  Info.IsInfoInferred = flags & 0x10;
  Info.IsSpecialBuild = flags & 0x20;
  Info.FileFunction = FileFunctionText(res.FileType, res.FileSubtype);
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
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(sys::FsPath(dir.empty() ? "." : dir), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = sys::Utf8(it->path().filename());
    if (NameMatches(pattern, name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    int64_t size = SizeOfNonDirectory(dir + name);
    if (size >= 0) return size;
  }
  return -1;
}

std::string ProgramFileName() { return sys::ExecutablePath(); }

std::string ExtractFilePath(const std::string& Path) {
  size_t pos = Path.find_last_of(PathDelimiters);
  return pos == std::string::npos ? std::string() : Path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& Path) {
  size_t pos = Path.find_last_of(PathDelimiters);
  return pos == std::string::npos ? Path : Path.substr(pos + 1);
}

std::string ExtractFileExt(const std::string& Path) {
  std::string name = ExtractFileName(Path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  if (!Path.empty() && std::string_view(PathDelimiters).find(Path.back()) != std::string_view::npos &&
      Path.back() != ':')
    return Path;
  return Path + PathDelim;
}

bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(sys::FsPath(Dir), ec);
  return DirectoryExists(Dir);
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && sys::stat(Path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && sys::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace pinwright
