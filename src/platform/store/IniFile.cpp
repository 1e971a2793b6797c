#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "FileWriter.h"
#include "Format.h"

namespace pinwright {

namespace {

constexpr size_t kMaxValueLength = 2047;
constexpr size_t kMaxFileSize = 64u << 20;

struct Line {
  std::string Text;  // without the line ending
  std::string Eol;   // "\r\n", "\n", "\r" or empty for a last line without one
};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A file that is missing reads as empty.
TReadResult ReadFileLines(const std::string& fileName, std::vector<Line>& lines) {
  lines.clear();
  std::string text;
  TReadResult r = ReadWholeFile(fileName, text, kMaxFileSize);
  if (r == TReadResult::Missing) r = TReadResult::Ok;
  if (r != TReadResult::Ok) return r;
  // A line ends in CR LF, LF or a lone CR, as in the system's profile files; each line
  // keeps its own ending (none for a last line without one).
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    size_t next = end;
    if (next < text.size()) next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
    lines.push_back(Line{text.substr(start, end - start), text.substr(end, next - end)});
    start = next;
  }
  return TReadResult::Ok;
}

bool ReadLines(const std::string& fileName, std::vector<Line>& lines) {
  return ReadFileLines(fileName, lines) == TReadResult::Ok;
}

enum class Kind { Blank, Comment, Section, Key, Other };

struct Parsed {
  Kind K = Kind::Other;
  std::string Name;   // section name or ident, trimmed
  std::string Value;  // trimmed value of a key line
};

Parsed ParseLine(std::string text, bool first) {
  if (first && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  Parsed p;
  std::string t = Trim(text);
  if (t.empty()) {
    p.K = Kind::Blank;
  } else if (t[0] == ';' || t[0] == '#') {
    p.K = Kind::Comment;
  } else if (t[0] == '[') {
    p.K = Kind::Section;
    size_t close = t.find(']');
    p.Name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  } else {
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
      p.K = Kind::Other;
    } else {
      p.K = Kind::Key;
      p.Name = Trim(t.substr(0, eq));
      p.Value = Trim(t.substr(eq + 1));
    }
  }
  return p;
}

// Where a section and an ident stand in the file.
struct Location {
  long SectionLine = -1;  // header of the first matching section
  long KeyLine = -1;      // first matching ident in that section
  long LastContent = -1;  // last key or other content line of that section (or its header)
  std::string Value;
};

Location Find(const std::vector<Line>& lines, const std::string& sectionName, const std::string& identName) {
  // The names asked for are trimmed as the names in the file are.
  const std::string section = Trim(sectionName);
  const std::string ident = Trim(identName);
  Location loc;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = ParseLine(lines[i].Text, i == 0);
    if (p.K == Kind::Section) {
      if (inside) break;  // the first matching section only
      if (SameText(p.Name, section)) {
        inside = true;
        loc.SectionLine = static_cast<long>(i);
        loc.LastContent = static_cast<long>(i);
      }
      continue;
    }
    if (!inside) continue;
    if (p.K == Kind::Key || p.K == Kind::Other) loc.LastContent = static_cast<long>(i);
    if (p.K == Kind::Key && loc.KeyLine < 0 && !ident.empty() && SameText(p.Name, ident)) {
      loc.KeyLine = static_cast<long>(i);
      loc.Value = p.Value;
    }
  }
  return loc;
}

std::string Unquote(std::string v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  if (v.size() > kMaxValueLength) v.resize(kMaxValueLength);
  return v;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }


bool ParseInteger(const std::string& text, int32_t& out) {
  std::string s = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t n = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    n = n * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (n > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    uint32_t bits = static_cast<uint32_t>(n);
    if (negative) bits = 0u - bits;
    out = static_cast<int32_t>(bits);
    return true;
  }
  if (negative ? n > 2147483648ull : n > 2147483647ull) return false;
  out = negative ? static_cast<int32_t>(-static_cast<int64_t>(n)) : static_cast<int32_t>(n);
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  std::vector<Line> lines;
  if (!ReadLines(FileName_, lines)) return Default;
  Location loc = Find(lines, Section, Ident);
  if (loc.KeyLine < 0) return Default;
  return Unquote(loc.Value);
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const {
  std::string text = ReadString(Section, Ident, "");
  int32_t n = 0;
  return ParseInteger(text, n) ? n : Default;
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  const EFileError failure(Format("Unable to write to %s", FileName_));
  std::string ident = Trim(Ident);
  std::string section = Trim(Section);
  // An ident that would read back as a section header or a comment would be lost, and
  // would hide the lines after it.
  if (ident.empty() || ident.find('=') != std::string::npos || ident[0] == '[' || ident[0] == ';' ||
      ident[0] == '#' || section.find(']') != std::string::npos || HasLineBreak(Section) ||
      HasLineBreak(Ident) || HasLineBreak(Value))
    throw failure;
  std::vector<Line> lines;
  // A device or a pipe in the file's place is written to as it is, without being read.
  if (const TReadResult r = ReadFileLines(FileName_, lines); r != TReadResult::Ok && r != TReadResult::NotRegular)
    throw failure;

  std::string eol = "\n";
  for (const auto& l : lines)
    if (!l.Eol.empty()) {
      eol = l.Eol;
      break;
    }
  // A value the reader would trim or unquote is written in quotes, so that it reads back
  // as it was given.
  const bool quoted = Value.size() >= 2 && (Value[0] == '"' || Value[0] == '\'') && Value.back() == Value[0];
  const bool quote = quoted || Trim(Value) != Value;
  std::string value;
  if (quote) value += '"';
  value += Value;
  if (quote) value += '"';
  std::string text = ident + "=" + value;
  Location loc = Find(lines, section, ident);
  if (loc.KeyLine >= 0) {
    Parsed p = ParseLine(lines[static_cast<size_t>(loc.KeyLine)].Text, loc.KeyLine == 0);
    text = p.Name + "=" + value;  // the ident keeps its spelling
    if (lines[static_cast<size_t>(loc.KeyLine)].Text == text) return;
    lines[static_cast<size_t>(loc.KeyLine)].Text = text;
  } else {
    if (!lines.empty() && lines.back().Eol.empty()) lines.back().Eol = eol;
    if (loc.SectionLine >= 0) {
      lines.insert(lines.begin() + loc.LastContent + 1, Line{text, eol});
    } else {
      if (!lines.empty() && !Trim(lines.back().Text).empty()) lines.push_back(Line{"", eol});
      std::string header = "[";
      header += section;
      header += ']';
      lines.push_back(Line{header, eol});
      lines.push_back(Line{text, eol});
    }
  }
  std::string out;
  for (const auto& l : lines) out += l.Text + l.Eol;
  if (!WriteWholeFile(FileName_, out).empty()) throw failure;
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& Section) const {
  std::vector<Line> lines;
  return ReadLines(FileName_, lines) && Find(lines, Section, "").SectionLine >= 0;
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  std::vector<Line> lines;
  return ReadLines(FileName_, lines) && Find(lines, Section, Ident).KeyLine >= 0;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  std::vector<Line> lines;
  if (!ReadLines(FileName_, lines)) return names;
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = ParseLine(lines[i].Text, i == 0);
    if (p.K != Kind::Section) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || SameText(n, p.Name);
    if (!seen) names.push_back(p.Name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
  std::vector<std::string> idents;
  std::vector<Line> lines;
  if (!ReadLines(FileName_, lines)) return idents;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = ParseLine(lines[i].Text, i == 0);
    if (p.K == Kind::Section) {
      if (inside) break;
      inside = SameText(p.Name, Trim(Section));
      continue;
    }
    if (!inside || p.K != Kind::Key || p.Name.empty()) continue;
    bool seen = false;
    for (const auto& n : idents) seen = seen || SameText(n, p.Name);
    if (!seen) idents.push_back(p.Name);
  }
  return idents;
}

}  // namespace pinwright
