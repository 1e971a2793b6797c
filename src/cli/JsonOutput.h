#pragma once
// The command line's --json: a command's result as values the command code fills in while it
// runs (TCliResult), written at the end as one JSON object on standard output. Production
// runs over several ports write one object with a "targets" array of such results.
// The fields are those of pinwright-cli(1), JSON OUTPUT.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OperationHost.h"

namespace pinwright {

struct SerialPortInfo;
struct TTargetResult;

// One memory's part of a read, write or verify.
struct TMemoryResult {
  std::string Memory;  // "flash", "eeprom", "user"
  std::string File;
  std::string Action;  // "read", "write", "verify"
  std::optional<int> Pages;        // read or written
  std::optional<int> Differences;  // of a verify
  std::vector<TVerifyDifference> FirstDifferences;
};

struct TCliResult {
  std::string Command;  // "signature", "read", ...
  std::string Port;
  int ExitCode = 0;
  std::string Device, Signature;
  std::optional<uint16_t> Fuses, LockBits;  // read, or read back after a write
  std::vector<TMemoryResult> Memories;
  std::optional<int> Pages;        // program: pages written
  std::optional<int> Differences;  // program: bytes found different by its verify
  std::vector<TVerifyDifference> FirstDifferences;
  std::optional<int> SckPulseDifferenceUs;  // calibrate
  std::optional<bool> CheckPassed;          // calibrate
  struct TWiringFound {
    std::string Wiring;  // as the text says it: "reset:TXD,sck:RTS,..."
    std::string Signature;
  };
  std::vector<TWiringFound> Wirings;        // detect, in the order found
  std::optional<std::array<bool, 4>> Lines;  // lines: CTS, DSR, RI, DCD
  std::vector<std::string> Errors;          // every problem told, in order
};

// A JSON string: quoted, with '"', '\\' and the control characters escaped; bytes that are
// no UTF-8 become U+FFFD, so the output always parses.
std::string JsonString(const std::string& text);

std::string ResultJson(const TCliResult& result);
std::string PortsJson(const std::vector<SerialPortInfo>& ports);
// A production run: the worst exit code and each target's result with its production fields.
std::string ProductionJson(const std::string& command, int exitCode, const std::vector<TTargetResult>& targets);

}  // namespace pinwright
