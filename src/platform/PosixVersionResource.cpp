#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "Format.h"
#include "SysCalls.h"
#include "VersionResource.h"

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

bool IsElf(const std::string& path) {
  int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  bool elf = sys::read(fd, magic, 4) == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
             magic[3] == 'F';
  sys::close(fd);
  return elf;
}

bool IsOwnProgram(const std::string& fileName) {
  std::error_code ec;
  return !fileName.empty() && std::filesystem::equivalent(fileName, "/proc/self/exe", ec) && !ec;
}

}  // namespace

bool ReadVersionResource(const std::string& fileName, VersionResource& out) {
  out = VersionResource{};
  if (!IsOwnProgram(fileName)) return false;
  out.Strings["ProductName"] = "Pinwright";
  out.Strings["FileVersion"] = Format("%d.%d.%d.%d", PINWRIGHT_VERSION_MAJOR, PINWRIGHT_VERSION_MINOR,
                                      PINWRIGHT_VERSION_PATCH, PINWRIGHT_BUILD_NUMBER);
  out.Strings["ProductVersion"] =
      Format("%d.%d.%d", PINWRIGHT_VERSION_MAJOR, PINWRIGHT_VERSION_MINOR, PINWRIGHT_VERSION_PATCH);
  std::string self = sys::ExecutablePath();
  out.Strings["OriginalFilename"] = self.substr(self.rfind('/') + 1);
  out.HasFixedPart = true;
  out.FileType = 1;
  out.FileFlagsMask = 0x3F;
#ifndef NDEBUG
  out.FileFlags = 1;
#endif
  return true;
}

std::string FileTypeDescription(const std::string& fileName, bool& isProgram) {
  isProgram = false;
  struct stat st {};
  if (fileName.empty() || sys::stat(fileName.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return "File folder";
  if (S_ISREG(st.st_mode) && (st.st_mode & 0111) && IsElf(fileName)) {
    isProgram = true;
    return "Application";
  }
  return FileTypeFromExtension(fileName);
}

}  // namespace pinwright
