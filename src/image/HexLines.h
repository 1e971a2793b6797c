#pragma once
// THexLines: the text lines of a HEX file, held compactly.
//
// Lines are kept in one text buffer with their end offsets, no line breaks and no
// string per line. A data record that the image buffer reproduces exactly (its bytes
// are there, and its text is what the writer would make of them) may instead be kept
// as a reference into that buffer: a run of such records costs a few bytes, whatever
// its length. The owner turns references back into text before it changes the buffer
// (Materialize), so a line reads the same for as long as it is in the list.
//
// To its users the list behaves like a list of strings: size, index, iteration,
// comparison with and conversion to std::vector<std::string>.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace pinwright {

// Writes the data record for `count` (1..255) bytes at the 16-bit address `addr` into
// out (at least 11 + 2 * count characters); returns its length.
size_t EncodeDataRecord(char* out, unsigned addr, const uint8_t* bytes, unsigned count);

// A forward iterator over a container read by index: *it is container[i], by value.
template <class Container, class Value>
class TIndexIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  TIndexIterator() = default;
  TIndexIterator(const Container* owner, size_t i) : Owner_(owner), I_(i) {}
  Value operator*() const { return (*Owner_)[I_]; }
  TIndexIterator& operator++() {
    ++I_;
    return *this;
  }
  TIndexIterator operator++(int) {
    TIndexIterator old = *this;
    ++I_;
    return old;
  }
  bool operator==(const TIndexIterator& o) const { return I_ == o.I_; }

 private:
  const Container* Owner_ = nullptr;
  size_t I_ = 0;
};

class THexLines {
 public:
  using const_iterator = TIndexIterator<THexLines, std::string>;
  using iterator = const_iterator;
  using value_type = std::string;
  using size_type = size_t;

  THexLines() = default;
  THexLines(std::initializer_list<std::string_view> lines);
  THexLines(const std::vector<std::string>& lines);  // NOLINT: a list of strings is a list of lines
  // New lists, copied or moved, hold text only: they do not depend on anyone's buffer.
  THexLines(const THexLines& other);
  THexLines(THexLines&& other);
  // Assignments keep the buffer this list is bound to; records of another buffer are
  // taken as text.
  THexLines& operator=(const THexLines& other);
  THexLines& operator=(THexLines&& other);
  THexLines& operator=(std::initializer_list<std::string_view> lines);
  THexLines& operator=(const std::vector<std::string>& lines);

  operator std::vector<std::string>() const;  // NOLINT: as the list of strings it stands for

  size_t size() const { return Count_; }
  bool empty() const { return Count_ == 0; }
  std::string operator[](size_t i) const;
  std::string front() const { return (*this)[0]; }
  std::string back() const { return (*this)[Count_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, Count_}; }

  void clear();
  void push_back(std::string_view line);

  // Every line in order, as text valid for the call: f(index, line) returns false to stop.
  template <class F>
  void ForEach(F&& f) const {
    char rec[11 + 2 * 255];
    for (const Piece& p : Pieces_) {
      for (size_t k = 0; k < p.Count; ++k) {
        const std::string_view line = p.Record ? RecordText(p, k, rec) : LiteralText(p.First + k);
        if (!f(p.Line + k, line)) return;
      }
    }
  }

  // ---- for the owner of the image buffer
  // The buffer that records refer to.
  void Bind(const std::vector<uint8_t>* buffer) { Buffer_ = buffer; }
  // Appends the data record of `count` bytes that starts at buffer offset `at` and
  // whose address field is `field` (at - field is the record's base).
  void push_back_record(uint64_t at, unsigned field, unsigned count);
  bool HasRecords() const { return Records_ != 0; }
  // Turns every record into text, as the buffer holds it now.
  void Materialize();

 private:
  struct Piece {
    size_t Line = 0;   // index of its first line
    size_t Count = 0;  // lines in it
    bool Record = false;
    size_t First = 0;   // text: ordinal of its first literal line
    uint64_t At = 0;    // record: buffer offset of the first record
    unsigned Field = 0; // record: address field of the first record
    unsigned Len = 0;   // record: bytes per record
  };
  std::string_view LiteralText(size_t ordinal) const {
    const uint64_t start = ordinal == 0 ? 0 : Ends_[ordinal - 1];
    return {Text_.data() + start, static_cast<size_t>(Ends_[ordinal] - start)};
  }
  std::string_view RecordText(const Piece& p, size_t k, char* out) const;
  const Piece& PieceOf(size_t line) const;
  void Assign(const THexLines& other);

  std::string Text_;
  std::vector<uint64_t> Ends_;
  std::vector<Piece> Pieces_;
  size_t Count_ = 0;
  size_t Records_ = 0;
  const std::vector<uint8_t>* Buffer_ = nullptr;
};

bool operator==(const THexLines& a, const THexLines& b);
bool operator==(const THexLines& a, const std::vector<std::string>& b);

}  // namespace pinwright
