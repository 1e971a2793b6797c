#include "CliOptions.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "CliExitCodes.h"
#include "ControlLinePort.h"
#include "Tools.h"
#include "VersionText.h"

namespace pinwright {

namespace {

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

bool ParseBitsOption(const std::string& text, const char* what, std::optional<uint16_t>& out, std::string& option) {
  if (text.empty()) return true;
  out = ParseBits(text);
  option = what;
  if (!out) std::fprintf(stderr, "%s: not a number: \"%s\"\n", what, text.c_str());
  return out.has_value();
}

bool NeedsMemoryFile(TCliCommand c) {
  return c == TCliCommand::Read || c == TCliCommand::Write || c == TCliCommand::Verify;
}

}  // namespace

std::optional<int> ParseCliOptions(const std::vector<std::string>& arguments, TCliOptions& o) {
  CLI::App app{"Programs microcontrollers in-system through the control lines of a serial port.", "pinwright-cli"};
  app.set_version_flag("--version", VersionText("pinwright-cli"));
  app.require_subcommand(1);

  TWiringOptions& wiring = o.Wiring;
  auto* portOpt = app.add_option("--port", wiring.Port, std::string("serial port: ") + SystemPortNames() + ", ftdi:SERIAL or ftdi:INDEX, SIM or ftdi:SIM");
  app.add_option("--reset", wiring.Reset, "line carrying RESET: RTS, DTR or TXD");
  app.add_option("--sck", wiring.SCK, "line carrying SCK: RTS, DTR or TXD");
  app.add_option("--mosi", wiring.MOSI, "line carrying MOSI: RTS, DTR or TXD");
  app.add_option("--miso", wiring.MISO, "line carrying MISO: CTS, DSR, RI or RLSD");
  auto* invertOpt = app.add_option("--invert", o.Invert, "comma-separated signals to invert (reset,sck,mosi,miso); the others are not");
  app.add_option("--preset", o.Preset, "apply preset N (1-5) of Interfaces.Ini");
  app.add_option("--sck-pulse", o.SckPulseText, "wanted SCK half-period in microseconds");
  app.add_option("--sck-pulse-diff", o.SckPulseDiffText, "extra delay after each SCK edge in microseconds");
  app.add_option("--reset-time", o.ResetTimeText, "RESET pulse length in milliseconds");
  app.add_flag("--no-clever-write", wiring.NoCleverWrite, "write blank pages too");
  app.add_flag("--no-fold", wiring.NoFold, "change one line per port call (never SCK and MOSI together)");
  app.add_flag("--yes", o.Yes, "accept the warning that a file is bigger than the memory");
  app.add_option("--vcd", o.Vcd, "record the signals into a Value Change Dump file");
  app.add_flag("--quiet", o.Quiet, "print only results and errors");
  app.add_option("--config-dir", o.ConfigDir, "look for Interfaces.Ini and Fuses.Ini in DIR first")
      ->type_name("DIR")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
  // A script may set a default and override it later on the same line: the last one wins.
  for (CLI::Option* opt : app.get_options())
    if (opt->get_name() != "--help" && opt->get_name() != "--version") opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  auto addFiles = [&](CLI::App* cmd, bool required) {
    auto* f = cmd->add_option("--flash", o.Files.Flash, "program memory file (.bin raw, else Intel HEX)");
    cmd->add_option("--eeprom", o.Files.Eeprom, "data memory file");
    cmd->add_option("--user", o.Files.User, "user signature file");
    if (required) f->required();
  };

  const std::pair<TCliCommand, CLI::App*> commands[] = {
      {TCliCommand::Ports, app.add_subcommand("ports", "list the serial ports, SIM included")},
      {TCliCommand::Signature, app.add_subcommand("signature", "enter programming mode and print the device and its signature")},
      {TCliCommand::Reset, app.add_subcommand("reset", "Chip Reset")},
      {TCliCommand::Erase, app.add_subcommand("erase", "Chip Erase")},
      {TCliCommand::Read, app.add_subcommand("read", "read memories into files")},
      {TCliCommand::Write, app.add_subcommand("write", "write files into memories")},
      {TCliCommand::Verify, app.add_subcommand("verify", "compare memories with files")},
      {TCliCommand::Program, app.add_subcommand("program", "Erase & Program All")},
      {TCliCommand::Fuses, app.add_subcommand("fuses", "read the fuse bits, or write then read back")},
      {TCliCommand::LockBits, app.add_subcommand("lockbits", "read the lock bits, or write then read back")},
      {TCliCommand::Calibrate, app.add_subcommand("calibrate", "calibrate the SCK pulse width")},
  };
  auto command = [&](TCliCommand c) {
    for (const auto& [k, cmd] : commands)
      if (k == c) return cmd;
    return static_cast<CLI::App*>(nullptr);
  };
  for (TCliCommand c : {TCliCommand::Read, TCliCommand::Write, TCliCommand::Verify}) addFiles(command(c), false);
  command(TCliCommand::Write)->add_flag("--no-verify", o.NoVerify, "do not compare the memories with the files after writing");
  addFiles(command(TCliCommand::Program), true);
  command(TCliCommand::Program)->add_option("--fuses", o.FuseBits, "fuse bits to write (0x.., 0b.. or decimal)");
  command(TCliCommand::Program)->add_option("--lockbits", o.LockBits, "lock bits to write");
  command(TCliCommand::Fuses)->add_option("--write", o.WriteFuses, "fuse bits to write first");
  command(TCliCommand::LockBits)->add_option("--write", o.WriteLocks, "lock bits to write first");
  command(TCliCommand::Calibrate)->add_option("--pulse", o.PulseText, "wanted SCK half-period in microseconds, 1 to 100000")->required();

  try {
    // Last first, as the parser takes them.
    std::vector<std::string> args(arguments.rbegin(), arguments.rend());
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kDone : kUsage;
  }
  for (const auto& [k, cmd] : commands)
    if (cmd->parsed()) o.Command = k;
  o.PortGiven = portOpt->count() > 0;
  o.InvertGiven = invertOpt->count() > 0;
  return std::nullopt;
}

bool CheckCliOptions(TCliOptions& o) {
  if (!ParseBitsOption(o.FuseBits, "--fuses", o.FuseValue, o.FuseOption) ||
      !ParseBitsOption(o.LockBits, "--lockbits", o.LockValue, o.LockOption) ||
      !ParseBitsOption(o.WriteFuses, "fuses --write", o.FuseValue, o.FuseOption) ||
      !ParseBitsOption(o.WriteLocks, "lockbits --write", o.LockValue, o.LockOption))
    return false;
  if (!ParseCountOption(o.SckPulseText, "--sck-pulse", o.Wiring.SCKPulse) ||
      !ParseCountOption(o.SckPulseDiffText, "--sck-pulse-diff", o.Wiring.SCKPulseDiff) ||
      !ParseCountOption(o.ResetTimeText, "--reset-time", o.Wiring.ResetTime))
    return false;
  if (o.Command == TCliCommand::Calibrate) {
    const std::optional<int32_t> v = ParseCount(o.PulseText);
    if (!v || *v < 1 || *v > 100000) {
      std::fprintf(stderr, "--pulse takes a whole number from 1 to 100000, not \"%s\"\n", o.PulseText.c_str());
      return false;
    }
    o.Pulse = *v;
  }
  // An empty name would quietly mean the stored port.
  if (o.PortGiven && o.Wiring.Port.empty()) {
    std::fputs("--port needs a port name\n", stderr);
    return false;
  }
  if (NeedsMemoryFile(o.Command) && !o.Files.Any()) {
    std::fputs("name at least one of --flash, --eeprom, --user\n", stderr);
    return false;
  }
  if (o.InvertGiven) o.Wiring.Invert = o.Invert;
  return true;
}

}  // namespace pinwright
