/*
 * Stores typed values under a root key, a key path and a name, either in one REGEDIT4 text file
 * for each root or in memory. A file read runs from FileOf through LoadForRead and the parser to a
 * search by section and then by value; a file write parses the whole file under a lock, changes
 * one value, formats everything again and replaces the file. The parser and the formatter must
 * stay each other's inverse, because a write passes the untouched values through both. Shared
 * state is a thread-local pointer to the files parsed for the current read batch, and the one
 * installed store that overrides the system store.
 */
#include "RegistryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <pwd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <utility>

#include "FileWriter.h"
#include "SysCalls.h"

namespace pinwright {

namespace {

// Folds a to z only, whatever the locale is. Other bytes, such as those of UTF-8 letters, pass
// unchanged and so must match exactly.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpper(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

bool SameText(const std::string& a, const std::string& b) {
  // Folding never changes the length, so unequal sizes cannot match; this also keeps b[i] in range
  // below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool StartsWithText(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// A key path is valid when it is empty (the root) or a chain of non-empty names
// without line breaks or NUL bytes.
bool ValidKeyPath(const std::string& keyPath) {
  if (keyPath.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = keyPath.find('\\', start);
    size_t len = (end == std::string::npos ? keyPath.size() : end) - start;
    // A zero length catches a leading, trailing or doubled backslash: in "A\" the last name starts
    // at 2, which is also the size, so its length is 0.
    if (len == 0) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The file format is line based: a line break inside a name would split its header, and the rest
  // would be read as a line of its own.
  for (char c : keyPath)
    if (c == '\0' || c == '\n' || c == '\r') return false;
  return true;
}

// An empty name passes: it is the key's default value, written as @ in the file.
bool ValidValueName(const std::string& name) {
  for (char c : name)
    if (c == '\0' || c == '\n' || c == '\r') return false;
  return true;
}

// An unknown root would give a name that starts with a backslash or is empty, so the stores check
// the root before they call this.
std::string FullKeyName(HKEY root, const std::string& keyPath) {
  std::string name = RootKeyName(root);
  if (!keyPath.empty()) {
    name += '\\';
    name += keyPath;
  }
  return name;
}

// ---- REGEDIT4 text -------------------------------------------------------------

struct RegValue {
  std::string Name;
  uint32_t Type = REG_NONE;
  // Raw bytes as the caller gave them; for a string this includes its closing NUL.
  std::vector<uint8_t> Data;
};

struct RegSection {
  std::string Name;  // full key name, root included
  std::vector<RegValue> Values;
};

struct RegFile {
  std::vector<RegSection> Sections;
  // Set for a single bad line too, while the other lines keep their values. WriteValue looks at it
  // to decide whether the old file must be kept under another name.
  bool Damaged = false;  // something in the file could not be understood
};

constexpr const char* kHeader = "REGEDIT4";
// 16 times 1048576, that is 16777216 bytes. A file reported as too large loads as empty and
// damaged.
constexpr size_t kMaxFileSize = 16u << 20;

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(const std::string& s, size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      if (i + 1 >= s.size()) return false;
      char n = s[i + 1];
      // Only the two escapes that EscapeQuoted writes are accepted. On failure pos stays where it
      // was, since it moves only at the closing quote.
      if (n != '\\' && n != '"') return false;
      out += n;
      ++i;
    } else if (c == '"') {
      pos = i + 1;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

// "xx,xx,..." (possibly empty) into bytes.
bool ParseHexList(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  std::string t = TrimBlanks(text);
  // No text is a valid value of zero bytes, which HexList writes as nothing after the colon.
  if (t.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t comma = t.find(',', start);
    std::string item = TrimBlanks(t.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // A single digit is accepted, so "a" reads as 10. An empty item is not: "0a," leaves an empty
    // text after the comma and fails.
    if (item.size() != 2 && item.size() != 1) return false;
    int v = 0;
    for (char c : item) {
      int d = HexDigit(c);
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out.push_back(static_cast<uint8_t>(v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// May leave v half filled when it returns false, so the caller has to drop v then.
bool ParseData(const std::string& data, RegValue& v) {
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    std::string text;
    if (!ParseQuoted(data, pos, text)) return false;
    if (!TrimBlanks(data.substr(pos)).empty()) return false;
    v.Type = REG_SZ;
    v.Data.assign(text.begin(), text.end());
    // The quoted form leaves out the closing NUL; it is put back here so that the bytes match what
    // FormatData was given.
    v.Data.push_back(0);
    return true;
  }
  if (StartsWithText(data, "dword:")) {
    std::string digits = TrimBlanks(data.substr(6));
    // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<uint32_t>(d);
    }
    v.Type = REG_DWORD;
    // Lowest byte first: dword:00000102 becomes the bytes 02 01 00 00.
    v.Data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
              static_cast<uint8_t>(n >> 24)};
    return true;
  }
  if (StartsWithText(data, "hex:")) {
    v.Type = REG_BINARY;
    return ParseHexList(data.substr(4), v.Data);
  }
  if (StartsWithText(data, "hex(")) {
    size_t close = data.find("):");
    // The digits start at index 4, so a close at 4 means there are none and one beyond 12 means
    // more than eight. For "hex(2):41,00" close is 5, the type is 2 and the byte list starts at 7.
    if (close == std::string::npos || close == 4 || close > 12) return false;
    uint32_t type = 0;
    for (size_t i = 4; i < close; ++i) {
      int d = HexDigit(data[i]);
      if (d < 0) return false;
      type = type * 16 + static_cast<uint32_t>(d);
    }
    v.Type = type;
    return ParseHexList(data.substr(close + 2), v.Data);
  }
  return false;
}

// The pointer goes into the vector, so adding a section can invalidate it; search again after a
// push_back.
RegSection* FindSection(RegFile& f, const std::string& name) {
  for (auto& s : f.Sections)
    if (SameText(s.Name, name)) return &s;
  return nullptr;
}

RegValue* FindValue(RegSection& s, const std::string& name) {
  for (auto& v : s.Values)
    if (SameText(v.Name, name)) return &v;
  return nullptr;
}

RegFile ParseRegFile(const std::string& text) {
  RegFile f;
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound includes text.size() so that empty text still gives one empty line.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // Accepts files with CR LF line ends; the formatter writes LF alone.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  size_t i = 0;
  while (i < lines.size() && TrimBlanks(lines[i]).empty()) ++i;
  // A UTF-8 byte order mark would otherwise make the header comparison fail.
  if (i < lines.size() && lines[i].rfind("\xEF\xBB\xBF", 0) == 0) lines[i].erase(0, 3);
  // The header must match in case too, unlike key and value names.
  if (i >= lines.size() || TrimBlanks(lines[i]) != kHeader) {
    // Not ours at all (or empty): nothing in it counts.
    f.Damaged = !text.empty();
    return f;
  }
  // Points into f.Sections and is set anew at each header, because push_back may move the
  // sections. While it is null, value lines count as damage.
  RegSection* current = nullptr;
  for (++i; i < lines.size(); ++i) {
    std::string line = TrimBlanks(lines[i]);
    // Comment lines are skipped without setting Damaged and are not kept, so the next write leaves
    // them out.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Cleared before the header is checked, so that values below a bad header are not added to
      // the section before it.
      current = nullptr;
      // A size below 3 means "[]", a key without a name. "[-" is the REGEDIT4 form for deleting a
      // key, which has no meaning in a store file.
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') {
        f.Damaged = true;
        continue;
      }
      std::string name = line.substr(1, line.size() - 2);
      // A header that comes twice, in whatever ASCII case, continues the first section, which
      // keeps its spelling.
      current = FindSection(f, name);
      if (!current) {
        f.Sections.push_back(RegSection{name, {}});
        current = &f.Sections.back();
      }
      continue;
    }
    RegValue v;
    size_t pos = 0;
    if (line[0] == '@') {
      // The name stays empty, which stands for the default value.
      pos = 1;
    } else if (!ParseQuoted(line, pos, v.Name)) {
      f.Damaged = true;
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (!current || pos >= line.size() || line[pos] != '=') {
      f.Damaged = true;
      continue;
    }
    std::string data = TrimBlanks(line.substr(pos + 1));
    // Long hex lists run on over lines that end in a backslash.
    if (StartsWithText(data, "hex")) {
      // Each further line is used up by ++i, so the outer loop does not see it as a value line. A
      // line "hex:01,\" followed by "  02" becomes "hex:01,02".
      while (!data.empty() && data.back() == '\\' && i + 1 < lines.size()) {
        data.pop_back();
        data += TrimBlanks(lines[++i]);
      }
    }
    if (!ParseData(data, v)) {
      f.Damaged = true;
      continue;
    }
    // When a name comes twice, the later line wins but takes the place of the earlier one.
    if (RegValue* old = FindValue(*current, v.Name)) {
      *old = std::move(v);
    } else {
      current->Values.push_back(std::move(v));
    }
  }
  return f;
}

std::string EscapeQuoted(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') r += '\\';
    r += c;
  }
  r += '"';
  return r;
}

std::string HexList(const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string r;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) r += ',';
    r += digits[data[i] >> 4];
    r += digits[data[i] & 15];
  }
  return r;
}

// A REG_SZ is written as a quoted text when the text form holds it exactly.
bool PlainString(const std::vector<uint8_t>& data) {
  // The last byte must be the only NUL, since the quoted form implies exactly one at the end. A
  // lone NUL byte is written as an empty pair of quotes, while no bytes at all need the hex form.
  if (data.empty() || data.back() != 0) return false;
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == 0 || data[i] == '\n' || data[i] == '\r') return false;
  return true;
}

// Data that does not fit the short form of its type falls through to the hex form, so no bytes are
// lost: a REG_SZ holding only 41 is written as hex(1):41, and a REG_DWORD of two bytes as hex(4):
// and those two.
std::string FormatData(const RegValue& v) {
  if (v.Type == REG_SZ && PlainString(v.Data))
    return EscapeQuoted(std::string(v.Data.begin(), v.Data.end() - 1));
  if (v.Type == REG_DWORD && v.Data.size() == 4) {
    // The top byte is cast first because it would otherwise be shifted as a signed int, which
    // cannot hold 0x80 or more in that place. The bytes 02 01 00 00 give 0x00000102.
    uint32_t n = v.Data[0] | (v.Data[1] << 8) | (v.Data[2] << 16) | (static_cast<uint32_t>(v.Data[3]) << 24);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return buf;
  }
  // Built by appending: prepending a literal to a temporary string trips a false
  // overlap warning in some compilers' optimised builds.
  std::string r;
  if (v.Type == REG_BINARY) {
    r = "hex:";
  } else {
    // The longest text is 14 characters, with eight digits for the type, plus the closing NUL.
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", v.Type);
    r = buf;
  }
  r += HexList(v.Data);
  return r;
}

std::string FormatRegFile(const RegFile& f) {
  std::string out = kHeader;
  out += '\n';
  for (const auto& s : f.Sections) {
    out += "\n[";
    out += s.Name;
    out += "]\n";
    for (const auto& v : s.Values) {
      if (v.Name.empty()) {
        out += '@';
      } else {
        out += EscapeQuoted(v.Name);
      }
      out += '=';
      out += FormatData(v);
      out += '\n';
    }
  }
  out += '\n';
  return out;
}

}  // namespace

std::string RegistryTextAsWritten(const std::string& text, bool& damaged) {
  // The same parse and format as in a file write, without the change of a value. Text without the
  // header comes back as the header and an empty line.
  const RegFile f = ParseRegFile(text);
  damaged = f.Damaged;
  return FormatRegFile(f);
}

namespace {

// ---- files -----------------------------------------------------------------------

bool MakeDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  std::string part;
  size_t pos = 0;
  // Creates one level at a time, as mkdir makes only the last name of a path. For "/a/b" the
  // search starts after the first slash, so the parts are "/a" and then "/a/b".
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    part = dir.substr(0, pos);
    if (part.empty()) continue;
    if (sys::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also comes back when something other than a folder has the name, so the end result is
  // checked here.
  struct stat st {};
  return sys::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}


// Replaces the store file by the file writer's rules; a damaged file is first kept under
// another name (the old file stays in place until the new one is complete).
bool ReplaceFile(const std::string& path, const std::string& text, const std::string& keepOldAs) {
  if (!keepOldAs.empty()) {
    // link fails when the name is already taken, so an earlier kept file goes first; only the
    // latest damaged file stays.
    sys::unlink(keepOldAs.c_str());
    std::string old;
    // Where the folder takes no second name for the file, a copy.
    if (sys::link(path.c_str(), keepOldAs.c_str()) != 0 && ReadWholeFile(path, old, kMaxFileSize) == TReadResult::Ok)
      WriteWholeFile(keepOldAs, old);
  }
  // An empty result of WriteWholeFile counts as success.
  return WriteWholeFile(path, text).empty();
}

// An advisory lock held around one read-modify-write; gives up after about two
// seconds so that a stuck program elsewhere cannot hang this one.
class FileLock {
 public:
  // Where the folder takes no lock file, the store file itself carries the lock (it is
  // then rewritten in place, so it stays the same file).
  FileLock(const std::string& path, const std::string& fallback) {
    // The lock sits on a file of its own because the store file may be replaced by a new one: a
    // lock on the old file would not hold off a program that opens the new one.
    Fd_ = sys::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Only refusals of the lock file itself lead to the store file. Read access is enough for
    // flock, and O_NONBLOCK keeps the open from waiting if a pipe stands there.
    if (Fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
      Fd_ = sys::open(fallback.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd_ < 0) return;
    // 200 tries with 10 ms between them make the two seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (sys::flock(Fd_, LOCK_EX | LOCK_NB) == 0) {
        Locked_ = true;
        return;
      }
      // A lock held elsewhere or a signal is worth another try; other errors would not pass by
      // waiting.
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FileLock() {
    if (Fd_ >= 0) {
      // A flock lock belongs to the open file description, which a forked child may share;
      // unlocking releases it even while such a copy is open.
      if (Locked_) sys::flock(Fd_, LOCK_UN);
      sys::close(Fd_);
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Locked() const { return Locked_; }

 private:
  int Fd_ = -1;
  bool Locked_ = false;
};

// A missing file succeeds with an empty f and exists false, so a first write can start from
// nothing. False means that the file could not be read, and the caller must not replace it.
bool LoadRegFile(const std::string& path, RegFile& f, bool& exists) {
  std::string text;
  const TReadResult r = ReadWholeFile(path, text, kMaxFileSize);
  exists = r != TReadResult::Missing;
  f = RegFile{};
  if (r == TReadResult::TooLarge) {
    f.Damaged = true;
    return true;
  }
  if (r == TReadResult::Ok) f = ParseRegFile(text);
  return r == TReadResult::Ok || r == TReadResult::Missing;
}

// The files read under the RegistryReadBatch that lives now (one at a time), by path.
std::map<std::string, RegFile>*& BatchFiles() {
  // Returned by reference so that RegistryReadBatch can set and clear the pointer itself; each
  // thread has its own.
  thread_local std::map<std::string, RegFile>* files = nullptr;
  return files;
}

// The parsed file for a read: under a batch the one parse of it, else a fresh one in f.
// Null when the file cannot be read.
RegFile* LoadForRead(const std::string& path, RegFile& f) {
  std::map<std::string, RegFile>* batch = BatchFiles();
  if (batch != nullptr) {
    auto it = batch->find(path);
    // Entries of a std::map do not move when others are added, so this pointer stays good until a
    // write erases the entry or the batch ends.
    if (it != batch->end()) return &it->second;
  }
  bool exists = false;
  // A failed load is not kept, so the next read tries again. A missing file is kept as an empty
  // one, and the batch goes on seeing it that way until this thread writes to it.
  if (!LoadRegFile(path, f, exists)) return nullptr;
  if (batch == nullptr) return &f;
  RegFile& kept = (*batch)[path];
  kept = std::move(f);
  return &kept;
}

// A key also exists when only a deeper key has a section. The added backslash keeps "Soft" from
// matching a section named "Software".
bool KeyInFile(RegFile& f, const std::string& fullName) {
  for (const auto& s : f.Sections)
    if (SameText(s.Name, fullName) || StartsWithText(s.Name, fullName + "\\")) return true;
  return false;
}

}  // namespace

std::string RootKeyName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    default: return {};
  }
}

// ---- FileRegistryStore -------------------------------------------------------------

FileRegistryStore::FileRegistryStore(std::string directory) : Directory_(std::move(directory)) {}

std::string FileRegistryStore::Directory() const {
  if (!Directory_.empty()) return Directory_;
  const char* xdg = sys::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative path is ignored, as it would depend on the current folder.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const std::string appData = sys::UserDataFolder(false); !appData.empty()) {
    return appData + "\\Pinwright";  // Windows: the user's folder for a program's files
  } else {
    const std::string h = sys::HomeFolder();
    if (h.empty()) return {};
    base = h + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/pinwright";
}

std::string FileRegistryStore::FileOf(HKEY root) const {
  std::string rootName = RootKeyName(root);
  std::string dir = Directory();
  if (rootName.empty() || dir.empty()) return {};
  return dir + "/" + rootName + ".reg";
}

bool FileRegistryStore::WriteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                                   uint32_t type, const std::vector<uint8_t>& data) {
  std::string path = FileOf(root);
  if (path.empty() || !ValidKeyPath(keyPath) || !ValidValueName(valueName)) return false;
  // A read after this write sees it, batch or not.
  if (std::map<std::string, RegFile>* batch = BatchFiles()) batch->erase(path);
  if (!MakeDirectories(Directory())) return false;
  // Held until the method returns. It must come before the load: otherwise another program could
  // write between our reading and our replacing, and its change would be lost.
  FileLock lock(path + ".lock", path);
  if (!lock.Locked()) return false;

  // A store file that is a symbolic link is replaced where it points, so the link stays.
  std::string target = path;
  // realpath gives null when the file does not exist yet; target then stays the plain path. The
  // text it returns comes from malloc, hence the free.
  if (char* real = sys::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  RegFile f;
  bool exists = false;
  struct stat st {};
  // In this case f stays empty and exists false, so the text written holds only the keys of this
  // path and the one value, and no damaged copy is made.
  if (sys::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or a pipe in its place is written to as it is, never read (a pipe would
    // lose what it holds) and never replaced.
  } else if (!LoadRegFile(target, f, exists)) {
    // A file that cannot be read is left alone rather than replaced blind.
    return false;
  }

  // Every key along the path exists afterwards, as the registry creates them.
  size_t pos = 0;
  // For "A\B" this visits the root with "A" and then with "A\B". An empty path takes one turn, for
  // the root key itself.
  while (true) {
    size_t next = keyPath.find('\\', pos);
    bool last = next == std::string::npos;
    std::string full = FullKeyName(root, keyPath.substr(0, last ? std::string::npos : next));
    // A parent gets a section only if no section at or below it shows that it exists. The last key
    // needs one of its own to hold the value.
    if (!FindSection(f, full) && (last || !KeyInFile(f, full))) f.Sections.push_back(RegSection{full, {}});
    if (last) break;
    pos = next + 1;
  }
  // Searched for only now, since the loop may have moved the sections. It cannot be null, as the
  // last turn of the loop made sure of this section.
  RegSection* section = FindSection(f, FullKeyName(root, keyPath));
  // An existing value keeps its place and the spelling of its name; only type and data change.
  if (RegValue* v = FindValue(*section, valueName)) {
    v->Type = type;
    v->Data = data;
  } else {
    section->Values.push_back(RegValue{valueName, type, data});
  }
  std::string keepOldAs;
  if (f.Damaged && exists) {
    keepOldAs = target;
    keepOldAs += ".damaged";
  }
  return ReplaceFile(target, FormatRegFile(f), keepOldAs);
}

bool FileRegistryStore::ReadValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                                  uint32_t& type, std::vector<uint8_t>& data) {
  std::string path = FileOf(root);
  if (path.empty() || !ValidKeyPath(keyPath)) return false;
  // Must live as long as f is used: without a batch, f points to it.
  RegFile own;
  RegFile* f = LoadForRead(path, own);
  if (!f) return false;
  RegSection* section = FindSection(*f, FullKeyName(root, keyPath));
  if (!section) return false;
  RegValue* v = FindValue(*section, valueName);
  if (!v) return false;
  // The outputs are set only once the value is found; on failure the caller's variables keep what
  // they held.
  type = v->Type;
  data = v->Data;
  return true;
}

bool FileRegistryStore::KeyExists(HKEY root, const std::string& keyPath) {
  std::string path = FileOf(root);
  if (path.empty() || !ValidKeyPath(keyPath)) return false;
  // A known root exists even before it has a file.
  if (keyPath.empty()) return true;
  RegFile own;
  RegFile* f = LoadForRead(path, own);
  return f && KeyInFile(*f, FullKeyName(root, keyPath));
}

RegistryReadBatch::RegistryReadBatch() {
  // An inner batch finds the pointer set and leaves Files_ empty, which makes its destructor do
  // nothing.
  if (BatchFiles() == nullptr) {
    // The shared_ptr<void> remembers how to delete the map, so the header does not need to know
    // RegFile.
    Files_ = std::make_shared<std::map<std::string, RegFile>>();
    BatchFiles() = static_cast<std::map<std::string, RegFile>*>(Files_.get());
  }
}

RegistryReadBatch::~RegistryReadBatch() {
  // Runs before Files_ is released, so the thread's pointer never outlives the map.
  if (Files_ && BatchFiles() == Files_.get()) BatchFiles() = nullptr;
}

// ---- MemoryRegistryStore -----------------------------------------------------------

bool MemoryRegistryStore::WriteValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                                     uint32_t type, const std::vector<uint8_t>& data) {
  if (FailWrites_ || RootKeyName(root).empty() || !ValidKeyPath(keyPath) || !ValidValueName(valueName))
    return false;
  // The upper-case name is the map key, which makes lookups ignore ASCII case; the caller's
  // spelling is not kept.
  std::string full = AsciiUpper(FullKeyName(root, keyPath));
  // The parents exist too.
  for (size_t pos = full.find('\\'); pos != std::string::npos; pos = full.find('\\', pos + 1))
    Keys_[full.substr(0, pos)];
  // Creates the key if needed and replaces an existing value of that name.
  Keys_[full][AsciiUpper(valueName)] = Value{type, data};
  return true;
}

bool MemoryRegistryStore::ReadValue(HKEY root, const std::string& keyPath, const std::string& valueName,
                                    uint32_t& type, std::vector<uint8_t>& data) {
  if (RootKeyName(root).empty() || !ValidKeyPath(keyPath)) return false;
  // Uses find rather than operator[], which would create the key on a read.
  auto key = Keys_.find(AsciiUpper(FullKeyName(root, keyPath)));
  if (key == Keys_.end()) return false;
  auto v = key->second.find(AsciiUpper(valueName));
  if (v == key->second.end()) return false;
  type = v->second.Type;
  data = v->second.Data;
  return true;
}

bool MemoryRegistryStore::KeyExists(HKEY root, const std::string& keyPath) {
  if (RootKeyName(root).empty() || !ValidKeyPath(keyPath)) return false;
  // An exact match is enough here, because WriteValue enters the parents as keys of their own.
  return keyPath.empty() || Keys_.count(AsciiUpper(FullKeyName(root, keyPath))) != 0;
}

size_t MemoryRegistryStore::ValueCount() const {
  size_t n = 0;
  for (const auto& k : Keys_) n += k.second.size();
  return n;
}

// ---- the active store --------------------------------------------------------------

namespace {
std::unique_ptr<RegistryStore>& InstalledStore() {
  // Created at first use, so it is ready even when static initialisers elsewhere ask for the
  // store.
  static std::unique_ptr<RegistryStore> store;
  return store;
}
}  // namespace

bool ValidRegistryKeyPath(const std::string& keyPath) { return ValidKeyPath(keyPath); }
bool ValidRegistryValueName(const std::string& valueName) { return ValidValueName(valueName); }

RegistryStore& ActiveRegistryStore() {
#ifdef _WIN32
  static WindowsRegistryStore systemStore;
#else
  static FileRegistryStore systemStore;
#endif
  auto& installed = InstalledStore();
  // The reference to an installed store is good only until another store is installed or its scope
  // ends.
  return installed ? *installed : systemStore;
}

// Destroys the store installed before, so references to that one must no longer be in use.
void SetRegistryStore(std::unique_ptr<RegistryStore> store) { InstalledStore() = std::move(store); }

ScopedRegistryStore::ScopedRegistryStore(std::unique_ptr<RegistryStore> store) : Store_(store.get()) {
  // Store_ was taken in the initialiser list, before this move empties the parameter.
  Previous_ = std::exchange(InstalledStore(), std::move(store));
  // A null store means the system store for this scope, so Store() has an object to return in that
  // case too.
  if (!Store_) Store_ = &ActiveRegistryStore();
}

// Destroys this scope's store. Scopes must end in the reverse order of their start, or an older
// store would be put back too early.
ScopedRegistryStore::~ScopedRegistryStore() { InstalledStore() = std::move(Previous_); }

}  // namespace pinwright
