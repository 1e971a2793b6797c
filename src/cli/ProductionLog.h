#pragma once
// The production log (--log FILE): one record per target and run, as a CSV line (the
// header written once, when the file is new) or as a JSON line (--log-format json).
//
// Every record is appended whole with one write while the file is locked, then flushed to
// the disk; a write that falls short (a full disk) is cut off again. So a crash, a kill -9
// or a second station appending at the same time leaves only complete lines.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pinwright {

struct TLogRecord {
  std::string Time;       // UTC, 2026-12-25T14:03:07Z
  std::string Station;    // the host name
  std::string Port, Device, Signature;
  std::string FlashCrc, EepromCrc, UserCrc;  // of the images written, 8 hex digits; empty: none
  std::string Fuses, LockBits;               // the values written, 0x..; empty: none
  std::string Serial;                        // empty: none
  std::string SerialState;                   // "used", "unused"; empty: no serial number
  std::string Result;
  int ExitCode = 0;
  double Seconds = 0;
};

enum class TLogFormat : uint8_t { Csv, Json };

// The column names of the CSV header, in order.
const std::vector<std::string>& LogColumns();
std::string CsvHeaderLine();
std::string CsvLine(const TLogRecord& record);
std::string JsonLine(const TLogRecord& record);
// Now, as the record's time.
std::string UtcTimeNow();

class TProductionLog {
 public:
  TProductionLog(std::string path, TLogFormat format) : Path_(std::move(path)), Format_(format) {}
  const std::string& Path() const { return Path_; }
  // Whether the file can be appended to (created empty when missing); false with the reason.
  bool Check(std::string& error) const;
  // Appends the record as one line; false with the reason. Safe from several threads.
  bool Append(const TLogRecord& record, std::string& error);

 private:
  std::string Path_;
  TLogFormat Format_;
  std::mutex Lock_;
};

}  // namespace pinwright
