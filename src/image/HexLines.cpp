#include "HexLines.h"

#include <algorithm>
#include <utility>

namespace pinwright {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void PutHex2(char* p, unsigned v) {
  p[0] = kHexDigits[(v >> 4) & 0xF];
  p[1] = kHexDigits[v & 0xF];
}

}  // namespace

size_t EncodeDataRecord(char* out, unsigned addr, const uint8_t* bytes, unsigned count) {
  int cs = -static_cast<int>(count) - static_cast<int>((addr >> 8) & 0xFF) - static_cast<int>(addr & 0xFF);
  out[0] = ':';
  PutHex2(out + 1, count);
  PutHex2(out + 3, addr >> 8);
  PutHex2(out + 5, addr & 0xFF);
  out[7] = '0';
  out[8] = '0';
  char* p = out + 9;
  for (unsigned j = 0; j < count; ++j, p += 2) {
    PutHex2(p, bytes[j]);
    cs -= bytes[j];
  }
  PutHex2(p, static_cast<unsigned>(cs) & 0xFF);
  return 11 + 2 * static_cast<size_t>(count);
}

THexLines::THexLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) push_back(l);
}

THexLines::THexLines(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) push_back(l);
}

THexLines::THexLines(const THexLines& other) { Assign(other); }

// A list made from another holds no references of its own: records are taken as text
// (the move assignment does that for a list bound to no buffer).
THexLines::THexLines(THexLines&& other) { *this = std::move(other); }

THexLines& THexLines::operator=(const THexLines& other) {
  if (this != &other) Assign(other);
  return *this;
}

THexLines& THexLines::operator=(THexLines&& other) {
  if (this == &other) return *this;
  if (other.Records_ != 0 && other.Buffer_ != Buffer_) {
    // Records of another buffer: their text is taken instead.
    Assign(other);
  } else {
    Text_ = std::move(other.Text_);
    Ends_ = std::move(other.Ends_);
    Pieces_ = std::move(other.Pieces_);
    Count_ = other.Count_;
    Records_ = other.Records_;
  }
  other.clear();
  return *this;
}

THexLines& THexLines::operator=(std::initializer_list<std::string_view> lines) {
  clear();
  for (std::string_view l : lines) push_back(l);
  return *this;
}

THexLines& THexLines::operator=(const std::vector<std::string>& lines) {
  clear();
  for (const std::string& l : lines) push_back(l);
  return *this;
}

void THexLines::Assign(const THexLines& other) {
  clear();
  Text_.reserve(other.Text_.size());
  Ends_.reserve(other.Count_);
  other.ForEach([this](size_t, std::string_view line) {
    push_back(line);
    return true;
  });
}

THexLines::operator std::vector<std::string>() const {
  std::vector<std::string> out;
  out.reserve(Count_);
  ForEach([&out](size_t, std::string_view line) {
    out.emplace_back(line);
    return true;
  });
  return out;
}

void THexLines::clear() {
  std::string().swap(Text_);
  std::vector<uint64_t>().swap(Ends_);
  Pieces_.clear();
  Count_ = 0;
  Records_ = 0;
}

void THexLines::push_back(std::string_view line) {
  Text_.append(line);
  Ends_.push_back(Text_.size());
  if (Pieces_.empty() || Pieces_.back().Record) {
    Piece p;
    p.Line = Count_;
    p.First = Ends_.size() - 1;
    Pieces_.push_back(p);
  }
  ++Pieces_.back().Count;
  ++Count_;
}

void THexLines::push_back_record(uint64_t at, unsigned field, unsigned count) {
  if (!Pieces_.empty()) {
    Piece& last = Pieces_.back();
    // The next record of a run: same length, right behind the last one, the same base.
    if (last.Record && last.Len == count && at == last.At + last.Count * last.Len &&
        field == last.Field + last.Count * last.Len && field <= 0xFFFF) {
      ++last.Count;
      ++Count_;
      ++Records_;
      return;
    }
  }
  Piece p;
  p.Line = Count_;
  p.Count = 1;
  p.Record = true;
  p.At = at;
  p.Field = field;
  p.Len = count;
  Pieces_.push_back(p);
  ++Count_;
  ++Records_;
}

std::string_view THexLines::RecordText(const Piece& p, size_t k, char* out) const {
  const uint64_t at = p.At + k * p.Len;
  const size_t n = EncodeDataRecord(out, static_cast<unsigned>(p.Field + k * p.Len), Buffer_->data() + at, p.Len);
  return {out, n};
}

const THexLines::Piece& THexLines::PieceOf(size_t line) const {
  auto it = std::upper_bound(Pieces_.begin(), Pieces_.end(), line,
                             [](size_t l, const Piece& p) { return l < p.Line; });
  return *(it - 1);
}

std::string THexLines::operator[](size_t i) const {
  const Piece& p = PieceOf(i);
  if (!p.Record) return std::string(LiteralText(p.First + (i - p.Line)));
  char rec[11 + 2 * 255];
  return std::string(RecordText(p, i - p.Line, rec));
}

void THexLines::Materialize() {
  // A copy holds text only; moving it back keeps the binding.
  if (Records_ != 0) *this = THexLines(*this);
}

bool operator==(const THexLines& a, const THexLines& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool operator==(const THexLines& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  bool same = true;
  a.ForEach([&](size_t i, std::string_view line) {
    same = line == b[i];
    return same;
  });
  return same;
}

}  // namespace pinwright
