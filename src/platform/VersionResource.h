#pragma once
// The version data a program file carries, and the file manager's name for a file's kind.
//
// On Windows both come from the system: the version resource through the version API,
// the kind through the shell. Elsewhere a program file carries no resource: the running
// program reports the version it was built with, other files none.
#include <cstdint>
#include <map>
#include <string>

namespace pinwright {

struct VersionResource {
  // "CompanyName", "FileVersion", "ProductName", ... of the first language listed.
  std::map<std::string, std::string> Strings;
  bool HasFixedPart = false;
  uint32_t FileFlags = 0;      // debug 1, pre-release 2, patched 4, private 8, inferred 0x10, special 0x20
  uint32_t FileFlagsMask = 0;
  uint32_t FileType = 0;       // 1 application, 2 DLL, 3 driver, 4 font, 5 virtual device, 7 static library
  uint32_t FileSubtype = 0;
};

// False when the file has no version resource (or does not exist).
bool ReadVersionResource(const std::string& fileName, VersionResource& out);

// "Application", "File folder", "HEX File", ...; empty when the file does not exist.
// isProgram tells whether the file is an executable program.
std::string FileTypeDescription(const std::string& fileName, bool& isProgram);

// What a file manager calls a file it knows nothing about: "HEX File" for x.hex, "File"
// without an extension.
std::string FileTypeFromExtension(const std::string& fileName);

}  // namespace pinwright
