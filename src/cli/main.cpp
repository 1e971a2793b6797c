// pinwright-cli: the device actions of the window from scripts and production lines.
//
// Exit codes: 0 done; 1 verify differences, "Programming fails !", page errors or a
// fuse or lock-bit value read back different;
// 2 usage; 3 port, programming mode or signature; 4 a file problem; 130 interrupted.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "AVRProgTool.h"
#include "CliSettings.h"
#include "ConfigValues.h"
#include "ConsoleHost.h"
#include "ControlLinePort.h"
#include "DataFiles.h"
#include "DeviceActions.h"
#include "Format.h"
#include "FileWriter.h"
#include "HexFile.h"
#include "MemoryFiles.h"
#include "ProgramData.h"
#include "SignalRecorder.h"
#include "SimulatedTarget.h"
#include "SysCalls.h"
#include "Tools.h"

using namespace pinwright;

namespace {

enum ExitCode : int { kDone = 0, kDeviceErrors = 1, kUsage = 2, kNoTarget = 3, kFileProblem = 4, kInterrupted = 130 };

struct TMemoryFiles {
  std::string Flash, Eeprom, User;
  bool Any() const { return !Flash.empty() || !Eeprom.empty() || !User.empty(); }
};

class TFileProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One run of the command line: the bus, the HEX component, the actions and the host.
class TCliRun {
 public:
  TCliRun(bool quiet, bool yes) : Bus(nullptr), Loader(nullptr), Host(quiet, yes), Actions(Bus, Loader, ProgData, Host) {
    Loader.SetUnusedBytes(0xFF);
    Bus.SetDevice(9);
    Host.OnInterrupt = [this] { Actions.ProgressCancel(); };
    // An adapter lost in one step ends the command: the steps after it do not open it anew.
    Actions.ReopensLostAdapter = false;
  }

  // Panes as the window shows them at start: every byte FF, sized to the device.
  void FillPanes() {
    for (TMemoryKind k : {mtProgram, mtData, mtUser}) TDeviceActions::FillEditor(Host.Pane(k), Actions.MemorySize(k), 0xFF);
  }

  // Loads a file into its pane before the device is touched, so a bad file changes nothing.
  void Load(TMemoryKind kind, const std::string& file) {
    if (file.empty()) return;
    if (const std::string problem = InputFileProblem(file); !problem.empty())
      throw TFileProblem("cannot read " + file + ": " + problem);
    bool loaded = false;
    try {
      loaded = Actions.LoadMemoryFile(Host.Pane(kind), kind, file);
    } catch (const std::exception& e) {
      throw TFileProblem(file + ": " + e.what());
    }
    if (!loaded || Host.SizeWarningDeclined()) throw TFileProblem(file + ": not loaded");
    (kind == mtProgram ? ProgData.ProgMemLoaded : kind == mtData ? ProgData.DataMemLoaded : ProgData.UserSigLoaded) = true;
  }

  // Saves a pane by the file writer's rules: a failed save leaves no half file.
  void Save(TMemoryKind kind, const std::string& file) {
    try {
      Actions.SaveMemoryFile(Host.Pane(kind), kind, file);
    } catch (const EMemoryFileError& e) {
      throw TFileProblem("cannot write " + file + ": " + (e.Reason().empty() ? std::string(e.what()) : e.Reason()));
    } catch (const std::exception& e) {
      throw TFileProblem("cannot write " + file + ": " + e.what());
    }
  }

  bool NoProgMode() const { return Host.Reported("Error going into programming mode"); }

  // Runs one memory's action when its file was named and no interrupt came; false when
  // it did not run or the target did not answer (rc then says why).
  bool RunFor(const std::string& file, void (TDeviceActions::*act)(), int& rc) {
    if (file.empty() || g_Interrupted || rc == kNoTarget) return false;
    Host.ClearRecord();
    (Actions.*act)();
    if (!NoProgMode()) return true;
    rc = kNoTarget;
    return false;
  }

  TsISPBus Bus;
  THexFile Loader;
  TConsoleHost Host;
  TDeviceActions Actions;
};

// Whole numbers as typed: digits only, so a blank, a sign or an octal or hex prefix is refused.
bool ParseCountOption(const std::optional<std::string>& text, const char* option, std::optional<int>& out) {
  if (!text) return true;
  const std::optional<int32_t> v = ParseCount(*text);
  if (!v) {
    std::fprintf(stderr, "%s takes a whole number from 0 to 2147483647, not \"%s\"\n", option, text->c_str());
    return false;
  }
  out = *v;
  return true;
}

int ListPorts() {
  for (const auto& p : ListSerialPortsWithSim()) {
    std::string line = p.Name;
    if (!p.Device.empty()) line += "\t" + p.Device;
    if (!p.Model.empty()) line += "\t" + p.Model;
    std::puts(line.c_str());
  }
  return kDone;
}

void PrintResult(const TCliRun& run, const std::string& text) {
  // Query results are the command's answer: printed even with --quiet.
  if (run.Host.Quiet()) std::puts(text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  sys::UseUtf8Console();
  // From the start, so that no Ctrl-C is lost: it cancels whatever runs, and the run ends
  // with exit code 130.
  InstallInterruptHandler();
  CLI::App app{"Programs microcontrollers in-system through the control lines of a serial port.", "pinwright-cli"};
  app.set_version_flag("--version", std::string("pinwright-cli ") + PINWRIGHT_VERSION);
  app.require_subcommand(1);

  TWiringOptions wiring;
  std::optional<int> preset, sckPulse, sckPulseDiff, resetTime;
  std::optional<std::string> sckPulseText, sckPulseDiffText, resetTimeText;
  std::string invert, vcd;
  bool yes = false, quiet = false;
  auto* portOpt = app.add_option("--port", wiring.Port, std::string("serial port: ") + SystemPortNames() + ", ftdi:SERIAL or ftdi:INDEX, SIM or ftdi:SIM");
  app.add_option("--reset", wiring.Reset, "line carrying RESET: RTS, DTR or TXD");
  app.add_option("--sck", wiring.SCK, "line carrying SCK: RTS, DTR or TXD");
  app.add_option("--mosi", wiring.MOSI, "line carrying MOSI: RTS, DTR or TXD");
  app.add_option("--miso", wiring.MISO, "line carrying MISO: CTS, DSR, RI or RLSD");
  auto* invertOpt = app.add_option("--invert", invert, "comma-separated signals to invert (reset,sck,mosi,miso); the others are not");
  app.add_option("--preset", preset, "apply preset N (1-5) of Interfaces.Ini");
  app.add_option("--sck-pulse", sckPulseText, "wanted SCK half-period in microseconds");
  app.add_option("--sck-pulse-diff", sckPulseDiffText, "extra delay after each SCK edge in microseconds");
  app.add_option("--reset-time", resetTimeText, "RESET pulse length in milliseconds");
  app.add_flag("--no-clever-write", wiring.NoCleverWrite, "write blank pages too");
  app.add_flag("--no-fold", wiring.NoFold, "change one line per port call (never SCK and MOSI together)");
  app.add_flag("--yes", yes, "accept the warning that a file is bigger than the memory");
  app.add_option("--vcd", vcd, "record the signals into a Value Change Dump file");
  app.add_flag("--quiet", quiet, "print only results and errors");
  // A script may set a default and override it later on the same line: the last one wins.
  for (CLI::Option* opt : app.get_options())
    if (opt->get_name() != "--help" && opt->get_name() != "--version") opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  TMemoryFiles files;
  auto addFiles = [&](CLI::App* cmd, bool required) {
    auto* f = cmd->add_option("--flash", files.Flash, "program memory file (.bin raw, else Intel HEX)");
    cmd->add_option("--eeprom", files.Eeprom, "data memory file");
    cmd->add_option("--user", files.User, "user signature file");
    if (required) f->required();
  };

  auto* portsCmd = app.add_subcommand("ports", "list the serial ports, SIM included");
  auto* sigCmd = app.add_subcommand("signature", "enter programming mode and print the device and its signature");
  auto* resetCmd = app.add_subcommand("reset", "Chip Reset");
  auto* eraseCmd = app.add_subcommand("erase", "Chip Erase");
  auto* readCmd = app.add_subcommand("read", "read memories into files");
  auto* writeCmd = app.add_subcommand("write", "write files into memories");
  auto* verifyCmd = app.add_subcommand("verify", "compare memories with files");
  auto* programCmd = app.add_subcommand("program", "Erase & Program All");
  auto* fusesCmd = app.add_subcommand("fuses", "read the fuse bits, or write then read back");
  auto* lockCmd = app.add_subcommand("lockbits", "read the lock bits, or write then read back");
  auto* calCmd = app.add_subcommand("calibrate", "calibrate the SCK pulse width");
  for (auto* c : {readCmd, writeCmd, verifyCmd}) addFiles(c, false);
  bool noVerify = false;
  writeCmd->add_flag("--no-verify", noVerify, "do not compare the memories with the files after writing");
  addFiles(programCmd, true);
  std::string fuseBits, lockBits, writeFuses, writeLocks;
  programCmd->add_option("--fuses", fuseBits, "fuse bits to write (0x.., 0b.. or decimal)");
  programCmd->add_option("--lockbits", lockBits, "lock bits to write");
  fusesCmd->add_option("--write", writeFuses, "fuse bits to write first");
  lockCmd->add_option("--write", writeLocks, "lock bits to write first");
  std::string pulseText;
  calCmd->add_option("--pulse", pulseText, "wanted SCK half-period in microseconds, 1 to 100000")->required();

  try {
    // The arguments in UTF-8 (on Windows from the wide command line), last first as the parser takes them.
    std::vector<std::string> args = sys::Arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    std::reverse(args.begin(), args.end());
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kDone : kUsage;
  }

  if (portsCmd->parsed()) return ListPorts();

  std::optional<uint16_t> fuseValue, lockValue;
  std::string fuseOption, lockOption;  // the option the value came from, for the messages
  auto bits = [](const std::string& text, const char* what, std::optional<uint16_t>& out, std::string& option) {
    if (text.empty()) return true;
    out = ParseBits(text);
    option = what;
    if (!out) std::fprintf(stderr, "%s: not a number: \"%s\"\n", what, text.c_str());
    return out.has_value();
  };
  if (!bits(fuseBits, "--fuses", fuseValue, fuseOption) || !bits(lockBits, "--lockbits", lockValue, lockOption) ||
      !bits(writeFuses, "fuses --write", fuseValue, fuseOption) ||
      !bits(writeLocks, "lockbits --write", lockValue, lockOption))
    return kUsage;
  if (!ParseCountOption(sckPulseText, "--sck-pulse", sckPulse) ||
      !ParseCountOption(sckPulseDiffText, "--sck-pulse-diff", sckPulseDiff) ||
      !ParseCountOption(resetTimeText, "--reset-time", resetTime))
    return kUsage;
  int pulse = 0;
  if (calCmd->parsed()) {
    const std::optional<int32_t> v = ParseCount(pulseText);
    if (!v || *v < 1 || *v > 100000) {
      std::fprintf(stderr, "--pulse takes a whole number from 1 to 100000, not \"%s\"\n", pulseText.c_str());
      return kUsage;
    }
    pulse = *v;
  }
  // An empty name would quietly mean the stored port.
  if (portOpt->count() > 0 && wiring.Port.empty()) {
    std::fputs("--port needs a port name\n", stderr);
    return kUsage;
  }
  if ((readCmd->parsed() || writeCmd->parsed() || verifyCmd->parsed()) && !files.Any()) {
    std::fputs("name at least one of --flash, --eeprom, --user\n", stderr);
    return kUsage;
  }

  InitData();
  std::string why;
  if (!vcd.empty() && !StartRecording(vcd, &why)) {
    std::fprintf(stderr, "cannot write %s: %s\n", vcd.c_str(), why.c_str());
    return kFileProblem;
  }

  TCliRun run(quiet, yes);
  ApplyStoredBusSettings(run.Bus);
  std::string error;
  const std::string presets = FindDataFile(ProgData.ExeDir, "Interfaces.Ini").Path;
  if (preset && !ApplyPreset(run.Bus, presets.empty() ? "Interfaces.Ini" : presets, *preset, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kUsage;
  }
  if (invertOpt->count() > 0) wiring.Invert = invert;
  wiring.SCKPulse = sckPulse;
  wiring.SCKPulseDiff = sckPulseDiff;
  wiring.ResetTime = resetTime;
  if (!ApplyWiringOptions(run.Bus, wiring, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return kUsage;
  }
  if (!CheckConfigValue(run.Bus, true, fuseOption, fuseValue) || !CheckConfigValue(run.Bus, false, lockOption, lockValue))
    return kUsage;
  run.FillPanes();

  try {
    if (writeCmd->parsed() || verifyCmd->parsed() || programCmd->parsed()) {
      run.Load(mtProgram, files.Flash);
      run.Load(mtData, files.Eeprom);
      run.Load(mtUser, files.User);
    }
  } catch (const TFileProblem& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kFileProblem;
  }

  if (!run.Bus.Open()) {
    std::string why = run.Bus.LastOpenErrorText();
    std::fprintf(stderr, "cannot open port %s%s%s\n", run.Bus.Port().c_str(), why.empty() ? "" : ": ", why.c_str());
    return kNoTarget;
  }

  int rc = kDone;
  auto& A = run.Actions;
  auto& H = run.Host;
  try {
    if (g_Interrupted) {
      // Interrupted before the target was touched: only the reset below.
    } else if (sigCmd->parsed()) {
      A.ProgEnableActExecute();
      const std::string& sig = ProgData.SignatureText;
      if (g_Interrupted) {
        // The interrupt gives the exit code, below.
      } else if (run.NoProgMode()) {
        rc = kNoTarget;
      } else if (sig.empty() || sig.find_first_not_of('F') == std::string::npos) {
        std::fprintf(stderr, "the signature cannot be read\n");
        rc = kNoTarget;
      } else {
        std::puts((run.Bus.DeviceName() + "  Signature : " + sig).c_str());
      }
    } else if (resetCmd->parsed()) {
      A.ResetActExecute();
      if (!quiet && !g_Interrupted) std::puts(("Chip Reset: " + run.Bus.DeviceName()).c_str());
    } else if (eraseCmd->parsed()) {
      A.EraseActExecute();
      if (run.NoProgMode()) rc = kNoTarget;
      else if (!quiet && !g_Interrupted) std::puts("Chip Erase: done");
    } else if (readCmd->parsed()) {
      struct Step {
        const std::string& file;
        TMemoryKind kind;
        void (TDeviceActions::*act)();
        const char* ok;
      };
      for (const Step& s : {Step{files.Flash, mtProgram, &TDeviceActions::ReadMemPageActExecute, " pages ok"},
                            Step{files.Eeprom, mtData, &TDeviceActions::ReadDataPageActExecute, " pages ok"},
                            Step{files.User, mtUser, &TDeviceActions::ReadUserPageActExecute, "User Sig readed"}}) {
        if (!run.RunFor(s.file, s.act, rc)) continue;
        bool ok = false;
        for (const auto& line : H.StatusLines())
          if (line.find(s.ok) != std::string::npos) ok = true;
        if (!ok || ProgData.Aborted || g_Interrupted) {
          if (!ProgData.Aborted && !g_Interrupted) std::fprintf(stderr, "reading failed; %s not written\n", s.file.c_str());
          rc = rc == kDone ? kDeviceErrors : rc;
          continue;
        }
        run.Save(s.kind, s.file);
      }
    } else if (writeCmd->parsed() || verifyCmd->parsed()) {
      // A write is compared with its file afterwards: a page the chip did not take, or a
      // blank page skipped over a used chip, shows there.
      struct Step {
        const std::string& file;
        void (TDeviceActions::*write)();
        void (TDeviceActions::*verify)();
      };
      const bool write = writeCmd->parsed();
      int errors = 0;
      for (const Step& s : {Step{files.Flash, &TDeviceActions::WriteMemPageActExecute, &TDeviceActions::VerifyProgMemActExecute},
                            Step{files.Eeprom, &TDeviceActions::WriteDataPageActExecute, &TDeviceActions::VerifyDataMemActExecute},
                            Step{files.User, &TDeviceActions::WriteUserPageActExecute, &TDeviceActions::VerifyUserMemActExecute}}) {
        if (write) {
          if (!run.RunFor(s.file, s.write, rc)) continue;
          if (H.Reported("to many errors at page") || H.Reported("Error User Sig") || H.Reported("page mode not supported"))
            rc = kDeviceErrors;
          if (noVerify) continue;
        }
        ProgData.VerifyErrors = 0;
        if (!run.RunFor(s.file, s.verify, rc)) continue;
        errors += ProgData.VerifyErrors;
      }
      if (rc == kDone && errors > 0) rc = kDeviceErrors;
    } else if (programCmd->parsed()) {
      ProgData.WriteFuses = fuseValue.has_value();
      ProgData.FuseMask = fuseValue.value_or(0);
      ProgData.WriteLockBits = lockValue.has_value();
      ProgData.LockBitMask = lockValue.value_or(0);
      A.ProgAllActExecute();
      if (H.Reported("Programming fails !")) rc = kDeviceErrors;
      else if (run.NoProgMode()) rc = kNoTarget;
      else if (!H.Reported("Programming ready in")) rc = kDeviceErrors;
      else if (fuseValue || lockValue) {
        // In the order they were written; then the target runs again, as after the run.
        if (lockValue && !g_Interrupted && !ReadConfigBack(run.Actions, run.Host, false, *lockValue)) rc = kDeviceErrors;
        if (fuseValue && !g_Interrupted && !ReadConfigBack(run.Actions, run.Host, true, *fuseValue)) rc = kDeviceErrors;
        if (!g_Interrupted) A.ResetActExecute();
      }
    } else if (fusesCmd->parsed() || lockCmd->parsed()) {
      const bool fuses = fusesCmd->parsed();
      const std::optional<uint16_t> value = fuses ? fuseValue : lockValue;
      if (value && fuses) {
        ProgData.WriteFuses = true;
        ProgData.FuseMask = *value;
        A.WriteUserFusesActExecute();
      } else if (value) {
        ProgData.WriteLockBits = true;
        ProgData.LockBitMask = *value;
        A.WriteLockBitsActExecute();
      }
      if (g_Interrupted) {
        // The interrupt gives the exit code, below.
      } else if (run.NoProgMode()) {
        rc = kNoTarget;
      } else if (value) {
        if (!ReadConfigBack(run.Actions, run.Host, fuses, *value)) rc = run.NoProgMode() ? kNoTarget : kDeviceErrors;
        else PrintResult(run, H.StatusLines().back());
      } else {
        fuses ? A.ReadUserFusesActExecute() : A.ReadLockBitsActExecute();
        if (run.NoProgMode()) rc = kNoTarget;
        else if (!g_Interrupted && ConfigRead(H, fuses)) PrintResult(run, H.StatusLines().back());
      }
    } else if (calCmd->parsed()) {
      H.SetCalibratePulse(pulse);
      A.CalibrateActExecute();
      if (g_Interrupted) {
        // The interrupt gives the exit code, below.
      } else if (!run.Bus.LastProgEnableOk()) {
        // Nothing was measured: no difference to print.
        H.ReportMessage("Error going into programming mode", rkStatus);
        rc = kNoTarget;
      } else {
        const bool passed = run.Bus.CheckSCKPulse();
        std::printf("SCK pulse difference: %d us\n", run.Bus.SCKPulseDiff());
        std::printf("check %s\n", passed ? "passed" : "failed");
        if (!passed) rc = kDeviceErrors;
      }
    }
  } catch (const TFileProblem& e) {
    std::fprintf(stderr, "%s\n", e.what());
    rc = kFileProblem;
  }
  // The adapter went away during the command: the port is not reachable.
  if (run.Bus.LinkLost()) rc = kNoTarget;
  if (!H.Errors().empty() && rc == kDone) rc = kFileProblem;

  if (g_Interrupted) {
    // The page in transfer has completed; leave the target running, not in programming mode.
    run.Bus.ResetTarget();
    std::fputs("interrupted\n", stderr);
    rc = kInterrupted;
  }
  run.Bus.Close();
  // The simulated chip keeps its memory in its file between commands: a write it could not
  // keep there is lost for the next command.
  if (const std::string simError = SharedSimulatedTargetSaveError(); !simError.empty()) {
    std::fprintf(stderr, "cannot write the simulated chip to %s: %s\n", SharedSimulatedTarget()->FilePath().c_str(),
                 simError.c_str());
    if (rc == kDone) rc = kFileProblem;
  }
  if (!StopRecording(&why)) {
    std::fprintf(stderr, "cannot write %s: %s\n", vcd.c_str(), why.c_str());
    if (rc == kDone) rc = kFileProblem;
  }
  return rc;
}
