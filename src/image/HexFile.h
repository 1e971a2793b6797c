#pragma once
// THexFile: one memory image held in two forms at once, the text lines of an
// Intel HEX file and a byte buffer with one "used" flag per byte, converted on
// demand. The lines are read from and written to files, the bytes from and to
// binary streams.
//
// Every error of the component is raised as EHexFileError (or its file-layer
// subclass EHexFileIOError); what() is the message text in UTF-8.
#include <cstdint>
#include <functional>
#include <istream>
#include <iterator>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image/HexLines.h"
#include "platform/Component.h"

namespace pinwright {

// Kind of extended address record the writer emits (02 segment / 04 linear).
enum THexfileVersion : uint8_t { hv16Bit = 0, hv32Bit = 1 };

// Which form is newer: hpParse = parse the lines into the buffer,
// hpGenerate = regenerate the lines from the buffer.
enum THexPending : uint8_t { hpNone = 0, hpParse = 1, hpGenerate = 2 };

// The component's error: a broken HEX file, an index outside the buffer.
class EHexFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file or stream that cannot be opened, created, read or written. Reason() is the
// system's word for why ("permission denied"), where there is one.
class EHexFileIOError : public EHexFileError {
 public:
  explicit EHexFileIOError(const std::string& text, std::string reason = {})
      : EHexFileError(text), Reason_(std::move(reason)) {}
  const std::string& Reason() const { return Reason_; }

 private:
  std::string Reason_;
};

// The message texts, exactly as the program shows them.
namespace hexmsg {
inline constexpr const char* ColonExpected = "Ungültige Hex-Datei! \":\" erwartet!";
// Followed by the 1-based line number in decimal.
inline constexpr const char* BadChecksum = "Fehlerhafte Prüfsumme in Hex-File gefunden! Zeile : ";
inline constexpr const char* BadEndRecord = "Fehlerhafte Ende-Kennung in Hex-File gefunden!";
inline constexpr const char* BadBlock = "Ungültigen Block in Hex-File gefunden!";
inline constexpr const char* DataBinIndex = "Index von DataBin überschreitet das Limit";
inline constexpr const char* DataUsedIndex = "Index von DataUsed überschreitet das Limit";
}  // namespace hexmsg

// The used flags of an image, one bit a byte, read as a sequence of 0 and 1 bytes.
class TUsedFlags {
 public:
  using const_iterator = TIndexIterator<TUsedFlags, uint8_t>;
  TUsedFlags(const uint64_t* words, size_t size) : Words_(words), Size_(size) {}
  size_t size() const { return Size_; }
  bool empty() const { return Size_ == 0; }
  uint8_t operator[](size_t i) const { return static_cast<uint8_t>((Words_[i >> 6] >> (i & 63)) & 1); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, Size_}; }

 private:
  const uint64_t* Words_;
  size_t Size_;
};

class THexFile : public TComponent {
 public:
  // Sender is this component; Percent 0..100; setting Cancel stops the run.
  using TProgressEvent = std::function<void(TComponent* Sender, uint8_t Percent, bool& Cancel)>;

  // Largest buffer the component allocates (bytes). A file whose records reach
  // beyond it, or a size request above it, raises hexmsg::DataBinIndex.
  static constexpr int32_t MaxDataSize = 256 * 1024 * 1024;

  explicit THexFile(TComponent* Owner);
  ~THexFile() override;

  // ---- published properties
  THexfileVersion HexfileVersion() const { return HexfileVersion_; }
  void SetHexfileVersion(THexfileVersion v) { HexfileVersion_ = v; }

  // Number of bytes in the buffer; 0 means no buffer. Setting a different size
  // releases the buffer, makes the lines the master copy (Pending = hpParse),
  // allocates a fresh buffer filled with UnusedBytes and, with AutoUpdate,
  // parses the lines into it. Negative sizes count as 0; sizes above
  // MaxDataSize raise hexmsg::DataBinIndex.
  int32_t DataSize() const { return DataSize_; }
  void SetDataSize(int32_t n);

  bool AutoUpdate() const { return AutoUpdate_; }
  void SetAutoUpdate(bool b);

  bool AutoDataSize() const { return AutoDataSize_; }
  void SetAutoDataSize(bool b);

  // Data bytes per generated data record (the writer uses 1..255).
  int32_t HexLineLen() const { return HexLineLen_; }
  void SetHexLineLen(int32_t n);

  uint8_t UnusedBytes() const { return UnusedBytes_; }
  void SetUnusedBytes(uint8_t v) { UnusedBytes_ = v; }

  bool IgnoreCRC() const { return IgnoreCRC_; }
  void SetIgnoreCRC(bool b) { IgnoreCRC_ = b; }

  // Raised after each line parsed or byte generated when the rounded
  // percentage changes; never while SuppressProgress is set.
  TProgressEvent OnLoadSaveProgress;

  // ---- indexed properties; an index outside 0..DataSize-1 raises
  // hexmsg::DataBinIndex / hexmsg::DataUsedIndex (reads and writes alike).
  uint8_t DataBin(int32_t i) const;
  void SetDataBin(int32_t i, uint8_t v);  // also marks the byte used
  bool DataUsed(int32_t i) const;
  void SetDataUsed(int32_t i, bool f);

  // Whole-buffer read access (DataSize bytes each; empty without a buffer).
  std::span<const uint8_t> DataBinBuffer() const { return {DataBin_.data(), DataBin_.size()}; }
  TUsedFlags DataUsedBuffer() const { return {DataUsed_.data(), DataBin_.size()}; }

  // ---- state
  // The HEX file, one record per line, without line breaks. Editing the list
  // directly does not change Pending; call SetPending(hpParse) afterwards.
  THexLines& HexLines() { return HexLines_; }
  const THexLines& HexLines() const { return HexLines_; }

  THexPending Pending() const { return Pending_; }
  void SetPending(THexPending p) { Pending_ = p; }

  bool Updating() const { return Updating_; }

  bool SuppressProgress() const { return SuppressProgress_; }
  void SetSuppressProgress(bool b) { SuppressProgress_ = b; }

  // ---- operations
  // Replaces the lines with those of a text file (CR LF, LF or CR; reading ends
  // at the first NUL byte), Pending = hpParse; then sizes the buffer
  // (AutoDataSize) and/or parses (AutoUpdate, not Updating).
  void LoadFromFile(const std::string& FileName);
  // The same from text already in memory.
  void LoadFromString(std::string_view Text);

  // Writes the lines as they stand, CR LF after each (the last one too), through
  // the program's file writer (TFileWriter): a failed save leaves the old file
  // untouched.
  void SaveToFile(const std::string& FileName) const;
  // The lines joined as SaveToFile writes them.
  std::string Text() const;

  // Binary input: DataSize := the stream's size, the bytes go into DataBin
  // (used flags untouched), Pending = hpGenerate, Update with AutoUpdate.
  void LoadFromStream(std::istream& Stream);
  // Binary output of the first Count bytes of DataBin, from position 0 where
  // the stream can seek (a std::ostream cannot be shortened: pass an empty
  // one). Count outside 0..DataSize raises hexmsg::DataBinIndex.
  void SaveToStream(std::ostream& Stream, int32_t Count) const;

  // Brings the two forms into step; nothing when Pending is hpNone.
  void Update();
  // The buffer size the lines need; changes nothing. Above MaxDataSize it raises
  // hexmsg::DataBinIndex; ScanExtent gives the same size without that limit.
  int32_t ScanDataSize() const;
  int64_t ScanExtent() const;
  // What the lines hold up to the end record: any data byte, and the end record itself
  // (a file cut off between two lines has none).
  struct TContents {
    bool Data = false;
    bool EndRecord = false;
  };
  TContents Contents() const;
  // Drops the data records that start at Address or above (lines after the end
  // record too), Pending = hpParse: a buffer of Address + 255 bytes then takes
  // every record that is left. For a file that reaches beyond any buffer.
  void DropDataFrom(int64_t Address);

  void BeginUpdate();
  void EndUpdate();

 private:
  struct ParseState;
  void Parse();
  void ClearBuffer();
  bool ParseLine(std::string_view line, size_t i, ParseState& st);
  void Generate();
  void AutoRun();  // Update when AutoUpdate is set and not Updating
  bool Report(int64_t i, int64_t n, uint8_t& last, bool& cancel);
  void TakeLines(THexLines lines);
  bool LoadAndParse(int fd, const std::string& FileName);
  void Allocate(int32_t n);
  // Before the buffer changes: lines that refer to it become text.
  void DetachLines() {
    if (HexLines_.HasRecords()) HexLines_.Materialize();
  }
  bool Used(size_t i) const { return ((DataUsed_[i >> 6] >> (i & 63)) & 1) != 0; }
  void SetUsed(size_t i, bool f) {
    const uint64_t bit = uint64_t{1} << (i & 63);
    DataUsed_[i >> 6] = f ? (DataUsed_[i >> 6] | bit) : (DataUsed_[i >> 6] & ~bit);
  }
  void SetUsedRange(size_t start, size_t count);

  THexfileVersion HexfileVersion_ = hv16Bit;
  int32_t DataSize_ = 0;
  bool SuppressProgress_ = false;
  std::vector<uint8_t> DataBin_;
  std::vector<uint64_t> DataUsed_;  // one bit a byte
  THexLines HexLines_;
  THexPending Pending_ = hpNone;
  bool AutoUpdate_ = false;
  int32_t HexLineLen_ = 0;
  uint8_t UnusedBytes_ = 0;
  bool Updating_ = false;
  bool IgnoreCRC_ = false;
  bool AutoDataSize_ = false;
};

}  // namespace pinwright
