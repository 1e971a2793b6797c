#include "HexFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Format.h"
#include "platform/store/FileWriter.h"

namespace pinwright {

namespace {

constexpr const char* kEndRecord = ":00000001FF";
constexpr char kHexDigits[] = "0123456789ABCDEF";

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
inline int Field2(const std::string& s, int64_t p) {
  if (p < 1 || p + 1 > static_cast<int64_t>(s.size())) return -1;
  return Hex2(s.data() + (p - 1));
}

// The four characters at 10..13 of an extended address record; 0 when they
// are not all there or not all hexadecimal.
int64_t Field4(const std::string& s) {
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

void PutHex2(char* p, unsigned v) {
  p[0] = kHexDigits[(v >> 4) & 0xF];
  p[1] = kHexDigits[v & 0xF];
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Resets a flag when the scope ends, also by an exception.
struct FlagReset {
  bool& flag;
  ~FlagReset() { flag = false; }
};

}  // namespace

THexFile::THexFile(TComponent* Owner) : TComponent(Owner) {
  if (HexLineLen_ == 0) HexLineLen_ = 16;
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
  std::vector<uint8_t>().swap(DataBin_);
  std::vector<uint8_t>().swap(DataUsed_);
  DataSize_ = 0;
  Pending_ = hpParse;
  if (n > 0) {
    try {
      DataBin_.assign(static_cast<size_t>(n), UnusedBytes_);
      DataUsed_.assign(static_cast<size_t>(n), 0);
    } catch (...) {
      std::vector<uint8_t>().swap(DataBin_);
      std::vector<uint8_t>().swap(DataUsed_);
      throw;
    }
    DataSize_ = n;
    AutoRun();
  }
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
  DataBin_[static_cast<size_t>(i)] = v;
  DataUsed_[static_cast<size_t>(i)] = 1;
  Pending_ = hpGenerate;
  AutoRun();
}

bool THexFile::DataUsed(int32_t i) const {
  if (i < 0 || i >= DataSize_) Fail(hexmsg::DataUsedIndex);
  return DataUsed_[static_cast<size_t>(i)] != 0;
}

void THexFile::SetDataUsed(int32_t i, bool f) {
  if (i < 0 || i >= DataSize_) Fail(hexmsg::DataUsedIndex);
  DataUsed_[static_cast<size_t>(i)] = f ? 1 : 0;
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

void THexFile::Parse() {
  std::fill(DataBin_.begin(), DataBin_.end(), UnusedBytes_);
  std::fill(DataUsed_.begin(), DataUsed_.end(), uint8_t{0});
  int64_t base = 0;
  uint8_t last = 255;
  bool cancel = false;
  const int64_t n = static_cast<int64_t>(HexLines_.size());
  for (size_t i = 0; i < HexLines_.size(); ++i) {
    const std::string& line = HexLines_[i];
    if (line.empty() || line[0] != ':') Fail(hexmsg::ColonExpected);
    const int count = Field2(line, 2);
    const int addr = 256 * Field2(line, 4) + Field2(line, 6);
    const int type = Field2(line, 8);
    int cs = ChecksumStart(count, addr, type);
    int64_t cnt = count;
    if (IgnoreCRC_) cnt = (static_cast<int64_t>(line.size()) - 11) / 2;
    bool stop = false;
    switch (type) {
      case 0x00: {
        bool fitted = true;
        uint8_t* bin = DataBin_.data();
        uint8_t* used = DataUsed_.data();
        const int64_t size = DataSize_;
        const int64_t start = base + addr;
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
          std::memset(used + start, 1, static_cast<size_t>(cnt));
        }
        for (; j < cnt; ++j) {
          const int64_t a = start + j;
          if (a < 0 || a >= size) {
            fitted = false;  // the rest of this record is dropped
            break;
          }
          const int v = Field2(line, 10 + 2 * j);
          bin[a] = static_cast<uint8_t>(v);
          used[a] = 1;
          if (!IgnoreCRC_) cs -= v;
        }
        // A record that did not fit is always reported, even where its
        // dropped bytes happen to leave the checksum intact.
        if (!IgnoreCRC_ && (!fitted || (cs & 0xFF) != Field2(line, 10 + 2 * cnt))) FailChecksum(i);
        break;
      }
      case 0x01:
        if (line != kEndRecord) Fail(hexmsg::BadEndRecord);
        stop = true;
        break;
      case 0x02:
        base = Field4(line) * 16;
        HexfileVersion_ = hv16Bit;
        break;
      case 0x04:
        base = Field4(line) * 65536;
        HexfileVersion_ = hv32Bit;
        break;
      default:
        Fail(hexmsg::BadBlock);
    }
    if (stop) break;
    if (Report(static_cast<int64_t>(i), n, last, cancel)) break;
  }
  bool ignored = false;
  Report(n - 1 > 0 ? n - 1 : 0, n, last, ignored);  // the closing 100 %
  Pending_ = hpNone;
}

void THexFile::Generate() {
  // Built apart and swapped in at the end: a handler that throws leaves the
  // old lines, never half a file.
  std::vector<std::string> lines;
  // The record format has room for 1..255 data bytes; other lengths would
  // write a file that no reader accepts.
  const int len = std::clamp<int32_t>(HexLineLen_, 1, 255);
  char rec[9 + 2 * 255 + 2];
  int count = 0;
  unsigned recAddr = 0;
  int cs = 0;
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
    cs -= count + static_cast<int>(recAddr >> 8) + static_cast<int>(recAddr & 0xFF);
    rec[0] = ':';
    PutHex2(rec + 1, static_cast<unsigned>(count));
    PutHex2(rec + 3, recAddr >> 8);
    PutHex2(rec + 5, recAddr & 0xFF);
    rec[7] = '0';
    rec[8] = '0';
    PutHex2(rec + 9 + 2 * count, static_cast<unsigned>(cs) & 0xFF);
    lines.emplace_back(rec, static_cast<size_t>(11 + 2 * count));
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
    if (DataUsed_[static_cast<size_t>(i)] != 0) {
      if (extWaiting) {
        // Readers that add segment and linear bases (as GNU binutils does)
        // need the segment cleared before the first linear record.
        if (extLinear && segmentOut != 0) {
          lines.emplace_back(":020000020000FC");
          segmentOut = 0;
        }
        if (!extLinear) segmentOut = extValue;
        lines.push_back(ext);
        extWaiting = false;
      }
      if (count == 0) {
        recAddr = static_cast<unsigned>(i & 0xFFFF);
        cs = 0;
      }
      const uint8_t b = DataBin_[static_cast<size_t>(i)];
      PutHex2(rec + 9 + 2 * count, b);
      cs -= b;
      if (++count == len) close();
    } else if (count != 0) {
      close();
    }
    if (OnLoadSaveProgress && Report(i, DataSize_, last, cancel)) break;
  }
  close();
  lines.emplace_back(kEndRecord);
  HexLines_.swap(lines);
  Pending_ = hpNone;
}

int32_t THexFile::ScanDataSize() const {
  const int64_t needed = ScanExtent();
  if (needed > MaxDataSize) Fail(hexmsg::DataBinIndex);
  return static_cast<int32_t>(needed);
}

int64_t THexFile::ScanExtent() const {
  int64_t base = 0;
  int64_t needed = 0;
  for (size_t i = 0; i < HexLines_.size(); ++i) {
    const std::string& line = HexLines_[i];
    if (line.empty() || line[0] != ':') Fail(hexmsg::ColonExpected);
    const int count = Field2(line, 2);
    const int addr = 256 * Field2(line, 4) + Field2(line, 6);
    const int type = Field2(line, 8);
    switch (type) {
      case 0x00: {
        needed = std::max<int64_t>(needed, base + addr + count);
        if (!IgnoreCRC_) {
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
        return needed;
      case 0x02:
        base = Field4(line) * 16;
        needed = std::max(needed, base);
        break;
      case 0x04:
        base = Field4(line) * 65536;
        needed = std::max(needed, base);
        break;
      default:
        Fail(hexmsg::BadBlock);
    }
  }
  return needed;
}

void THexFile::DropDataFrom(int64_t Address) {
  std::vector<std::string> kept;
  kept.reserve(HexLines_.size());
  int64_t base = 0;
  for (std::string& line : HexLines_) {
    const int type = line.empty() || line[0] != ':' ? -1 : Field2(line, 8);
    if (type == 0x00 && base + 256 * Field2(line, 4) + Field2(line, 6) >= Address) continue;
    if (type == 0x01) {
      kept.push_back(std::move(line));
      break;
    }
    if (type == 0x02) base = Field4(line) * 16;
    if (type == 0x04) base = Field4(line) * 65536;
    kept.push_back(std::move(line));
  }
  HexLines_.swap(kept);
  Pending_ = hpParse;
}

// ---------------------------------------------------------------- text form

namespace {

// Splits text into lines at CR LF, LF or CR, piece by piece, so that a file
// is split while it is read. A final line break is optional.
class LineSplitter {
 public:
  explicit LineSplitter(std::vector<std::string>& out) : out_(out) {}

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
        out_.emplace_back(p, static_cast<size_t>(q - p));
      } else {
        partial_.append(p, static_cast<size_t>(q - p));
        out_.push_back(std::move(partial_));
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
    if (!partial_.empty()) out_.push_back(std::move(partial_));
    partial_.clear();
  }

 private:
  std::vector<std::string>& out_;
  std::string partial_;
  bool pendingCR_ = false;
};

}  // namespace

void THexFile::TakeLines(std::vector<std::string> lines) {
  HexLines_.swap(lines);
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
  std::vector<std::string> lines;
  LineSplitter split(lines);
  split.Feed(Text.data(), Text.size());
  split.Finish();
  TakeLines(std::move(lines));
}

void THexFile::LoadFromFile(const std::string& FileName) {
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EHexFileIOError(Format("Cannot open file \"%s\". %s", FileName, ErrnoText(errno)));
  std::vector<std::string> lines;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else {
    // Split while reading: the file's text is never held twice.
    LineSplitter split(lines);
    std::vector<char> buf(1 << 20);
    int64_t seen = 0;
    for (;;) {
      const ssize_t got = ::read(fd, buf.data(), buf.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (got == 0) break;
      // Reading ends at the first NUL byte; nothing after it is kept.
      const void* nul = std::memchr(buf.data(), 0, static_cast<size_t>(got));
      const size_t take = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - buf.data()) : static_cast<size_t>(got);
      split.Feed(buf.data(), take);
      if (seen == 0 && S_ISREG(st.st_mode) && !lines.empty() && st.st_size > got) {
        // Room for the whole file's lines, estimated from the first piece.
        const double perLine = static_cast<double>(got) / static_cast<double>(lines.size());
        const auto estimate = static_cast<size_t>(static_cast<double>(st.st_size) / perLine * 1.02) + 16;
        lines.reserve(std::min<size_t>(estimate, size_t{1} << 26));
      }
      seen += got;
      if (nul != nullptr) break;
    }
    split.Finish();
  }
  ::close(fd);
  if (err != 0) throw EHexFileIOError(Format("Cannot read file \"%s\". %s", FileName, ErrnoText(err)));
  TakeLines(std::move(lines));
}

std::string THexFile::Text() const {
  std::string out;
  size_t total = 0;
  for (const std::string& l : HexLines_) total += l.size() + 2;
  out.reserve(total);
  for (const std::string& l : HexLines_) {
    out += l;
    out += "\r\n";
  }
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
  for (const std::string& l : HexLines_) {
    chunk += l;
    chunk += "\r\n";
    if (chunk.size() >= (1 << 20)) {
      ok = out.Write(chunk);
      chunk.clear();
      if (!ok) break;
    }
  }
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
