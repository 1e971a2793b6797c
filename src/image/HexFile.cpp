#include "HexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include "SysCalls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Format.h"
#include "platform/store/FileWriter.h"

namespace pinwright {

namespace {

constexpr std::string_view kEndRecord = ":00000001FF";
// Text read from a file at a time: a file of any size costs this much beside the lines.
constexpr size_t kReadChunk = 256 * 1024;

// Value of each character as a hexadecimal digit, -1 for any other.
constexpr std::array<int8_t, 256> kHexValue = [] {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<size_t>(c)] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                           : -1);
  }
  return t;
}();

inline int HexDigit(char c) { return kHexValue[static_cast<uint8_t>(c)]; }

// Value of every pair of characters as two hexadecimal digits, -1 for any
// other pair: one lookup per byte of a record. (Filled when the program
// starts; too large a loop for every compiler's constant evaluation.)
const std::array<int16_t, 65536> kPairValue = [] {
  std::array<int16_t, 65536> t{};
  for (int i = 0; i < 65536; ++i) {
    const int h = kHexValue[static_cast<size_t>(i >> 8)];
    const int l = kHexValue[static_cast<size_t>(i & 0xFF)];
    t[static_cast<size_t>(i)] = static_cast<int16_t>((h | l) < 0 ? -1 : h * 16 + l);
  }
  return t;
}();

// Two hexadecimal digits at p, or -1.
inline int Hex2(const char* p) {
  return kPairValue[static_cast<size_t>(static_cast<uint8_t>(p[0])) << 8 | static_cast<uint8_t>(p[1])];
}

// The two-character field at 1-based position p: its value, or -1 when a
// character is missing or not a hexadecimal digit.
inline int Field2(std::string_view s, int64_t p) {
  if (p < 1 || p + 1 > static_cast<int64_t>(s.size())) return -1;
  return Hex2(s.data() + (p - 1));
}

// The four characters at 10..13 of an extended address record; 0 when they
// are not all there or not all hexadecimal.
int64_t Field4(std::string_view s) {
  if (s.size() < 13) return 0;
  int64_t v = 0;
  for (size_t k = 9; k < 13; ++k) {
    const int d = HexDigit(s[k]);
    if (d < 0) return 0;
    v = v * 16 + d;
  }
  return v;
}

// Checksum start over count, address and type; data bytes are subtracted later.
int ChecksumStart(int count, int addr, int type) {
  return -count - addr / 256 - addr % 256 - type;
}

[[noreturn]] void Fail(const char* text) { throw EHexFileError(text); }

[[noreturn]] void FailChecksum(size_t lineIndex) {
  throw EHexFileError(std::string(hexmsg::BadChecksum) + std::to_string(lineIndex + 1));
}

// round(100 * i / (n - 1)), halves to even; 100 when n - 1 is 0.
uint8_t Percent(int64_t i, int64_t n) {
  const int64_t den = n - 1;
  if (den <= 0) return 100;
  const int64_t num = 100 * i;
  int64_t q = num / den;
  const int64_t r2 = 2 * (num % den);
  if (r2 > den || (r2 == den && (q & 1) != 0)) ++q;
  return static_cast<uint8_t>(std::clamp<int64_t>(q, 0, 100));
}

std::string ErrnoText(int err) { return std::strerror(err); }

[[noreturn]] void FailRead(const std::string& FileName, int err) {
  throw EHexFileIOError(Format("Cannot read file \"%s\". %s", FileName, ErrnoText(err)));
}

// Resets a flag when the scope ends, also by an exception.
struct FlagReset {
  bool& flag;
  ~FlagReset() { flag = false; }
};

}  // namespace

THexFile::THexFile(TComponent* Owner) : TComponent(Owner) {
  if (HexLineLen_ == 0) HexLineLen_ = 16;
  HexLines_.Bind(&DataBin_);
}

THexFile::~THexFile() = default;

// ---------------------------------------------------------------- properties

void THexFile::AutoRun() {
  if (AutoUpdate_ && !Updating_) Update();
}

void THexFile::SetDataSize(int32_t n) {
  if (n < 0) n = 0;
  // A file whose records point far away (a linear address of 4 GiB) must not
  // make the program allocate that much.
  if (n > MaxDataSize) Fail(hexmsg::DataBinIndex);
  SuppressProgress_ = !AutoDataSize_;
  FlagReset reset{SuppressProgress_};
  if (n == DataSize_) return;
  Allocate(n);
  Pending_ = hpParse;
  if (n > 0) AutoRun();
}

// A fresh buffer of n bytes (UnusedBytes, none used), or none for 0.
void THexFile::Allocate(int32_t n) {
  DetachLines();
  std::vector<uint8_t>().swap(DataBin_);
  std::vector<uint64_t>().swap(DataUsed_);
  DataSize_ = 0;
  if (n <= 0) return;
  try {
    DataBin_.assign(static_cast<size_t>(n), UnusedBytes_);
    DataUsed_.assign((static_cast<size_t>(n) + 63) / 64, 0);
  } catch (...) {
    std::vector<uint8_t>().swap(DataBin_);
    std::vector<uint64_t>().swap(DataUsed_);
    throw;
  }
  DataSize_ = n;
}

void THexFile::SetUsedRange(size_t start, size_t count) {
  size_t i = start;
  const size_t end = start + count;
  for (; i < end && (i & 63) != 0; ++i) SetUsed(i, true);
  for (; i + 64 <= end; i += 64) DataUsed_[i >> 6] = ~uint64_t{0};
  for (; i < end; ++i) SetUsed(i, true);
}

void THexFile::SetAutoUpdate(bool b) {
  const bool rising = b && !AutoUpdate_;
  AutoUpdate_ = b;
  if (rising && !Updating_) Update();
}

void THexFile::SetAutoDataSize(bool b) {
  const bool rising = b && !AutoDataSize_;
  AutoDataSize_ = b;
  if (rising) SetDataSize(ScanDataSize());
}

void THexFile::SetHexLineLen(int32_t n) {
  if (n == HexLineLen_) return;
  HexLineLen_ = n;
  if (AutoUpdate_ && !Updating_) {
    if (Pending_ == hpParse) Update();
    Pending_ = hpGenerate;
    Update();
  } else if (!AutoUpdate_ && Pending_ != hpParse) {
    Pending_ = hpGenerate;
  }
}

uint8_t THexFile::DataBin(int32_t i) const {
  if (i < 0 || i >= DataSize_) Fail(hexmsg::DataBinIndex);
  return DataBin_[static_cast<size_t>(i)];
}

void THexFile::SetDataBin(int32_t i, uint8_t v) {
  if (i < 0 || i >= DataSize_) Fail(hexmsg::DataBinIndex);
  DetachLines();
  DataBin_[static_cast<size_t>(i)] = v;
  SetUsed(static_cast<size_t>(i), true);
  Pending_ = hpGenerate;
  AutoRun();
}

bool THexFile::DataUsed(int32_t i) const {
  if (i < 0 || i >= DataSize_) Fail(hexmsg::DataUsedIndex);
  return Used(static_cast<size_t>(i));
}

void THexFile::SetDataUsed(int32_t i, bool f) {
  if (i < 0 || i >= DataSize_) Fail(hexmsg::DataUsedIndex);
  SetUsed(static_cast<size_t>(i), f);
  Pending_ = hpGenerate;
  AutoRun();
}

// ---------------------------------------------------------------- update

void THexFile::BeginUpdate() { Updating_ = true; }

void THexFile::EndUpdate() {
  Updating_ = false;
  if (AutoUpdate_ && Pending_ != hpNone) Update();
}

void THexFile::Update() {
  if (Pending_ == hpNone) return;
  BeginUpdate();
  try {
    if (Pending_ == hpParse) {
      Parse();
    } else {
      Generate();
    }
  } catch (...) {
    // The lines stay the master copy after a broken file; the lock must not
    // stay set, or no automatic update would ever run again.
    Updating_ = false;
    throw;
  }
  Pending_ = hpNone;
  EndUpdate();
}

bool THexFile::Report(int64_t i, int64_t n, uint8_t& last, bool& cancel) {
  if (!OnLoadSaveProgress || SuppressProgress_) return false;
  const uint8_t pct = Percent(i, n);
  if (pct == last) return false;
  last = pct;
  // A copy, so that a handler that replaces itself does not pull the rug.
  TProgressEvent handler = OnLoadSaveProgress;
  handler(this, pct, cancel);
  return cancel;
}

struct THexFile::ParseState {
  int64_t Base = 0;
  // Whether data records may be kept as references to the buffer (while the lines are
  // being loaded and parsed at once).
  bool KeepRecords = false;
  // Where the data records parsed so far end at the most, and whether the last line was a
  // data record that the buffer now reproduces exactly (it may then be kept as a reference).
  int64_t High = 0;
  bool Exact = false;
  int64_t At = 0;
  int Field = 0, Count = 0;
};

void THexFile::ClearBuffer() {
  DetachLines();
  std::fill(DataBin_.begin(), DataBin_.end(), UnusedBytes_);
  std::fill(DataUsed_.begin(), DataUsed_.end(), uint64_t{0});
}

// One line into the buffer; true at the end record.
bool THexFile::ParseLine(std::string_view line, size_t i, ParseState& st) {
  st.Exact = false;
  if (line.empty() || line[0] != ':') Fail(hexmsg::ColonExpected);
  const int count = Field2(line, 2);
  const int addr = 256 * Field2(line, 4) + Field2(line, 6);
  const int type = Field2(line, 8);
  int cs = ChecksumStart(count, addr, type);
  int64_t cnt = count;
  if (IgnoreCRC_) cnt = (static_cast<int64_t>(line.size()) - 11) / 2;
  switch (type) {
    case 0x00: {
      bool fitted = true;
      uint8_t* bin = DataBin_.data();
      const int64_t size = DataSize_;
      const int64_t start = st.Base + addr;
      // A record over bytes already stored would change what earlier references read.
      if (st.KeepRecords && start < st.High && HexLines_.HasRecords()) HexLines_.Materialize();
      int64_t j = 0;
      if (cnt > 0 && start >= 0 && start + cnt <= size && static_cast<int64_t>(line.size()) >= 9 + 2 * cnt) {
        // The whole record lies in the buffer and in the line: no checks per byte.
        const char* digits = line.data() + 9;
        if (IgnoreCRC_) {
          for (; j < cnt; ++j) bin[start + j] = static_cast<uint8_t>(Hex2(digits + 2 * j));
        } else {
          for (; j < cnt; ++j) {
            const int v = Hex2(digits + 2 * j);
            bin[start + j] = static_cast<uint8_t>(v);
            cs -= v;
          }
        }
        SetUsedRange(static_cast<size_t>(start), static_cast<size_t>(cnt));
      }
      for (; j < cnt; ++j) {
        const int64_t a = start + j;
        if (a < 0 || a >= size) {
          fitted = false;  // the rest of this record is dropped
          break;
        }
        const int v = Field2(line, 10 + 2 * j);
        bin[a] = static_cast<uint8_t>(v);
        SetUsed(static_cast<size_t>(a), true);
        if (!IgnoreCRC_) cs -= v;
      }
      // A record that did not fit is always reported, even where its
      // dropped bytes happen to leave the checksum intact.
      if (!IgnoreCRC_ && (!fitted || (cs & 0xFF) != Field2(line, 10 + 2 * cnt))) FailChecksum(i);
      if (st.KeepRecords && fitted && cnt > 0 && cnt <= 255 && start >= 0 && start + cnt <= size) {
        char rec[11 + 2 * 255];
        const size_t n = EncodeDataRecord(rec, static_cast<unsigned>(addr), bin + start, static_cast<unsigned>(cnt));
        st.Exact = start >= st.High && std::string_view(rec, n) == line;
        st.At = start;
        st.Field = addr;
        st.Count = static_cast<int>(cnt);
        st.High = std::max(st.High, start + cnt);
      }
      return false;
    }
    case 0x01:
      if (line != kEndRecord) Fail(hexmsg::BadEndRecord);
      return true;
    case 0x02:
      st.Base = Field4(line) * 16;
      HexfileVersion_ = hv16Bit;
      return false;
    case 0x04:
      st.Base = Field4(line) * 65536;
      HexfileVersion_ = hv32Bit;
      return false;
    default:
      Fail(hexmsg::BadBlock);
  }
}

void THexFile::Parse() {
  ClearBuffer();
  ParseState st;
  uint8_t last = 255;
  bool cancel = false;
  const int64_t n = static_cast<int64_t>(HexLines_.size());
  HexLines_.ForEach([&](size_t i, std::string_view line) {
    if (ParseLine(line, i, st)) return false;
    return !Report(static_cast<int64_t>(i), n, last, cancel);
  });
  bool ignored = false;
  Report(n - 1 > 0 ? n - 1 : 0, n, last, ignored);  // the closing 100 %
  Pending_ = hpNone;
}

void THexFile::Generate() {
  // Built apart and swapped in at the end: a handler that throws leaves the
  // old lines, never half a file.
  THexLines lines;
  // The record format has room for 1..255 data bytes; other lengths would
  // write a file that no reader accepts.
  const int len = std::clamp<int32_t>(HexLineLen_, 1, 255);
  char rec[11 + 2 * 255];
  int count = 0;
  unsigned recAddr = 0;
  int64_t recStart = 0;
  int64_t base = 0;
  std::string ext;
  bool extWaiting = false;
  bool extLinear = false;
  unsigned extValue = 0;
  unsigned segmentOut = 0;  // last segment value written
  uint8_t last = 255;
  bool cancel = false;

  auto close = [&] {
    if (count == 0) return;
    lines.push_back({rec, EncodeDataRecord(rec, recAddr, DataBin_.data() + recStart, static_cast<unsigned>(count))});
    count = 0;
  };

  for (int64_t i = 0; i < DataSize_; ++i) {
    if (i > 0 && (i & 0xFFFF) == 0) {
      close();
      base += 0x10000;
      // A segment value has four digits, so segment records reach only the
      // first MiB; above it the writer switches to linear records.
      const bool linear = HexfileVersion_ == hv32Bit || base >= 0x100000;
      const unsigned type = linear ? 4 : 2;
      const unsigned value = static_cast<unsigned>(linear ? base >> 16 : base >> 4) & 0xFFFF;
      const unsigned sum = 2 + type + (value >> 8) + (value & 0xFF);
      ext = Format(":020000%.2x%.4x%.2x", type, value, (0x100 - (sum & 0xFF)) & 0xFF);
      extWaiting = true;
      extLinear = linear;
      extValue = value;
    }
    if (Used(static_cast<size_t>(i))) {
      if (extWaiting) {
        // Readers that add segment and linear bases (as GNU binutils does)
        // need the segment cleared before the first linear record.
        if (extLinear && segmentOut != 0) {
          lines.push_back(":020000020000FC");
          segmentOut = 0;
        }
        if (!extLinear) segmentOut = extValue;
        lines.push_back(ext);
        extWaiting = false;
      }
      if (count == 0) {
        recAddr = static_cast<unsigned>(i & 0xFFFF);
        recStart = i;
      }
      if (++count == len) close();
    } else if (count != 0) {
      close();
    }
    if (OnLoadSaveProgress && Report(i, DataSize_, last, cancel)) break;
  }
  close();
  lines.push_back(kEndRecord);
  HexLines_ = std::move(lines);
  Pending_ = hpNone;
}

namespace {

// The buffer size the lines need, a line at a time.
struct SizeScan {
  bool IgnoreCRC = false;
  int64_t Base = 0;
  int64_t Needed = 0;

  // True at the end record.
  bool Line(std::string_view line, size_t i) {
    if (line.empty() || line[0] != ':') Fail(hexmsg::ColonExpected);
    const int count = Field2(line, 2);
    const int addr = 256 * Field2(line, 4) + Field2(line, 6);
    const int type = Field2(line, 8);
    switch (type) {
      case 0x00: {
        Needed = std::max<int64_t>(Needed, Base + addr + count);
        if (!IgnoreCRC) {
          int cs = ChecksumStart(count, addr, type);
          if (count > 0 && static_cast<int>(line.size()) >= 9 + 2 * count) {
            for (int j = 0; j < count; ++j) cs -= Hex2(line.data() + 9 + 2 * j);
          } else {
            for (int j = 0; j < count; ++j) cs -= Field2(line, 10 + 2 * j);
          }
          if ((cs & 0xFF) != Field2(line, 10 + 2 * count)) FailChecksum(i);
        }
        break;
      }
      case 0x01:
        if (line != kEndRecord) Fail(hexmsg::BadEndRecord);
        return true;
      case 0x02:
        Base = Field4(line) * 16;
        Needed = std::max(Needed, Base);
        break;
      case 0x04:
        Base = Field4(line) * 65536;
        Needed = std::max(Needed, Base);
        break;
      default:
        Fail(hexmsg::BadBlock);
    }
    return false;
  }
};

}  // namespace

int32_t THexFile::ScanDataSize() const {
  const int64_t needed = ScanExtent();
  if (needed > MaxDataSize) Fail(hexmsg::DataBinIndex);
  return static_cast<int32_t>(needed);
}

int64_t THexFile::ScanExtent() const {
  SizeScan scan{IgnoreCRC_};
  HexLines_.ForEach([&](size_t i, std::string_view line) { return !scan.Line(line, i); });
  return scan.Needed;
}

THexFile::TContents THexFile::Contents() const {
  TContents c;
  HexLines_.ForEach([&](size_t, std::string_view line) {
    const int type = line.size() < 11 || line[0] != ':' ? -1 : Field2(line, 8);
    if (type == 0x00 && Field2(line, 2) > 0) c.Data = true;
    if (type == 0x01) c.EndRecord = true;
    return type != 0x01;
  });
  return c;
}

void THexFile::DropDataFrom(int64_t Address) {
  THexLines kept;
  int64_t base = 0;
  HexLines_.ForEach([&](size_t, std::string_view line) {
    const int type = line.empty() || line[0] != ':' ? -1 : Field2(line, 8);
    if (type == 0x00 && base + 256 * Field2(line, 4) + Field2(line, 6) >= Address) return true;
    kept.push_back(line);
    if (type == 0x01) return false;
    if (type == 0x02) base = Field4(line) * 16;
    if (type == 0x04) base = Field4(line) * 65536;
    return true;
  });
  HexLines_ = std::move(kept);
  Pending_ = hpParse;
}

// ---------------------------------------------------------------- text form

namespace {

// Splits text into lines at CR LF, LF or CR, piece by piece, so that a file
// is split while it is read, and hands each line on. A final line break is
// optional.
template <class Sink>
class LineSplitter {
 public:
  explicit LineSplitter(Sink& sink) : sink_(sink) {}

  void Feed(const char* p, size_t n) {
    const char* const end = p + n;
    if (pendingCR_ && p < end && *p == '\n') ++p;  // the LF of a CR LF cut apart
    pendingCR_ = false;
    // The next CR and the next LF are each searched for only once they lie
    // behind the cursor, so the scan stays linear whichever break is used.
    auto next = [end](const char* from, char c) {
      const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
      return hit != nullptr ? static_cast<const char*>(hit) : end;
    };
    const char* cr = nullptr;
    const char* lf = nullptr;
    while (p < end) {
      if (cr == nullptr || cr < p) cr = next(p, '\r');
      if (lf == nullptr || lf < p) lf = next(p, '\n');
      const char* q = std::min(cr, lf);
      if (q == end) {
        partial_.append(p, static_cast<size_t>(end - p));
        return;
      }
      if (partial_.empty()) {
        sink_(std::string_view(p, static_cast<size_t>(q - p)));
      } else {
        partial_.append(p, static_cast<size_t>(q - p));
        sink_(std::string_view(partial_));
        partial_.clear();
      }
      if (*q == '\r') {
        if (q + 1 == end) {
          pendingCR_ = true;
        } else if (q[1] == '\n') {
          ++q;
        }
      }
      p = q + 1;
    }
  }

  void Finish() {
    if (!partial_.empty()) sink_(std::string_view(partial_));
    partial_.clear();
  }

 private:
  Sink& sink_;
  std::string partial_;
  bool pendingCR_ = false;
};

// Reads an open file from its start in bounded chunks and hands on its lines; reading
// ends at the first NUL byte. Returns 0 or the system's error number.
template <class Sink>
int ReadLines(int fd, Sink& sink) {
  if (::lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE) return errno;
  LineSplitter<Sink> split(sink);
  std::vector<char> buf(kReadChunk);
  for (;;) {
    const ssize_t got = sys::read(fd, buf.data(), buf.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    // Reading ends at the first NUL byte; nothing after it is kept.
    const void* nul = std::memchr(buf.data(), 0, static_cast<size_t>(got));
    const size_t take = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - buf.data()) : static_cast<size_t>(got);
    split.Feed(buf.data(), take);
    if (nul != nullptr) break;
  }
  split.Finish();
  return 0;
}

}  // namespace

void THexFile::TakeLines(THexLines lines) {
  HexLines_ = std::move(lines);
  Pending_ = hpParse;
  if (AutoDataSize_) {
    SetDataSize(ScanDataSize());
    // Also when the size stayed the same: the new lines are parsed at once.
    if (AutoUpdate_ && !Updating_ && Pending_ != hpNone) Update();
  } else {
    AutoRun();
  }
}

void THexFile::LoadFromString(std::string_view Text) {
  // Reading ends at the first NUL byte.
  if (const size_t nul = Text.find('\0'); nul != std::string_view::npos) Text = Text.substr(0, nul);
  THexLines lines;
  auto sink = [&lines](std::string_view line) { lines.push_back(line); };
  LineSplitter<decltype(sink)> split(sink);
  split.Feed(Text.data(), Text.size());
  split.Finish();
  TakeLines(std::move(lines));
}

// Sizing and parsing as the lines come in, for a component that does both at once: a
// first reading finds the size (and any error), the second parses each line into the
// buffer and keeps the data records the buffer reproduces as references to it, so the
// text of a large image is never held whole. False when the file has an error: the
// caller then loads it the ordinary way, which raises it.
bool THexFile::LoadAndParse(int fd, const std::string& FileName) {
  SizeScan scan{IgnoreCRC_};
  size_t count = 0;
  bool ended = false;
  auto sizing = [&](std::string_view line) {
    if (!ended) ended = scan.Line(line, count);
    ++count;
  };
  int err = 0;
  try {
    err = ReadLines(fd, sizing);
  } catch (const EHexFileError&) {
    return false;
  }
  if (err != 0) FailRead(FileName, err);
  if (scan.Needed > MaxDataSize) return false;

  // Until the file has been read through, the old image is only moved aside (not copied):
  // a read error, as on the first reading, leaves lines, buffer and settings as they were.
  THexLines oldLines;
  oldLines.Bind(&DataBin_);  // its records go on reading the buffer once it is back
  oldLines = std::move(HexLines_);
  std::vector<uint8_t> oldBin;
  std::vector<uint64_t> oldUsed;
  oldBin.swap(DataBin_);
  oldUsed.swap(DataUsed_);
  const int32_t oldSize = DataSize_;
  const THexPending oldPending = Pending_;
  const THexfileVersion oldVersion = HexfileVersion_;
  const bool oldSuppress = SuppressProgress_;
  auto restore = [&] {
    HexLines_ = std::move(oldLines);
    DataBin_.swap(oldBin);
    DataUsed_.swap(oldUsed);
    DataSize_ = oldSize;
    Pending_ = oldPending;
    HexfileVersion_ = oldVersion;
    SuppressProgress_ = oldSuppress;
  };
  Pending_ = hpParse;
  // As a resize by the size the lines need does: progress is reported, whatever the size.
  SuppressProgress_ = false;
  BeginUpdate();
  FlagReset unlock{Updating_};
  ParseState st;
  st.KeepRecords = true;
  uint8_t last = 255;
  bool cancel = false, parsing = true;
  std::exception_ptr error;
  const int64_t n = static_cast<int64_t>(count);
  size_t i = 0;
  auto parse = [&](std::string_view line) {
    if (parsing) {
      try {
        if (ParseLine(line, i, st)) {
          parsing = false;
        } else if (Report(static_cast<int64_t>(i), n, last, cancel)) {
          parsing = false;
        }
      } catch (...) {
        // The file changed between the readings, or the progress handler threw: the rest
        // is only kept as text, and the error raised once all lines are in.
        error = std::current_exception();
        parsing = false;
        st.Exact = false;
      }
      if (st.Exact) {
        HexLines_.push_back_record(static_cast<uint64_t>(st.At), static_cast<unsigned>(st.Field),
                                   static_cast<unsigned>(st.Count));
        st.Exact = false;
      } else {
        HexLines_.push_back(line);
      }
    } else {
      HexLines_.push_back(line);
    }
    ++i;
  };
  try {
    Allocate(static_cast<int32_t>(scan.Needed));
    err = ReadLines(fd, parse);
  } catch (...) {
    restore();
    throw;
  }
  if (err != 0) {
    restore();
    FailRead(FileName, err);
  }
  if (error) std::rethrow_exception(error);
  bool ignored = false;
  Report(n - 1 > 0 ? n - 1 : 0, n, last, ignored);  // the closing 100 %
  Pending_ = hpNone;
  return true;
}

void THexFile::LoadFromFile(const std::string& FileName) {
  const int fd = sys::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EHexFileIOError(Format("Cannot open file \"%s\". %s", FileName, ErrnoText(errno)));
  struct FdClose {
    int fd;
    ~FdClose() { sys::close(fd); }
  } closer{fd};
  struct stat st {};
  if (sys::fstat(fd, &st) != 0) FailRead(FileName, errno);
  if (S_ISDIR(st.st_mode)) FailRead(FileName, EISDIR);
  // A regular file can be read twice; a pipe or a device only once.
  if (S_ISREG(st.st_mode) && AutoDataSize_ && AutoUpdate_ && !Updating_ && LoadAndParse(fd, FileName)) return;
  THexLines lines;
  auto sink = [&lines](std::string_view line) { lines.push_back(line); };
  if (const int err = ReadLines(fd, sink); err != 0) FailRead(FileName, err);
  TakeLines(std::move(lines));
}

std::string THexFile::Text() const {
  std::string out;
  HexLines_.ForEach([&out](size_t, std::string_view l) {
    out += l;
    out += "\r\n";
    return true;
  });
  return out;
}

void THexFile::SaveToFile(const std::string& FileName) const {
  // Through the program's file writer: links are followed, a protected file is refused,
  // and a failed save leaves the old file as it was.
  TFileWriter out(FileName);
  if (!out.Open())
    throw EHexFileIOError(Format("Cannot create file \"%s\": %s", FileName, out.Error()), out.Error());
  std::string chunk;
  chunk.reserve(1 << 20);
  bool ok = true;
  HexLines_.ForEach([&](size_t, std::string_view l) {
    chunk += l;
    chunk += "\r\n";
    if (chunk.size() >= (1 << 20)) {
      ok = out.Write(chunk);
      chunk.clear();
    }
    return ok;
  });
  if (ok) ok = out.Write(chunk) && out.Commit();
  if (!ok) throw EHexFileIOError(Format("Cannot write file \"%s\": %s", FileName, out.Error()), out.Error());
}

// ---------------------------------------------------------------- byte form

void THexFile::LoadFromStream(std::istream& Stream) {
  Stream.clear();
  Stream.seekg(0);
  if (Stream.fail()) Stream.clear();  // a stream that cannot seek is read from where it stands
  std::vector<uint8_t> bytes;
  char buf[1 << 16];
  while (Stream) {
    Stream.read(buf, sizeof buf);
    const std::streamsize got = Stream.gcount();
    if (got <= 0) break;
    if (bytes.size() + static_cast<size_t>(got) > static_cast<size_t>(MaxDataSize)) Fail(hexmsg::DataBinIndex);
    bytes.insert(bytes.end(), buf, buf + got);
  }
  if (Stream.bad()) throw EHexFileIOError("Stream read error");
  SetDataSize(static_cast<int32_t>(bytes.size()));
  DetachLines();
  std::copy_n(bytes.begin(), std::min(bytes.size(), DataBin_.size()), DataBin_.begin());
  Pending_ = hpGenerate;
  AutoRun();
}

void THexFile::SaveToStream(std::ostream& Stream, int32_t Count) const {
  if (Count < 0 || Count > DataSize_) Fail(hexmsg::DataBinIndex);
  Stream.seekp(0);
  if (Stream.fail()) Stream.clear();  // a stream that cannot seek is written where it stands
  Stream.write(reinterpret_cast<const char*>(DataBin_.data()), Count);
  Stream.flush();
  if (!Stream) throw EHexFileIOError("Stream write error");
}

}  // namespace pinwright
