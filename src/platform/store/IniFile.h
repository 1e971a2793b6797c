#pragma once
// Profile (INI) files: "ident=value" lines under "[section]" headers.
//
// The rules are those of the operating system's profile files: sections and idents are
// found without regard to case and the first match wins; blanks around names and
// values are trimmed (in the file and in the names asked for); a value in matching
// single or double quotes loses them; lines starting with ';' or '#' are comments. A
// read never fails: a missing or unreadable file (or one that is not a regular file),
// section or ident gives the default. A write changes only its own line (or adds it,
// under its section, creating the section at the end when needed) and keeps every
// other line, blank lines, comments and line endings included; it replaces the file
// atomically where the folder allows it. A write that cannot be done throws EFileError
// with the text "Unable to write to <file name>".
//
// The file is read afresh for every call; nothing stays open between calls.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pinwright {

// A file could not be read or written; what() is the text to show the user.
class EFileError : public std::runtime_error {
 public:
  explicit EFileError(const std::string& text) : std::runtime_error(text) {}
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FileName_; }

  // The value as it stands (trimmed, outer quotes removed), at most 2047 characters;
  // Default when the ident is missing. An ident that is present with an empty value
  // gives the empty text.
  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;
  // Decimal in the signed 32-bit range, or hexadecimal after "0x" or "$" (up to
  // FFFFFFFF, taken as the 32-bit pattern); an optional sign first. Default when missing
  // or not such a number.
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
  // Read as an integer: nonzero is true; Default when missing or not a number.
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

  // Throw EFileError when the file cannot be written, or when Section, Ident or Value
  // cannot be held by a profile line (a line break; a "]" in Section; "=" in Ident;
  // an empty Ident, or one that begins with "[", ";" or "#" and so would read back as
  // a section header or a comment).
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  // The section names in file order (each once, as first spelled).
  std::vector<std::string> ReadSections() const;
  // The idents of one section in file order (each once, as first spelled).
  std::vector<std::string> ReadSection(const std::string& Section) const;

 private:
  std::string FileName_;
};

}  // namespace pinwright
