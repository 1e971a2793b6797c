#include <windows.h>
#include <direct.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "SysCalls.h"
#include "WindowsText.h"

namespace pinwright {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string SystemErrorText(unsigned long error) {
  wchar_t* buffer = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? Narrow(std::wstring(buffer, n)) : "error " + std::to_string(error);
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

namespace sys {

namespace {

// A name that is not valid UTF-8 reaches no file.
bool WideName(const char* path, std::wstring& out) {
  out = Widen(path ? path : "");
  if (out.empty()) {
    errno = (path && *path) ? EINVAL : ENOENT;
    return false;
  }
  return true;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

int FailWith(DWORD error) {
  errno = ErrnoOf(error);
  return -1;
}

void CopyStat(const struct _stat64& from, struct stat* to) {
  std::memset(to, 0, sizeof *to);
  to->st_mode = from.st_mode;
  to->st_size = static_cast<decltype(to->st_size)>(from.st_size);
  to->st_mtime = static_cast<decltype(to->st_mtime)>(from.st_mtime);
  to->st_nlink = from.st_nlink;
}

}  // namespace

int open(const char* path, int flags, int mode) {
  std::wstring w;
  if (!WideName(path, w)) return -1;
  int pmode = _S_IREAD | ((mode & 0222) || mode == 0 ? _S_IWRITE : 0);
  return ::_wopen(w.c_str(), flags | _O_BINARY | _O_NOINHERIT, pmode);
}

ssize_t read(int fd, void* buffer, size_t size) {
  // Standard input carries raw images too ("-"): no line-end translation.
  if (fd == 0) {
    static const bool binary = ::_setmode(0, _O_BINARY) != -1;
    (void)binary;
  }
  return ::_read(fd, buffer, static_cast<unsigned>(size > 0x40000000 ? 0x40000000 : size));
}

ssize_t write(int fd, const void* data, size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(size > 0x40000000 ? 0x40000000 : size));
}

int close(int fd) { return ::_close(fd); }

int fstat(int fd, struct stat* st) {
  struct _stat64 s {};
  if (::_fstat64(fd, &s) != 0) return -1;
  CopyStat(s, st);
  return 0;
}

int stat(const char* path, struct stat* st) {
  std::wstring w;
  if (!WideName(path, w)) return -1;
  // The runtime finds no folder by a name with a separator at its end; "C:\" stays.
  while (w.size() > 1 && (w.back() == L'\\' || w.back() == L'/') && !(w.size() == 3 && w[1] == L':')) w.pop_back();
  struct _stat64 s {};
  if (::_wstat64(w.c_str(), &s) != 0) return -1;
  CopyStat(s, st);
  return 0;
}

int access(const char* path, int mode) {
  std::wstring w;
  if (!WideName(path, w)) return -1;
  return ::_waccess(w.c_str(), mode & (R_OK | W_OK));
}

int mkdir(const char* path, int) {
  std::wstring w;
  if (!WideName(path, w)) return -1;
  return ::_wmkdir(w.c_str());
}

int unlink(const char* path) {
  std::wstring w;
  if (!WideName(path, w)) return -1;
  return ::_wunlink(w.c_str());
}

int link(const char* from, const char* to) {
  std::wstring f, t;
  if (!WideName(from, f) || !WideName(to, t)) return -1;
  return ::CreateHardLinkW(t.c_str(), f.c_str(), nullptr) ? 0 : FailWith(::GetLastError());
}

int flock(int fd, int operation) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED ov{};
  if (operation & LOCK_UN) return ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &ov) ? 0 : FailWith(::GetLastError());
  DWORD flags = ((operation & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0) | ((operation & LOCK_NB) ? LOCKFILE_FAIL_IMMEDIATELY : 0);
  if (::LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &ov)) return 0;
  DWORD error = ::GetLastError();
  errno = (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) ? EWOULDBLOCK : ErrnoOf(error);
  return -1;
}

namespace {
// Replaces the XXXXXX at the end of the name until create() takes it.
template <typename Create>
bool FillTemplate(char* nameTemplate, Create create) {
  size_t len = std::strlen(nameTemplate);
  if (len < 6 || std::strcmp(nameTemplate + len - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return false;
  }
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::mt19937 gen(rd() ^ ::GetCurrentProcessId() ^ ::GetTickCount());
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = len - 6; i < len; ++i) nameTemplate[i] = kChars[gen() % (sizeof kChars - 1)];
    if (create(nameTemplate)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}
}  // namespace

char* mkdtemp(char* nameTemplate) {
  bool ok = FillTemplate(nameTemplate, [](const char* name) { return mkdir(name, 0700) == 0; });
  return ok ? nameTemplate : nullptr;
}

char* realpath(const char* path, char*) {
  std::wstring w;
  if (!WideName(path, w)) return nullptr;
  HANDLE h = ::CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    FailWith(::GetLastError());
    return nullptr;
  }
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, full.data(), static_cast<DWORD>(full.size()), FILE_NAME_NORMALIZED);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, full.data(), static_cast<DWORD>(full.size()), FILE_NAME_NORMALIZED);
  }
  DWORD error = ::GetLastError();
  ::CloseHandle(h);
  if (n == 0 || n >= full.size()) {
    FailWith(error);
    return nullptr;
  }
  full.resize(n);
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) full = L"\\" + full.substr(7);
  else if (full.rfind(L"\\\\?\\", 0) == 0) full = full.substr(4);
  return ::_strdup(Narrow(full).c_str());
}

std::FILE* fopen(const char* path, const char* mode) {
  std::wstring w;
  if (!WideName(path, w)) return nullptr;
  std::wstring m;
  for (const char* c = mode; *c; ++c)
    if (*c != 'e') m += static_cast<wchar_t>(*c);
  if (m.find(L'b') == std::wstring::npos) m += L'b';
  m += L'N';  // not inherited by child processes
  return ::_wfopen(w.c_str(), m.c_str());
}

std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(Widen(utf8)); }
std::string Utf8(const std::filesystem::path& path) { return Narrow(path.wstring()); }

void CaseTables(const char*, unsigned char* upper, unsigned char* lower) {
  // The user's case conversion of the system, for the bytes that are whole characters.
  char up[128], low[128];
  for (int c = 0; c < 128; ++c) up[c] = low[c] = static_cast<char>(c);
  ::CharUpperBuffA(up + 1, 127);
  ::CharLowerBuffA(low + 1, 127);
  for (int c = 0; c < 256; ++c) {
    upper[c] = static_cast<unsigned char>(c < 128 ? up[c] : c);
    lower[c] = static_cast<unsigned char>(c < 128 ? low[c] : c);
  }
}

int getpid() { return static_cast<int>(::GetCurrentProcessId()); }
bool isatty(int fd) { return ::_isatty(fd) != 0; }
bool localtime(std::time_t t, std::tm& out) { return ::localtime_s(&out, &t) == 0; }
bool gmtime(std::time_t t, std::tm& out) { return ::gmtime_s(&out, &t) == 0; }

std::string hostname() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  return Narrow(std::wstring(name, size));
}

int fsync(int fd) { return ::_commit(fd); }
int ftruncate(int fd, int64_t length) {
  const errno_t e = ::_chsize_s(fd, length);
  if (e == 0) return 0;
  errno = e;
  return -1;
}

const char* getenv(const char* name) {
  static thread_local std::map<std::string, std::string> values;
  const wchar_t* v = ::_wgetenv(Widen(name).c_str());
  if (!v) return nullptr;
  std::string& slot = values[name];
  slot = Narrow(v);
  return slot.c_str();
}

int setenv(const char* name, const char* value) {
  // The runtime removes a variable set to the empty text; the system keeps it.
  if (!*value) return ::SetEnvironmentVariableW(Widen(name).c_str(), L"") ? 0 : -1;
  return ::_wputenv_s(Widen(name).c_str(), Widen(value).c_str()) == 0 ? 0 : -1;
}

int unsetenv(const char* name) { return ::_wputenv_s(Widen(name).c_str(), L"") == 0 ? 0 : -1; }

std::string UserDataFolder(bool local) {
  const char* folder = getenv(local ? "LOCALAPPDATA" : "APPDATA");
  return folder && *folder ? std::string(folder) : std::string();
}

std::string HomeFolder() {
  const char* folder = getenv("USERPROFILE");
  return folder && *folder ? std::string(folder) : std::string();
}

const char* PathSeparators() { return "\\/"; }

uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace sys
}  // namespace pinwright
