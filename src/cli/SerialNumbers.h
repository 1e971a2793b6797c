#pragma once
// Serial numbers for production runs: where a number goes in the image (--serial-at), how
// it is written (--serial-format), and where the numbers come from (--serial, and the
// counter file of --serial-file shared by every station and target that names it).
//
// The counter file is text: the next number on its first line, then, on a line of its own
// after "unused", the numbers handed out to chips that failed, which go out again first.
// A number is taken under the lock of FILE.lock (beside it), and the file is replaced
// whole by the file writer while the lock is held, so two stations or two targets never get
// the same number and a crash leaves the old or the new file. A failed chip's number goes
// back; a chip that was programmed and verified keeps its own. A process killed between
// the two loses the number it held.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OperationHost.h"

namespace pinwright {

enum class TSerialEncoding : uint8_t { Le32, Be32, Ascii, Bcd };

struct TSerialFormat {
  TSerialEncoding Encoding = TSerialEncoding::Le32;
  int Width = 4;  // bytes in the image
};

// "le32", "be32", "ascii<width>" (1 to 20 digits, "ascii8"), "bcd" (four bytes, eight
// digits, the highest first); nothing with an error text for anything else.
std::optional<TSerialFormat> ParseSerialFormat(const std::string& text, std::string& error);
// The largest number the format holds.
uint64_t LargestSerial(const TSerialFormat& format);
// The number's bytes as they go into the image; nothing when it does not fit.
std::optional<std::vector<uint8_t>> EncodeSerial(uint64_t number, const TSerialFormat& format);

struct TSerialPlace {
  TMemoryKind Memory = mtProgram;
  uint32_t Address = 0;
};
// "flash:ADDRESS", "eeprom:ADDRESS" or "user:ADDRESS", the address in decimal or 0x hex.
std::optional<TSerialPlace> ParseSerialPlace(const std::string& text, std::string& error);
const char* SerialMemoryName(TMemoryKind memory);

// Hands out the numbers of one run: from the counter file when one is named (starting at
// `start` when the file does not exist yet), else from `start` on in this process alone.
// Safe to call from several threads.
class TSerialSource {
 public:
  TSerialSource(uint64_t start, std::string counterFile);

  // The next number; nothing, with the reason, when the counter file cannot be used.
  std::optional<uint64_t> Take(std::string& error);
  // A number taken for a chip that failed: handed out again before new ones.
  bool GiveBack(uint64_t number, std::string& error);

  const std::string& CounterFile() const { return File_; }

 private:
  struct TCounter {
    uint64_t Next = 0;
    std::vector<uint64_t> Unused;  // ascending
  };
  // Runs change on the counter under the lock and keeps what it leaves there.
  template <class Change>
  bool Update(Change change, std::string& error);
  bool ReadCounter(TCounter& counter, std::string& error) const;

  std::mutex Lock_;
  std::string File_;
  TCounter Local_;  // without a counter file
};

// The counter file's text for a counter, and back (false for anything that is not one).
std::string CounterText(uint64_t next, const std::vector<uint64_t>& unused);
bool ParseCounterText(const std::string& text, uint64_t& next, std::vector<uint64_t>& unused);

}  // namespace pinwright
