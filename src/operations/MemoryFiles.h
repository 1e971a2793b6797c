#pragma once
// Loading, saving and clearing the three memory images: the pieces that need no host.
// The actions themselves (LoadMemoryFile, SaveMemoryFile, AskSizeWarning and the load,
// save and clear actions) are members of TDeviceActions (DeviceActions.h), because they
// work on the host's panes, file boxes and boxes; they live in MemoryFiles.cpp.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pinwright {

// A memory file that cannot be read or written; what() is the text for the user,
// Reason() the system's word for why ("permission denied", "is a folder").
class EMemoryFileError : public std::runtime_error {
 public:
  explicit EMemoryFileError(const std::string& text, std::string reason = {})
      : std::runtime_error(text), Reason_(std::move(reason)) {}
  const std::string& Reason() const { return Reason_; }

 private:
  std::string Reason_;
};

// True when the extension, in any case, is ".bin": a raw binary image. Anything
// else, no extension included, is an Intel HEX file.
bool IsBinaryFileName(const std::string& FileName);

// "Filesize of <name>: <size> is bigger \n\rthan Device-Memory: <device size> !"
// with the file name without folder and the numbers as six or more hex digits.
std::string SizeWarningText(const std::string& FileName, int64_t FileSize, int64_t DeviceSize);

}  // namespace pinwright
