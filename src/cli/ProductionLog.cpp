/*
 * Turns a record into one line of text and appends it to the log file. Fields lists the values in
 * the order of LogColumns, and both the CSV and the JSON form are built from that pair. Check
 * opens the file once ahead of the run; Append opens it anew for each record, locks it, writes,
 * syncs and closes. A mutex orders the threads of this process, and the file lock orders it with
 * other processes.
 */
#include "ProductionLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "SysCalls.h"

namespace pinwright {

namespace {

std::string ReasonOf(int error) { return std::strerror(error); }

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& v) {
  if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(const std::string& v) {
  std::string out = "\"";
  // Unsigned matters: as signed char, bytes from 0x80 up could be negative and fall into the
  // control character branch. They pass through as they are.
  for (unsigned char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          out += u;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string SecondsText(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", s);
  return b;
}

// The record's fields in the order of LogColumns(), as text.
std::vector<std::string> Fields(const TLogRecord& r) {
  return {r.Time,     r.Station, r.Port,   r.Device,      r.Signature, r.FlashCrc,
          r.EepromCrc, r.UserCrc, r.Fuses, r.LockBits,    r.Serial,    r.SerialState,
          r.Result,   std::to_string(r.ExitCode), SecondsText(r.Seconds)};
}

int OpenForAppend(const std::string& path, std::string& error) {
  // With O_APPEND each write lands at the current end of the file, even if another process has
  // made it longer since the open. The caller owns the descriptor and closes it.
  const int fd = sys::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " + ReasonOf(errno);
    return -1;
  }
  struct stat st{};
  if (sys::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = "cannot write " + path + ": is a folder";
    sys::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

const std::vector<std::string>& LogColumns() {
  static const std::vector<std::string> columns = {
      "time_utc", "station",  "port",   "device",        "signature", "flash_crc32", "eeprom_crc32", "user_crc32",
      "fuses",    "lockbits", "serial", "serial_state",  "result",    "exit_code",   "seconds"};
  return columns;
}

std::string CsvHeaderLine() {
  std::string line;
  for (const std::string& c : LogColumns()) line += (line.empty() ? "" : ",") + c;
  return line + "\n";
}

std::string CsvLine(const TLogRecord& r) {
  std::string line;
  // A flag rather than a test for an empty line: the time may be empty, and its comma is still
  // needed to keep the columns in place.
  bool first = true;
  for (const std::string& f : Fields(r)) {
    if (!first) line += ',';
    first = false;
    line += CsvField(f);
  }
  return line + "\n";
}

std::string JsonLine(const TLogRecord& r) {
  const std::vector<std::string> fields = Fields(r);
  const std::vector<std::string>& names = LogColumns();
  std::string line = "{";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ",";
    line += JsonString(names[i]) + ":";
    // Numbers as numbers; an empty field is null.
    if (names[i] == "exit_code" || names[i] == "seconds") line += fields[i];
    else if (fields[i].empty()) line += "null";
    else line += JsonString(fields[i]);
  }
  return line + "}\n";
}

std::string UtcTimeNow() {
  std::tm t{};
  // An empty time does not stop the record; it is null in JSON and an empty field in CSV.
  if (!sys::gmtime(std::time(nullptr), t)) return "";
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &t);
  return b;
}

bool TProductionLog::Check(std::string& error) const {
  // Creates a missing file but writes nothing, so Append still finds size 0 and adds the header.
  const int fd = OpenForAppend(Path_, error);
  if (fd < 0) return false;
  sys::close(fd);
  return true;
}

bool TProductionLog::Append(const TLogRecord& record, std::string& error) {
  std::lock_guard<std::mutex> hold(Lock_);
  const int fd = OpenForAppend(Path_, error);
  if (fd < 0) return false;
  // Locked for the whole append: another station's line never lands inside this one, and
  // the header goes in only once.
  while (sys::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st{};
  // The size is read under the lock, so two stations cannot both find an empty file and both write
  // a header. If it is unknown (-1), no header is written and nothing is cut off later.
  const int64_t before = sys::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  std::string text = Format_ == TLogFormat::Json ? JsonLine(record) : CsvLine(record);
  // Header and first record go out in the same write, so a failure cannot leave the header alone.
  if (Format_ == TLogFormat::Csv && before == 0) text = CsvHeaderLine() + text;
  ssize_t written = -1;
  for (;;) {
    written = sys::write(fd, text.data(), text.size());
    // Repeated only if the interrupted call wrote nothing; a short count counts as failure, not as
    // a reason to write the rest.
    if (written < 0 && errno == EINTR) continue;
    break;
  }
  bool ok = written == static_cast<ssize_t>(text.size());
  if (!ok) {
    // The reason is built before ftruncate, which may change errno. The cut happens while the lock
    // is held, because afterwards another station's line could follow the old end.
    error = "cannot write " + Path_ + ": " + (written < 0 ? ReasonOf(errno) : std::string("the disk is full"));
    // No half line stays behind.
    if (before >= 0 && S_ISREG(st.st_mode)) (void)sys::ftruncate(fd, before);
  } else if (S_ISREG(st.st_mode) && sys::fsync(fd) != 0) {
    error = "cannot write " + Path_ + ": " + ReasonOf(errno);
    ok = false;
  }
  sys::flock(fd, LOCK_UN);
  // Closed on success and failure alike, as each append opens a descriptor of its own.
  sys::close(fd);
  return ok;
}

}  // namespace pinwright
