#include <langinfo.h>
#include <pwd.h>
#include <locale.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "SysCalls.h"

namespace pinwright::sys {

int open(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
ssize_t read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int close(int fd) { return ::close(fd); }
int fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int stat(const char* path, struct stat* st) { return ::stat(path, st); }
int access(const char* path, int mode) { return ::access(path, mode); }
int mkdir(const char* path, int mode) { return ::mkdir(path, static_cast<mode_t>(mode)); }
int unlink(const char* path) { return ::unlink(path); }
int link(const char* from, const char* to) { return ::link(from, to); }
int flock(int fd, int operation) { return ::flock(fd, operation); }
char* mkdtemp(char* nameTemplate) { return ::mkdtemp(nameTemplate); }
char* realpath(const char* path, char* unused) { return ::realpath(path, unused); }

std::FILE* fopen(const char* path, const char* mode) { return std::fopen(path, mode); }

std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(utf8); }
std::string Utf8(const std::filesystem::path& path) { return path.string(); }

void CaseTables(const char* localeName, unsigned char* upper, unsigned char* lower) {
  locale_t loc = ::newlocale(LC_CTYPE_MASK, localeName, static_cast<locale_t>(nullptr));
  if (!loc) loc = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  // In UTF-8 a byte from 0x80 up is only a piece of a character: it stays as it is.
  const char* codeset = loc ? ::nl_langinfo_l(CODESET, loc) : "";
  bool utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  for (int c = 0; c < 256; ++c) {
    int up = c, low = c;
    if (loc && !(utf8 && c >= 0x80)) {
      up = ::toupper_l(c, loc);
      low = ::tolower_l(c, loc);
    }
    upper[c] = static_cast<unsigned char>(up >= 0 && up < 256 ? up : c);
    lower[c] = static_cast<unsigned char>(low >= 0 && low < 256 ? low : c);
  }
  if (loc) ::freelocale(loc);
}

int getpid() { return static_cast<int>(::getpid()); }
bool isatty(int fd) { return ::isatty(fd) != 0; }
bool localtime(std::time_t t, std::tm& out) { return ::localtime_r(&t, &out) != nullptr; }
bool gmtime(std::time_t t, std::tm& out) { return ::gmtime_r(&t, &out) != nullptr; }

std::string hostname() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

int fsync(int fd) { return ::fsync(fd); }
int ftruncate(int fd, int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

const char* getenv(const char* name) { return std::getenv(name); }
int setenv(const char* name, const char* value) { return ::setenv(name, value, 1); }
int unsetenv(const char* name) { return ::unsetenv(name); }

std::string UserDataFolder(bool) { return {}; }

std::string HomeFolder() {
  const char* home = ::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}
const char* PathSeparators() { return "/"; }

uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

std::string ExecutablePath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void UseUtf8Console() {}
void RestoreConsole() {}
void EraseTerminalLine(std::FILE* stream) { std::fputs("\r\033[K", stream); }

}  // namespace pinwright::sys
