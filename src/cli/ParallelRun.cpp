/*
 * Carries one command out on one or more ports and gathers a result for each. RunProduction
 * prepares a template run, checks the serial number's place and the log, then copies the template
 * into a target per port. RunTarget takes each target through its serial number, the command, the
 * record of what was found and the log entry. A lone target runs on the calling thread; several
 * run on threads of their own, sharing only the serial source, the log and the display. All
 * threads are joined before the results are read, the summary is printed and the highest exit code
 * is returned.
 */
#include "ParallelRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOptions.h"
#include "CliOutput.h"
#include "CliRun.h"
#include "CliSettings.h"
#include "Clock.h"
#include "ConfigValues.h"
#include "Crc32.h"
#include "Format.h"
#include "ParallelDisplay.h"
#include "ProductionLog.h"
#include "SerialNumbers.h"
#include "SignalRecorder.h"
#include "SysCalls.h"

namespace pinwright {

namespace {

// One target: its own options (its port, its file names), run, and result.
struct TTarget {
  // The options are copied, so that the port and file names set below belong to this target alone.
  TTarget(const TCliOptions& options, const std::string& port) : Options(options), Run(options.Quiet, options.Yes) {
    Options.Ports = {port};
    Options.Wiring.Port = port;
    if (Options.Command == TCliCommand::Read)
      for (std::string* file : {&Options.Files.Flash, &Options.Files.Eeprom, &Options.Files.User})
        *file = PortFileName(*file, port);
    // A serial number in a memory no file names is written and verified all the same.
    if (Options.Command == TCliCommand::Write && Options.SerialStart) {
      std::string& file = Options.SerialPlace.Memory == mtProgram ? Options.Files.Flash
                          : Options.SerialPlace.Memory == mtData  ? Options.Files.Eeprom
                                                                  : Options.Files.User;
      if (file.empty()) file = "(serial number)";
    }
    Result.Port = port;
  }
  TCliOptions Options;
  TCliRun Run;
  std::unique_ptr<TConsoleOutput> Output;
  TTargetResult Result;
};

// What the targets share: set up before they start, safe to use from their threads.
struct TShared {
  const TCliOptions& Options;
  std::unique_ptr<TSerialSource> Serials;
  std::unique_ptr<TProductionLog> Log;
  std::string Station;
};

std::string Hex8(uint32_t v) { return Format("%.8X", v); }
std::string Bits(uint16_t v) { return Format("0x%.2X", v); }

// The CRC covers the whole pane as it stands at the call, including a serial number already put
// there.
std::string PaneCrc(const TMemoryPane& pane) {
  const std::vector<uint8_t> bytes = pane.Bytes();
  return Hex8(Crc32(bytes.data(), bytes.size()));
}

// The record's fuse and lock-bit values: those written, or for a plain read those read.
void RecordConfig(TTarget& t) {
  const TCliOptions& o = t.Options;
  TTargetResult& r = t.Result;
  if (o.FuseValue) r.Fuses = Bits(*o.FuseValue);
  if (o.LockValue) r.LockBits = Bits(*o.LockValue);
  if (o.Command == TCliCommand::Fuses && !o.FuseValue)
    if (const auto v = ConfigRead(t.Run.Host, true)) r.Fuses = Bits(*v);
  if (o.Command == TCliCommand::LockBits && !o.LockValue)
    if (const auto v = ConfigRead(t.Run.Host, false)) r.LockBits = Bits(*v);
}

// Runs on the target's own thread when there are several. A failure is kept in the result and does
// not stop the other targets. If no usable serial number is at hand the command is skipped, but
// the result is still filled in and logged.
void RunTarget(TTarget& t, TShared& shared) {
  const auto start = std::chrono::steady_clock::now();
  const TCliOptions& o = t.Options;
  TCliRun& run = t.Run;
  TTargetResult& r = t.Result;
  int rc = kDone;
  std::string error;
  // Set only once the number has been encoded. One that does not fit, such as 100000000 in bcd, is
  // not returned: Take serves returned numbers first and would hand the same one to the next
  // target.
  bool serialToGiveBack = false;
  if (shared.Serials) {
    r.Serial = shared.Serials->Take(error);
    if (!r.Serial) {
      run.Host.Complain(error);
      rc = kFileProblem;
    } else if (const auto bytes = EncodeSerial(*r.Serial, o.SerialFormat); !bytes) {
      run.Host.Complain("serial number " + std::to_string(*r.Serial) + " does not fit " + o.SerialFormatText);
      rc = kFileProblem;
    } else {
      TMemoryPane& pane = run.Host.Pane(o.SerialPlace.Memory);
      // This pane is the target's own copy, so the number does not show up in the images of the
      // other targets.
      for (size_t i = 0; i < bytes->size(); ++i) pane.SetData(static_cast<int>(o.SerialPlace.Address + i), (*bytes)[i]);
      serialToGiveBack = true;
    }
  }
  if (rc == kDone) {
    if (o.Command == TCliCommand::Program || o.Command == TCliCommand::Write) {
      // Taken after the serial number went in, so targets with the same image but different
      // numbers log different CRCs.
      if (run.Data.ProgMemLoaded) r.FlashCrc = PaneCrc(run.Host.Pane(mtProgram));
      if (run.Data.DataMemLoaded) r.EepromCrc = PaneCrc(run.Host.Pane(mtData));
      if (run.Data.UserSigLoaded) r.UserCrc = PaneCrc(run.Host.Pane(mtUser));
    }
    // An exception that leaves a thread's function ends the whole process, so here it becomes the
    // exit code of this one target.
    try {
      rc = RunCliCommand(run, o);
    } catch (const std::exception& e) {
      run.Host.Complain(e.what());
      rc = kFileProblem;
    }
  }
  r.Details = run.Result;
  r.Device = run.Bus.DeviceName();
  // The signature text in the program data comes first; the one the host has seen stands in when
  // that is empty.
  r.Signature = run.Data.SignatureText.empty() ? run.Host.SignatureSeen() : run.Data.SignatureText;
  RecordConfig(t);
  if (r.Serial) {
    // Only a command that ended with kDone uses up its number.
    r.SerialUsed = rc == kDone;
    // The chip failed: its number goes to the next chip.
    if (!r.SerialUsed && serialToGiveBack && !shared.Serials->GiveBack(*r.Serial, error)) run.Host.Complain(error);
  }
  // The time includes taking and returning the serial number, but not the wait for the log.
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.ExitCode = rc;
  if (shared.Log) {
    TLogRecord rec;
    rec.Time = UtcTimeNow();
    rec.Station = shared.Station;
    rec.Port = r.Port;
    rec.Device = r.Device;
    rec.Signature = r.Signature;
    rec.FlashCrc = r.FlashCrc;
    rec.EepromCrc = r.EepromCrc;
    rec.UserCrc = r.UserCrc;
    rec.Fuses = r.Fuses;
    rec.LockBits = r.LockBits;
    if (r.Serial) {
      rec.Serial = std::to_string(*r.Serial);
      rec.SerialState = r.SerialUsed ? "used" : "unused";
    }
    rec.Result = ResultText(rc);
    rec.ExitCode = rc;
    rec.Seconds = r.Seconds;
    if (!shared.Log->Append(rec, error)) {
      run.Host.Complain(error);
      // A record that cannot be written turns success into a file problem, while an earlier
      // failure keeps its own code. The serial number stays used, since the chip already carries
      // it.
      if (r.ExitCode == kDone) r.ExitCode = kFileProblem;
    }
  }
}

// The serial number's place: inside the memory, and over blank image bytes unless allowed.
// The memory counts as loaded, so that it is written and verified.
int PrepareSerial(TCliRun& tmpl, const TCliOptions& o) {
  const TSerialPlace& place = o.SerialPlace;
  const int size = tmpl.Actions.MemorySize(place.Memory);
  const std::string where = o.SerialAt;
  // Added in 64 bits because an address near 0xFFFFFFFF plus the width would wrap in 32. With 4
  // bytes and a memory of 1024, address 1020 passes and 1021 is refused (1025 > 1024). Passing
  // also makes the later casts of the address to int fit.
  if (static_cast<int64_t>(place.Address) + o.SerialFormat.Width > size) {
    PrintDiagnostic(Format("--serial-at %s: %d bytes from there do not fit the %s of %d bytes", where,
                           o.SerialFormat.Width, SerialMemoryName(place.Memory), size));
    return kUsage;
  }
  const TMemoryPane& pane = tmpl.Host.Pane(place.Memory);
  for (int i = 0; i < o.SerialFormat.Width && !o.SerialOverwrite; ++i) {
    const int at = static_cast<int>(place.Address) + i;
    // 0xFF counts as blank, and so does any place beyond the data the pane holds.
    if (at < pane.DataSize() && pane.Data(at) != 0xFF) {
      PrintDiagnostic("--serial-at " + where + ": the image has data there (use --serial-overwrite to replace it)");
      return kUsage;
    }
  }
  (place.Memory == mtProgram ? tmpl.Data.ProgMemLoaded
   : place.Memory == mtData  ? tmpl.Data.DataMemLoaded
                             : tmpl.Data.UserSigLoaded) = true;
  return kDone;
}

}  // namespace

bool IsProductionRun(const TCliOptions& o) { return o.Ports.size() > 1 || o.SerialStart || !o.Log.empty(); }

const char* ResultText(int rc) {
  switch (rc) {
    case kDone: return "ok";
    case kDeviceErrors: return "failed";
    case kUsage: return "usage";
    case kNoTarget: return "no target";
    case kFileProblem: return "file problem";
    // Codes above the signal base mean a signal: 130 is 128 + 2, so it reads "interrupted".
    default: return rc > kSignalBase ? "interrupted" : "failed";
  }
}

std::string FileSafePortName(const std::string& port) {
  std::string out;
  // Unsigned, and compared by range rather than by locale. Each byte is judged alone, so a
  // two-byte UTF-8 letter becomes two underscores.
  for (unsigned char c : port) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    out += keep ? static_cast<char>(c) : '_';
  }
  // No hidden file, no name that starts as a path did.
  const size_t first = out.find_first_not_of("_.");
  // "/dev/ttyUSB0" is "_dev_ttyUSB0" by now and loses its first character. A name such as "///"
  // has nothing left and becomes "port".
  out = first == std::string::npos ? std::string() : out.substr(first);
  return out.empty() ? "port" : out;
}

std::string PortFileName(const std::string& pattern, const std::string& port) {
  static const std::string kTag = "{port}";
  std::string out = pattern;
  const std::string safe = FileSafePortName(port);
  // The search goes on behind the inserted name. That name holds no braces, so it cannot form a
  // new tag and the loop ends. A pattern without the tag, or an empty one, comes back unchanged.
  for (size_t at = out.find(kTag); at != std::string::npos; at = out.find(kTag, at + safe.size())) out.replace(at, kTag.size(), safe);
  return out;
}

std::string SummaryTable(const std::vector<TTargetResult>& results) {
  // Four is the length of the heading "port", so the column is never narrower than its title.
  size_t width = 4;
  for (const TTargetResult& r : results) width = std::max(width, r.Port.size());
  std::string out = Format("%-*s  %-9s  %-12s  %5s  %7s\n", static_cast<int>(width), "port", "signature", "result", "pages", "seconds");
  for (const TTargetResult& r : results)
    out += Format("%-*s  %-9s  %-12s  %5d  %7.2f\n", static_cast<int>(width), r.Port, r.Signature.empty() ? "-" : r.Signature,
                  ResultText(r.ExitCode), r.Pages, r.Seconds);
  return out;
}

// An early return, before any target exists, leaves *results as the caller passed it.
int RunProduction(const TCliOptions& o, std::vector<TTargetResult>* results) {
  // Everything read once, on this thread: settings, presets, files.
  TCliRun tmpl(o.Quiet, o.Yes);
  if (const int rc = PrepareCliRun(tmpl, o); rc != kDone) return rc;
  if (o.SerialStart)
    if (const int rc = PrepareSerial(tmpl, o); rc != kDone) return rc;
  TShared shared{o, nullptr, nullptr, sys::hostname()};
  if (o.SerialStart) shared.Serials = std::make_unique<TSerialSource>(*o.SerialStart, o.SerialFile);
  if (!o.Log.empty()) {
    shared.Log = std::make_unique<TProductionLog>(o.Log, o.LogFormat);
    std::string error;
    // Tried before any target starts, so that a log that cannot be opened is found before a chip
    // is touched.
    if (!shared.Log->Check(error)) {
      PrintDiagnostic(error);
      return kFileProblem;
    }
  }
  // What the threads would otherwise set up on first use.
  (void)tmpl.Host.ProductName();
  (void)ActiveRecorder();

  const std::vector<std::string> ports = o.Ports.empty() ? std::vector<std::string>{tmpl.Bus.Port()} : o.Ports;
  // Held by pointer, so a target stays at its address while the vector grows.
  std::vector<std::unique_ptr<TTarget>> targets;
  for (const std::string& port : ports) {
    auto t = std::make_unique<TTarget>(o, port);
    CopyBusSettings(tmpl.Bus, t->Run.Bus);
    // Set after the settings are copied, so the target's own port is the one that stands.
    t->Run.Bus.SetPort(port);
    t->Run.Data = tmpl.Data;
    for (TMemoryKind k : {mtProgram, mtData, mtUser}) t->Run.Host.Pane(k).LoadBytes(tmpl.Host.Pane(k).Bytes());
    targets.push_back(std::move(t));
  }

  if (targets.size() == 1) {
    // One target: the output of a plain run, on this thread, its waits as always.
    RunTarget(*targets.front(), shared);
  } else {
    // Must outlive the threads, since each target's output holds a reference to it.
    TParallelDisplay display(ports, TParallelDisplay::TerminalBoard(o.Quiet), o.Quiet);
    std::FILE* const resultStream = o.Json ? stderr : stdout;  // --json: the object takes standard output
    display.SetResultStream(resultStream);
    for (size_t i = 0; i < targets.size(); ++i) {
      targets[i]->Output = display.OutputFor(i);
      targets[i]->Run.Host.SetOutput(targets[i]->Output.get());
    }
    std::vector<std::thread> threads;
    for (auto& t : targets)
      threads.emplace_back([&t, &shared] {
        SetWaitsMaySleep(true);
        SetThreadRecording(false);
        RunTarget(*t, shared);
      });
    // After the joins no thread writes to a result any more, so they are read without a lock.
    for (std::thread& th : threads) th.join();
    for (size_t i = 0; i < targets.size(); ++i) targets[i]->Result.Pages = display.Pages(i);
    display.Finish();
    std::fputs(SummaryTable([&] {
                 std::vector<TTargetResult> all;
                 for (const auto& t : targets) all.push_back(t->Result);
                 return all;
               }()).c_str(),
               resultStream);
    std::fflush(resultStream);
  }

  int worst = kDone;
  // Worst means numerically highest, so success is returned only if no target has a higher code.
  for (const auto& t : targets) worst = std::max(worst, t->Result.ExitCode);
  if (results) {
    results->clear();
    for (const auto& t : targets) results->push_back(t->Result);
  }
  return worst;
}

}  // namespace pinwright
