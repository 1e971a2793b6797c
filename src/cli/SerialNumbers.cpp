/*
 * Hands out serial numbers and turns them into the bytes put into a memory image. The parsers read
 * the format, the place and the counter file, and EncodeSerial gives the bytes for a number.
 * TSerialSource keeps the next number and the list of returned ones, either in memory or, when a
 * file is named, in that file. Take and GiveBack both go through Update, which with a file locks,
 * reads, changes and writes as one step, so processes that share the file do not get the same
 * number.
 */
#include "SerialNumbers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "FileWriter.h"
#include "SysCalls.h"

namespace pinwright {

namespace {

// Decimal digits, or 0x and hex digits; nothing else (no blanks, no sign).
std::optional<uint64_t> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // "0x" alone is too short for hex, so it is read as decimal and fails at the x. A leading zero
  // does not mean octal: "010" is 10.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const int base = hex ? 16 : 10;
  uint64_t v = 0;
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const char c = text[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    // Tests for overflow before multiplying. After 1844674407370955161 a final 5 is accepted,
    // giving UINT64_MAX, and a final 6 is refused.
    if (d < 0 || v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return v;
}

std::string ReasonOf(int error) { return std::strerror(error); }

// Holds FILE.lock while it lives.
class TCounterLock {
 public:
  // Waits until the lock is free. A failure is kept in Error_, so the caller must check Locked()
  // before touching the counter.
  explicit TCounterLock(const std::string& file) {
    const std::string path = file + ".lock";
    Fd_ = sys::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (Fd_ < 0) {
      Error_ = "cannot open " + path + ": " + ReasonOf(errno);
      return;
    }
    while (sys::flock(Fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      Error_ = "cannot lock " + path + ": " + ReasonOf(errno);
      return;
    }
    Locked_ = true;
  }
  // The lock file itself stays: if it were removed, one process could hold the old file while
  // another locks a new one of the same name.
  ~TCounterLock() {
    if (Locked_) sys::flock(Fd_, LOCK_UN);
    if (Fd_ >= 0) sys::close(Fd_);
  }
  // A copy would unlock and close the same descriptor a second time.
  TCounterLock(const TCounterLock&) = delete;
  TCounterLock& operator=(const TCounterLock&) = delete;
  bool Locked() const { return Locked_; }
  const std::string& Error() const { return Error_; }

 private:
  int Fd_ = -1;
  bool Locked_ = false;
  std::string Error_;
};

}  // namespace

std::optional<TSerialFormat> ParseSerialFormat(const std::string& text, std::string& error) {
  if (text == "le32") return TSerialFormat{TSerialEncoding::Le32, 4};
  if (text == "be32") return TSerialFormat{TSerialEncoding::Be32, 4};
  if (text == "bcd") return TSerialFormat{TSerialEncoding::Bcd, 4};
  if (text.compare(0, 5, "ascii") == 0) {
    const std::string digits = text.substr(5);
    // A first digit of 0 is refused, which rules out "ascii08" and also the hex form that
    // ParseNumber would take.
    const std::optional<uint64_t> width = digits.empty() || digits[0] == '0' ? std::nullopt : ParseNumber(digits);
    // Twenty digits are enough for the largest 64-bit number.
    if (width && *width >= 1 && *width <= 20 && digits.find_first_not_of("0123456789") == std::string::npos)
      return TSerialFormat{TSerialEncoding::Ascii, static_cast<int>(*width)};
    error = "--serial-format ascii takes a width of 1 to 20 digits (ascii8), not \"" + text + "\"";
    return std::nullopt;
  }
  error = "--serial-format takes le32, be32, ascii<width> or bcd, not \"" + text + "\"";
  return std::nullopt;
}

uint64_t LargestSerial(const TSerialFormat& f) {
  switch (f.Encoding) {
    case TSerialEncoding::Le32:
    case TSerialEncoding::Be32: return 0xFFFFFFFFu;
    case TSerialEncoding::Bcd: return 99'999'999u;
    case TSerialEncoding::Ascii: {
      // 10 to the power of 20 does not fit 64 bits, so the widest format is limited by the type
      // instead. Width 8 gives 100000000 - 1 = 99999999.
      if (f.Width >= 20) return UINT64_MAX;
      uint64_t v = 1;
      for (int i = 0; i < f.Width; ++i) v *= 10;
      return v - 1;
    }
  }
  return 0;
}

// A number too large for the format gives no value instead of being cut short. The fixed loops of
// four rely on the width of 4 that ParseSerialFormat sets for these encodings.
std::optional<std::vector<uint8_t>> EncodeSerial(uint64_t n, const TSerialFormat& f) {
  if (n > LargestSerial(f)) return std::nullopt;
  std::vector<uint8_t> out(static_cast<size_t>(f.Width));
  switch (f.Encoding) {
    case TSerialEncoding::Le32:
      // Lowest byte first: 0x01020304 becomes 04 03 02 01, and be32 below stores the reverse.
      for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
      break;
    case TSerialEncoding::Be32:
      for (size_t i = 0; i < 4; ++i) out[3 - i] = static_cast<uint8_t>(n >> (8 * i));
      break;
    case TSerialEncoding::Bcd:
      for (size_t i = 0; i < 4; ++i) {
        // Two decimal digits fill a byte, from the last byte backwards: 12345678 gives 0x78, then
        // 0x56, 0x34 and 0x12, stored as 12 34 56 78.
        const uint64_t pair = n % 100;
        n /= 100;
        out[3 - i] = static_cast<uint8_t>(((pair / 10) << 4) | (pair % 10));
      }
      break;
    case TSerialEncoding::Ascii:
      // Filled from the right, with zeros in front: 42 at width 8 is "00000042". The test comes
      // before the decrement takes effect, so the unsigned index stops at 0.
      for (size_t i = out.size(); i-- > 0;) {
        out[i] = static_cast<uint8_t>('0' + n % 10);
        n /= 10;
      }
      break;
  }
  return out;
}

const char* SerialMemoryName(TMemoryKind memory) {
  return memory == mtData ? "eeprom" : memory == mtUser ? "user" : "flash";
}

std::optional<TSerialPlace> ParseSerialPlace(const std::string& text, std::string& error) {
  const size_t colon = text.find(':');
  // Without a colon this is the whole text, and the address below stays empty, so the text is
  // refused.
  const std::string memory = text.substr(0, colon);
  TSerialPlace place;
  bool known = true;
  if (memory == "flash") place.Memory = mtProgram;
  else if (memory == "eeprom") place.Memory = mtData;
  else if (memory == "user") place.Memory = mtUser;
  else known = false;
  const std::optional<uint64_t> address =
      colon == std::string::npos ? std::nullopt : ParseNumber(text.substr(colon + 1));
  // Only the 32-bit range is checked here; whether the address lies inside the memory depends on
  // the device and is checked later. "eeprom:0x10" gives mtData and 16.
  if (!known || !address || *address > 0xFFFFFFFFu) {
    error = "--serial-at takes flash:ADDRESS, eeprom:ADDRESS or user:ADDRESS, not \"" + text + "\"";
    return std::nullopt;
  }
  place.Address = static_cast<uint32_t>(*address);
  return place;
}

// Next number 105 with 101 and 103 returned gives the lines "105" and "unused 101 103"; the second
// is left out when there are none.
std::string CounterText(uint64_t next, const std::vector<uint64_t>& unused) {
  std::string text = std::to_string(next) + "\n";
  if (!unused.empty()) {
    text += "unused";
    for (uint64_t n : unused) {
      text += ' ';
      text += std::to_string(n);
    }
    text += "\n";
  }
  return text;
}

// Any white space separates the words, line breaks included. Numbers must be plain decimal, and
// next and unused are changed only when the whole text is good.
bool ParseCounterText(const std::string& text, uint64_t& next, std::vector<uint64_t>& unused) {
  std::istringstream in(text);
  std::string word;
  if (!(in >> word)) return false;
  const std::optional<uint64_t> n = word.find_first_not_of("0123456789") == std::string::npos ? ParseNumber(word) : std::nullopt;
  if (!n) return false;
  std::vector<uint64_t> list;
  if (in >> word) {
    if (word != "unused") return false;
    while (in >> word) {
      const std::optional<uint64_t> u = word.find_first_not_of("0123456789") == std::string::npos ? ParseNumber(word) : std::nullopt;
      if (!u) return false;
      list.push_back(*u);
    }
  }
  // Sorted and without repeats even if the file was edited by hand, so that Take gets the smallest
  // number first and none twice from the list.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  next = *n;
  unused = std::move(list);
  return true;
}

// An empty file name keeps the count in memory for the life of the object. With a file, the start
// matters only until that file exists; from then on its content decides.
TSerialSource::TSerialSource(uint64_t start, std::string counterFile) : File_(std::move(counterFile)) { Local_.Next = start; }

bool TSerialSource::ReadCounter(TCounter& counter, std::string& error) const {
  const int fd = sys::open(File_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A new counter starts where --serial says.
    if (errno == ENOENT) return true;
    error = "cannot read " + File_ + ": " + ReasonOf(errno);
    return false;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t r = sys::read(fd, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    text.append(buffer, static_cast<size_t>(r));
    // Ends the loop for a file that has no end.
    if (text.size() > (1u << 20)) break;
  }
  sys::close(fd);
  if (!ParseCounterText(text, counter.Next, counter.Unused)) {
    error = File_ + ": not a serial number counter (the next number on the first line)";
    return false;
  }
  return true;
}

template <class Change>
bool TSerialSource::Update(Change change, std::string& error) {
  std::lock_guard<std::mutex> hold(Lock_);
  if (File_.empty()) return change(Local_);
  // Held until the function returns, so no other process can read the old number between this read
  // and the write.
  TCounterLock lock(File_);
  if (!lock.Locked()) {
    error = lock.Error();
    return false;
  }
  TCounter counter;
  counter.Next = Local_.Next;
  if (!ReadCounter(counter, error)) return false;
  if (!change(counter)) return true;
  if (const std::string why = WriteWholeFile(File_, CounterText(counter.Next, counter.Unused)); !why.empty()) {
    error = "cannot write " + File_ + ": " + why;
    return false;
  }
  return true;
}

std::optional<uint64_t> TSerialSource::Take(std::string& error) {
  std::optional<uint64_t> taken;
  const bool ok = Update(
      [&](TCounter& c) {
        if (!c.Unused.empty()) {
          taken = c.Unused.front();
          c.Unused.erase(c.Unused.begin());
        } else {
          // At the top of the range the increment would wrap to 0, so the source counts as used
          // up.
          if (c.Next == UINT64_MAX) return false;
          taken = c.Next++;
        }
        return true;
      },
      error);
  // Both are tested: taken may be set although the counter file could not be written, and such a
  // number must not be used. With a used-up file counter Update succeeds but taken is empty.
  if (!ok || !taken) {
    if (error.empty()) error = "no serial number left";
    return std::nullopt;
  }
  return taken;
}

bool TSerialSource::GiveBack(uint64_t number, std::string& error) {
  return Update(
      [&](TCounter& c) {
        // A number already in the list is not added again, and a counter file is then left as it
        // is.
        if (std::find(c.Unused.begin(), c.Unused.end(), number) != c.Unused.end()) return false;
        // Inserted in order, which keeps the smallest at the front: 103 returned to 101 and 105
        // gives 101, 103, 105, and the next Take hands out 101.
        c.Unused.insert(std::upper_bound(c.Unused.begin(), c.Unused.end(), number), number);
        return true;
      },
      error);
}

}  // namespace pinwright
