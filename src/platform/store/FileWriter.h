#pragma once
// The one way the program writes a file: the settings store, the INI files, the simulated
// chip's memory, the memory panes' saves, the command line's outputs, the signal
// recording and the parameters file all go through it, so that the same rules hold whatever a name points at.
//
// - A symbolic link is followed; the file it names is written and the link stays.
// - A device, a pipe or a socket is written in place (never truncated, never replaced).
// - A folder is refused ("is a folder").
// - A regular file is replaced whole: the new content goes to a temporary file in the
//   same folder, is flushed to disk and renamed over the old one, which therefore stays
//   intact until the new one is complete. The file keeps its mode (and, where the user
//   may set it, its owner). A file the user may not write is refused before anything
//   changes, with the reason a direct write would get.
// - Where the folder takes no new file but the file itself may be written, the file is
//   rewritten in place once the whole new content is at hand.
// - Temporary names are short and of one length whatever the target's name. A failed
//   write removes its temporary file, and a successful one removes what a killed writer
//   of this program left in the same folder (a writer that still runs keeps its file).
//
// Errors are the system's reason in its own words, lower case: "permission denied",
// "is a folder", "no space left on device". The operating-system calls live in one
// file per system (PosixFileWriter.cpp, and WindowsFileWriter.cpp beside it for a
// Windows build); this header and FileWriter.cpp are the same for all of them.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pinwright {

class TFileWriter {
 public:
  // With dashIsStandardOutput the name "-" writes the program's standard output, in place
  // (the command line's outputs); otherwise "-" is a file of that name.
  explicit TFileWriter(std::string fileName, bool dashIsStandardOutput = false);
  // A write that was not committed is abandoned: the target stays as it was.
  ~TFileWriter();
  TFileWriter(const TFileWriter&) = delete;
  TFileWriter& operator=(const TFileWriter&) = delete;

  // Checks the target and makes ready to write; false (with Error()) when it cannot be
  // written, and nothing has changed then.
  bool Open();
  // Adds to the new content; false once anything has failed.
  bool Write(const void* data, size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Puts the new content in place; false (with Error()) when it could not, and a regular
  // file then keeps its old content. A device or a pipe has received what was written.
  bool Commit();
  // Drops the new content.
  void Abandon();

  const std::string& FileName() const { return FileName_; }
  // Why the write failed; empty while all is well.
  const std::string& Error() const { return Error_; }

  // Every temporary name: ".pinwright-XXXXXX.tmp", the X's random letters and digits.
  static std::string TempNamePattern();
  static size_t TempSuffixLength();  // what follows the X's
  static bool IsTempName(std::string_view name);

  struct State;  // the system's handles, defined beside the calls that use them

 private:
  std::string FileName_;
  bool DashIsStandardOutput_;
  std::string Error_;
  std::unique_ptr<State> S_;
};

// Writes the whole content by the rules above; empty when done, else the reason.
std::string WriteWholeFile(const std::string& fileName, std::string_view content);

// Reading a whole small file the program keeps (settings store, INI files): only a regular
// file is read, since a pipe or a device could block or never end.
enum class TReadResult { Ok, Missing, Folder, NotRegular, TooLarge, Failed };
TReadResult ReadWholeFile(const std::string& fileName, std::string& text, size_t maxSize);

// Empty when the name is a regular file this user may read; else what stands in the way:
// "no such file", "is a folder", "is not a regular file", "is a link to a missing file",
// "permission denied", ...
std::string InputFileProblem(const std::string& fileName);

}  // namespace pinwright
