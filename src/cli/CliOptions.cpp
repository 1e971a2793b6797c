/*
 * Turns the command line into a TCliOptions in two steps that share that one object.
 * ParseCliOptions declares the options and commands to CLI11, which stores mostly raw text in the
 * fields, and returns an exit code when the program should end there. CheckCliOptions then
 * converts the texts to numbers, splits the port lists and refuses combinations that do not fit
 * together. It has to run second, and it prints one diagnostic and stops at the first problem. The
 * helpers before them compare ports, output files and command words.
 */
#include "CliOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "CliExitCodes.h"
#include "CliOutput.h"
#include "ControlLinePort.h"
#include "FtdiPort.h"
#include "ParallelRun.h"
#include "SimulatedChips.h"
#include "Tools.h"
#include "VersionText.h"

namespace pinwright {

namespace {

// In microseconds. The check of calibrate's --pulse spells out the same limit, so the two have to
// change together.
constexpr int kMaxSckPulse = 100000;

// Whole numbers as typed: digits only, so a blank, a sign or an octal or hex prefix is refused.
bool ParseCountOption(const std::optional<std::string>& text, const char* option, std::optional<int>& out,
                      int min = 0, int max = INT32_MAX) {
  // An option that was not typed is no error and leaves out untouched, so whoever reads it can
  // still tell "not given" from 0.
  if (!text) return true;
  const std::optional<int32_t> v = ParseCount(*text);
  // Both ends are allowed: with 1 to 5, "1" and "5" pass while "0" and "6" are refused.
  if (!v || *v < min || *v > max) {
    PrintDiagnostic(std::string(option) + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                    ", not \"" + *text + "\"");
    return false;
  }
  out = *v;
  return true;
}

// Two options share each value, such as --fuses and fuses --write. The early return on empty text
// keeps the second call from clearing what the first one stored. The option's name is kept beside
// the value, so later messages can say where it came from.
bool ParseBitsOption(const std::string& text, const char* what, std::optional<uint16_t>& out, std::string& option) {
  if (text.empty()) return true;
  out = ParseBits(text);
  option = what;
  if (!out) PrintDiagnostic(std::string(what) + ": not a number: \"" + text + "\"");
  return out.has_value();
}

// Two names of one system port ("COM3" and "com3", "ttyUSB0" and "/dev/ttyUSB0"): the second
// target would only find the port taken by the first.
bool SameSystemPort(const std::string& a, const std::string& b) {
  // Simulated and FTDI names are no system devices and are left to the other comparisons in
  // CheckProductionOptions.
  for (const std::string* name : {&a, &b})
    if (IsSimulatedSerialPortName(*name) || IsFtdiPortName(*name)) return false;
  // Two names match when their device paths are equal without regard to case. An empty path
  // matches nothing, and the sizes are compared first because std::equal reads as many characters
  // from pb as pa has.
  const std::string pa = PortDevicePath(a);
  const std::string pb = PortDevicePath(b);
  return !pa.empty() && pa.size() == pb.size() &&
         std::equal(pa.begin(), pa.end(), pb.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// Several ports, the serial numbers and the log: what belongs together.
bool CheckProductionOptions(TCliOptions& o) {
  // Prints the reason and returns false, so a check can refuse and leave in one statement.
  auto refuse = [](const std::string& text) {
    PrintDiagnostic(text);
    return false;
  };
  if (o.Ports.size() > 1) {
    if (!RunsOnSeveralPorts(o.Command)) return refuse("this command takes one --port");
    if (o.Ports.size() > kMostPorts) return refuse("at most " + std::to_string(kMostPorts) + " ports at once");
    // Compares each port with the ones before it, so each pair is looked at once and the message
    // names the earlier port first.
    for (size_t i = 0; i < o.Ports.size(); ++i)
      for (size_t k = 0; k < i; ++k) {
        // The test for 0 or more keeps two ports without a chip number from being taken for the
        // same simulated chip.
        const int chip = SimulatedChipNumber(o.Ports[i]);
        if (o.Ports[i] == o.Ports[k] || (chip >= 0 && chip == SimulatedChipNumber(o.Ports[k])) ||
            SameSystemPort(o.Ports[i], o.Ports[k]))
          return refuse(o.Ports[k] + " and " + o.Ports[i] + " are the same target");
        // One file for two boards: the second read would replace the first's.
        if (o.Command == TCliCommand::Read && FileSafePortName(o.Ports[i]) == FileSafePortName(o.Ports[k]))
          return refuse(o.Ports[k] + " and " + o.Ports[i] + " give the same {port} in file names");
      }
    // Each target's read writes its own files, and {port} is what keeps their names apart. Write
    // and verify only read their files, so several targets can share one.
    if (o.Command == TCliCommand::Read)
      for (const std::string* file : {&o.Files.Flash, &o.Files.Eeprom, &o.Files.User})
        if (!file->empty() && file->find("{port}") == std::string::npos)
          return refuse("with several ports each output needs its own name: put {port} into " + *file);
    if (!o.Vcd.empty()) return refuse("--vcd records one port");
  }
  // The format has a default, so it counts as given only when its text differs from "le32".
  const bool serialPart = !o.SerialAt.empty() || !o.SerialFile.empty() || o.SerialOverwrite || o.SerialFormatText != "le32";
  if (!o.SerialText) {
    if (serialPart) return refuse("--serial-at, --serial-format, --serial-file and --serial-overwrite need --serial");
  } else {
    if (o.Command != TCliCommand::Program && o.Command != TCliCommand::Write)
      return refuse("--serial goes with program or write");
    // A serial number is only worth counting as used when the chip was seen to hold it, so the
    // verify cannot be left out.
    if (o.NoVerify) return refuse("--serial needs the verify: leave out --no-verify");
    if (o.SerialAt.empty()) return refuse("--serial needs --serial-at");
    std::string error;
    const std::optional<TSerialFormat> format = ParseSerialFormat(o.SerialFormatText, error);
    // The place is parsed only after a good format, so the single test of place covers both, and
    // error holds the text of whichever failed.
    const std::optional<TSerialPlace> place = format ? ParseSerialPlace(o.SerialAt, error) : std::nullopt;
    if (!place) return refuse(error);
    o.SerialFormat = *format;
    o.SerialPlace = *place;
    // strtoull alone would accept leading blanks and a sign, and would turn "-1" into a huge
    // number, so only digits get through to it.
    const bool digits = !o.SerialText->empty() && o.SerialText->find_first_not_of("0123456789") == std::string::npos;
    // The largest 64-bit number, 18446744073709551615, has 20 digits, so longer text is refused at
    // once. Twenty digits can still be too many: 99999999999999999999 sets errno to ERANGE. That
    // is why errno is cleared before the call and tested after it.
    if (digits && o.SerialText->size() <= 20) {
      errno = 0;
      const unsigned long long v = std::strtoull(o.SerialText->c_str(), nullptr, 10);
      if (errno == 0 && v <= LargestSerial(o.SerialFormat)) o.SerialStart = v;
    }
    // SerialStart is still empty after any of the failures above, so wrong characters, too many
    // digits and a number too large for the format share this one message.
    if (!o.SerialStart)
      return refuse("--serial takes a whole number from 0 to " + std::to_string(LargestSerial(o.SerialFormat)) +
                    " for " + o.SerialFormatText + ", not \"" + *o.SerialText + "\"");
  }
  // Checked even when no --log was given, so a misspelt format is refused in either case.
  if (o.LogFormatText == "json") o.LogFormat = TLogFormat::Json;
  else if (o.LogFormatText != "csv") return refuse("--log-format takes csv or json, not \"" + o.LogFormatText + "\"");
  else o.LogFormat = TLogFormat::Csv;
  return true;
}

// Program is not listed because the parser already requires its --flash.
bool NeedsMemoryFile(TCliCommand c) {
  return c == TCliCommand::Read || c == TCliCommand::Write || c == TCliCommand::Verify;
}

// Edits from one word to the other (insert, delete, change a letter).
size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the usual table is enough: row[j] is the distance from the letters of a handled so
  // far to the first j letters of b. It starts as 0, 1, 2 and so on, the insertions needed to
  // build b from nothing.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the value up and to the left of the current cell, which the row has already
    // overwritten by the time it is needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      // The cheapest of deleting a letter of a, inserting one of b, or changing one, which costs
      // nothing when the letters are equal. "rest" to "reset" comes out as 1, the inserted e.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// "unknown command "signatur"; did you mean "signature"?" when a command is near enough.
std::string UnknownCommandText(const std::string& word, const CLI::App& app) {
  std::string text = "unknown command \"" + word + "\"";
  std::string nearest;
  size_t best = std::string::npos;
  // The filter that accepts everything is needed: without one, CLI11 returns only the commands
  // found on the line, and here there are none.
  for (const CLI::App* cmd : app.get_subcommands([](const CLI::App*) { return true; })) {
    const size_t d = EditDistance(word, cmd->get_name());
    // Strictly smaller, so of two equally near commands the one registered first is suggested.
    if (d < best) best = d, nearest = cmd->get_name();
  }
  // Allows two edits, or a third of the command's length if that is more: "read" tolerates 2,
  // "calibrate" with its 9 letters 3. A word further off gets no suggestion.
  if (!nearest.empty() && best <= std::max<size_t>(2, nearest.size() / 3)) text += "; did you mean \"" + nearest + "\"?";
  return text;
}

// The char8_t string makes the path take the bytes as UTF-8. From a plain std::string, Windows
// would read them in the system's code page and miss names with other letters.
std::filesystem::path Utf8Path(const std::string& name) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// Whether two names given for outputs mean one file: the same file where both exist, else
// the same name once made absolute ("-", standard output, is one name).
bool SameOutput(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Also finds one file behind two different names, such as a link. When a file does not exist yet
  // the call fails without throwing, and the names are compared instead.
  if (std::filesystem::equivalent(Utf8Path(a), Utf8Path(b), ec)) return true;
  const auto full = [](const std::string& n) {
    std::error_code e;
    // "-" stays as it is, so it does not become a file called - in the current directory. For
    // other names the normal form folds detours: "out/../a.hex" and "a.hex" come out equal.
    const std::filesystem::path p = n == "-" ? Utf8Path(n) : std::filesystem::absolute(Utf8Path(n), e);
    return p.lexically_normal();
  };
  return full(a) == full(b);
}

// Every option given on the line with an empty value ("" from an unset variable): the
// option would otherwise count as not given, and a script would do less than it says.
std::string EmptyValueOption(const CLI::App& app) {
  // Flags expect no value, so the minimum above 0 leaves them out.
  for (const CLI::Option* opt : app.get_options())
    for (const std::string& value : opt->results())
      if (value.empty() && opt->get_expected_min() > 0) return opt->get_name();
  // Called without a filter, get_subcommands gives only the commands on the line. The name is put
  // together on the way back, as in "write --flash".
  for (const CLI::App* cmd : app.get_subcommands())
    if (std::string name = EmptyValueOption(*cmd); !name.empty()) return cmd->get_name() + " " + name;
  return {};
}

}  // namespace

// A command not listed here takes a single port, so a new one has to be added on purpose before it
// can run on several targets.
bool RunsOnSeveralPorts(TCliCommand c) {
  switch (c) {
    case TCliCommand::Program:
    case TCliCommand::Write:
    case TCliCommand::Verify:
    case TCliCommand::Read:
    case TCliCommand::Signature:
    case TCliCommand::Erase:
    case TCliCommand::Fuses:
    case TCliCommand::LockBits: return true;
    default: return false;
  }
}

// These words have to stay the same as the names registered in ParseCliOptions. The switch has no
// default, so a compiler that warns about switches can point out a command left out; the last
// return covers values outside the enum.
const char* CliCommandName(TCliCommand command) {
  switch (command) {
    case TCliCommand::Ports: return "ports";
    case TCliCommand::Signature: return "signature";
    case TCliCommand::Reset: return "reset";
    case TCliCommand::Erase: return "erase";
    case TCliCommand::Read: return "read";
    case TCliCommand::Write: return "write";
    case TCliCommand::Verify: return "verify";
    case TCliCommand::Program: return "program";
    case TCliCommand::Fuses: return "fuses";
    case TCliCommand::LockBits: return "lockbits";
    case TCliCommand::Calibrate: return "calibrate";
    case TCliCommand::Detect: return "detect";
    case TCliCommand::Lines: return "lines";
    case TCliCommand::None: return "";
  }
  return "";
}

// An empty return means go on with CheckCliOptions; a number is the exit code to end with, which
// is kDone after --help or --version. The options are bound to the fields of o, so the parser
// writes straight into it.
std::optional<int> ParseCliOptions(const std::vector<std::string>& arguments, TCliOptions& o) {
  CLI::App app{"Programs microcontrollers in-system through the control lines of a serial port.", "pinwright-cli"};
  app.set_version_flag("--version", VersionText("pinwright-cli"));
  // No command is a usage error, unless --decode reads a recording alone.
  const bool decodeAlone = std::find(arguments.begin(), arguments.end(), "--decode") != arguments.end();
  // At most one command either way; --decode only lowers the minimum to 0. The arguments are
  // searched by hand because the parser needs this rule before it starts.
  app.require_subcommand(decodeAlone ? 0 : 1, 1);

  TWiringOptions& wiring = o.Wiring;
  auto* portOpt = app.add_option("--port", o.Ports, std::string("serial port: ") + SystemPortNames() +
                                                        ", ftdi:SERIAL or ftdi:INDEX, SIM or ftdi:SIM, SIM:1 to SIM:16; "
                                                        "given again, one more target programmed at the same time");
  auto* portsOpt = app.add_option("--ports", o.PortLists, "comma-separated ports, each a target programmed at the same time");
  app.add_option("--reset", wiring.Reset, "line carrying RESET: RTS, DTR or TXD");
  app.add_option("--sck", wiring.SCK, "line carrying SCK: RTS, DTR or TXD");
  app.add_option("--mosi", wiring.MOSI, "line carrying MOSI: RTS, DTR or TXD");
  app.add_option("--miso", wiring.MISO, "line carrying MISO: CTS, DSR, RI or RLSD");
  auto* invertOpt = app.add_option("--invert", o.Invert, "comma-separated signals to invert (reset,sck,mosi,miso), or none; the others are not");
  app.add_option("--preset", o.PresetText, "apply preset N (1-5) of Interfaces.Ini");
  app.add_option("--sck-pulse", o.SckPulseText, "wanted SCK half-period in microseconds");
  app.add_option("--sck-pulse-diff", o.SckPulseDiffText, "extra delay after each SCK edge in microseconds");
  app.add_option("--reset-time", o.ResetTimeText, "RESET pulse length in milliseconds");
  app.add_flag("--no-clever-write", wiring.NoCleverWrite, "write blank pages too");
  app.add_flag("--no-fold", wiring.NoFold, "change one line per port call (never SCK and MOSI together)");
  app.add_flag("--yes", o.Yes, "accept the warning that a file is bigger than the memory");
  app.add_option("--vcd", o.Vcd, "record the signals into a Value Change Dump file");
  app.add_flag("--quiet", o.Quiet, "print only results and errors");
  app.add_option("--format", o.Format, "hex or bin: the form of a memory file named - (standard input or output)");
  // The directory has to exist already while parsing. The validator's own description is emptied
  // so that the help shows just DIR.
  app.add_option("--config-dir", o.ConfigDir, "look for Interfaces.Ini and Fuses.Ini in DIR first")
      ->type_name("DIR")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
  app.add_option("--serial", o.SerialText, "serial number of the first chip programmed (program, write)");
  app.add_option("--serial-at", o.SerialAt, "where the serial number goes: flash:ADDRESS, eeprom:ADDRESS or user:ADDRESS");
  app.add_option("--serial-format", o.SerialFormatText, "how it is written: le32 (default), be32, ascii<width> or bcd");
  app.add_option("--serial-file", o.SerialFile, "counter file holding the next serial number, shared by every station");
  app.add_flag("--serial-overwrite", o.SerialOverwrite, "let the serial number replace image bytes that are not blank");
  app.add_option("--log", o.Log, "append a record of every target and run to this file");
  app.add_option("--log-format", o.LogFormatText, "csv (default) or json");
  app.add_flag("--decode", o.Decode, "print the frames and bytes of the --vcd recording (after the command, or alone)");
  // A script may set a default and override it later on the same line: the last one wins.
  // Every --port, though, is one more target.
  for (CLI::Option* opt : app.get_options())
    if (opt->get_name() != "--help" && opt->get_name() != "--version") opt->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // One value for each --port, so in "--port COM3 write" the word write stays the command and is
  // not taken for a second port. This has to come after the loop above, which would otherwise set
  // these two back to the last one given.
  for (CLI::Option* opt : {portOpt, portsOpt})
    opt->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  // Counted, so not under the last-one-wins rule above: -vv is -v twice.
  app.add_flag("-v,--verbose", o.Verbose, "each step on the bus on standard error; twice (-vv) every frame in hex too");
  app.add_flag("--json", o.Json, "the result as one JSON object on standard output (the texts go to standard error)");

  // required applies to --flash alone; --eeprom and --user stay optional even for program.
  auto addFiles = [&](CLI::App* cmd, bool required) {
    auto* f = cmd->add_option("--flash", o.Files.Flash, "program memory file (.bin raw, else Intel HEX)");
    cmd->add_option("--eeprom", o.Files.Eeprom, "data memory file");
    cmd->add_option("--user", o.Files.User, "user signature file");
    if (required) f->required();
  };

  // Ties each command's enum value to its parser. The lambda below uses the table to add options
  // to a command, and the end of this function uses it to find the command that was typed. The
  // parsers belong to app, so the pointers are good as long as app is.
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
      {TCliCommand::Detect, app.add_subcommand("detect", "find the wiring: send only the reset pulse, the programming enable and signature reads over every wiring a cable can have")},
      {TCliCommand::Lines, app.add_subcommand("lines", "print the input lines CTS, DSR, RI and DCD, after setting outputs with --set")},
  };
  auto command = [&](TCliCommand c) {
    for (const auto& [k, cmd] : commands)
      if (k == c) return cmd;
    // The calls below use the result without a test, so each command they ask for needs its entry
    // in the table.
    return static_cast<CLI::App*>(nullptr);
  };
  for (TCliCommand c : {TCliCommand::Read, TCliCommand::Write, TCliCommand::Verify}) addFiles(command(c), false);
  command(TCliCommand::Write)->add_flag("--no-verify", o.NoVerify, "do not compare the memories with the files after writing");
  addFiles(command(TCliCommand::Program), true);
  // Kept as text, since the bits may be written in several number forms; CheckCliOptions converts
  // them with ParseBits.
  command(TCliCommand::Program)->add_option("--fuses", o.FuseBits, "fuse bits to write (0x.., 0b.. or decimal)");
  command(TCliCommand::Program)->add_option("--lockbits", o.LockBits, "lock bits to write");
  command(TCliCommand::Fuses)->add_option("--write", o.WriteFuses, "fuse bits to write first");
  command(TCliCommand::LockBits)->add_option("--write", o.WriteLocks, "lock bits to write first");
  command(TCliCommand::Calibrate)->add_option("--pulse", o.PulseText, "wanted SCK half-period in microseconds, 1 to 100000")->required();
  command(TCliCommand::Detect)->add_flag("--all", o.DetectAll, "try every wiring instead of stopping at the first that answers");
  command(TCliCommand::Detect)->add_flag("--save", o.DetectSave, "store the wiring found (and the port) as the window's settings");
  command(TCliCommand::Detect)->add_option("--preset-out", o.PresetOut, "write the wiring found as preset N (1-5) of the user's Interfaces.Ini");
  command(TCliCommand::Lines)->add_option("--set", o.LinesSet, "outputs to set first, e.g. rts=1,dtr=0,txd=1");

  // Errors after the program's name, as every other; a word that is no command is named.
  app.failure_message([](const CLI::App* a, const CLI::Error& e) {
    return std::string(kCliProgramName) + ": " + CLI::FailureMessage::simple(a, e);
  });
  // Lets the parser collect words it does not know instead of failing on them, so that the code
  // below can look at them and name the nearest command.
  app.allow_extras();
  try {
    // Last first, as the parser takes them.
    std::vector<std::string> args(arguments.rbegin(), arguments.rend());
    app.parse(args);
    // Leftover words are an error after all. Throwing the parser's own exception sends them
    // through the same handler as its other errors.
    if (!app.remaining().empty()) throw CLI::ExtrasError(app.remaining());
  } catch (const CLI::ParseError& e) {
    // With no command recognised, a first leftover such as "signatur" is treated as a misspelt
    // command. One that begins with a dash is an unknown option and gets the parser's own message.
    const std::vector<std::string> extras = app.remaining();
    if (app.get_subcommands().empty() && !extras.empty() && !extras.front().empty() && extras.front()[0] != '-') {
      PrintDiagnostic(UnknownCommandText(extras.front(), app));
      return kUsage;
    }
    // --help and --version arrive here as exceptions too; exit prints their text and returns 0.
    // The parser's various error numbers all become kUsage.
    return app.exit(e) == 0 ? kDone : kUsage;
  }
  // An empty --port is left to CheckCliOptions, which tests the names from --port and --ports
  // together.
  if (const std::string option = EmptyValueOption(app); !option.empty() && option != "--port") {
    PrintDiagnostic(option + " needs a value");
    return kUsage;
  }
  // At most one command can have been parsed. With --decode alone none matches, and o.Command
  // keeps the value it came with.
  for (const auto& [k, cmd] : commands)
    if (cmd->parsed()) o.Command = k;
  // Counted on the line itself, so an option that was typed can be told from a field that merely
  // holds its default.
  o.PortGiven = portOpt->count() > 0 || portsOpt->count() > 0;
  o.InvertGiven = invertOpt->count() > 0;
  return std::nullopt;
}

// Call it once for each parsed command line: it appends the names from --ports to o.Ports, and a
// second call would add them again and find them to be the same target.
bool CheckCliOptions(TCliOptions& o) {
  // The chain stops at the first text that is no number, so only one message is printed.
  if (!ParseBitsOption(o.FuseBits, "--fuses", o.FuseValue, o.FuseOption) ||
      !ParseBitsOption(o.LockBits, "--lockbits", o.LockValue, o.LockOption) ||
      !ParseBitsOption(o.WriteFuses, "fuses --write", o.FuseValue, o.FuseOption) ||
      !ParseBitsOption(o.WriteLocks, "lockbits --write", o.LockValue, o.LockOption))
    return false;
  // The longest SCK half-period the bus keeps: 100 ms.
  if (!ParseCountOption(o.SckPulseText, "--sck-pulse", o.Wiring.SCKPulse, 0, kMaxSckPulse) ||
      !ParseCountOption(o.PresetText, "--preset", o.Preset, 1, 5) ||
      !ParseCountOption(o.SckPulseDiffText, "--sck-pulse-diff", o.Wiring.SCKPulseDiff) ||
      !ParseCountOption(o.ResetTimeText, "--reset-time", o.Wiring.ResetTime))
    return false;
  // Only calibrate has --pulse; for the other commands the text is empty and would be refused
  // here.
  if (o.Command == TCliCommand::Calibrate) {
    const std::optional<int32_t> v = ParseCount(o.PulseText);
    if (!v || *v < 1 || *v > 100000) {
      PrintDiagnostic("--pulse takes a whole number from 1 to 100000, not \"" + o.PulseText + "\"");
      return false;
    }
    o.Pulse = *v;
  }
  // Splits at each comma and keeps empty pieces: "COM3,COM4" gives two names, while "COM3," gives
  // "COM3" and an empty one, which the next loop refuses.
  for (const std::string& list : o.PortLists) {
    size_t from = 0;
    for (;;) {
      const size_t comma = list.find(',', from);
      o.Ports.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  // An empty name would quietly mean the stored port.
  for (const std::string& port : o.Ports)
    if (port.empty()) {
      PrintDiagnostic("--port needs a port name");
      return false;
    }
  // Only a single port goes into the wiring; with several, the names stay in o.Ports.
  if (o.Ports.size() == 1) o.Wiring.Port = o.Ports.front();
  // Has to follow the splitting, because it compares all the ports in pairs.
  if (!CheckProductionOptions(o)) return false;
  if (NeedsMemoryFile(o.Command) && !o.Files.Any()) {
    PrintDiagnostic("name at least one of --flash, --eeprom, --user");
    return false;
  }
  // "-" has no extension to tell its form.
  if (o.Format && *o.Format != "hex" && *o.Format != "bin") {
    PrintDiagnostic("--format takes hex or bin, not \"" + *o.Format + "\"");
    return false;
  }
  // The first option that reads standard input. The stream can be read only once, so a second "-"
  // is refused.
  const char* stdinOption = nullptr;
  for (const auto& [option, file] : {std::pair{"--flash", &o.Files.Flash}, {"--eeprom", &o.Files.Eeprom}, {"--user", &o.Files.User}}) {
    if (*file != "-") continue;
    if (!o.Format) {
      PrintDiagnostic(std::string(option) + " -: name the form with --format hex or --format bin");
      return false;
    }
    // For read, "-" means standard output. Two of those are caught below, where SameOutput treats
    // "-" as one name.
    if (o.Command == TCliCommand::Read) continue;
    if (stdinOption) {
      PrintDiagnostic(std::string(stdinOption) + " and " + option + " cannot both read standard input");
      return false;
    }
    stdinOption = option;
  }
  // One file for two outputs would keep only the one written last.
  std::vector<std::pair<const char*, const std::string*>> outputs;
  // The recording is an output of any command, but the memory files are outputs only for read;
  // write, verify and program take them as input.
  if (!o.Vcd.empty()) outputs.push_back({"--vcd", &o.Vcd});
  if (o.Command == TCliCommand::Read)
    for (const auto& [option, file] : {std::pair{"--flash", &o.Files.Flash}, {"--eeprom", &o.Files.Eeprom}, {"--user", &o.Files.User}})
      if (!file->empty()) outputs.push_back({option, file});
  // Each pair is compared once, and the message names the two options in the order they were
  // collected.
  for (size_t i = 0; i < outputs.size(); ++i)
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (SameOutput(*outputs[i].second, *outputs[j].second)) {
        PrintDiagnostic(std::string(outputs[i].first) + " and " + outputs[j].first + " name one file: " + *outputs[j].second);
        return false;
      }
  if (o.Decode && o.Vcd.empty()) {
    PrintDiagnostic("--decode needs --vcd FILE");
    return false;
  }
  if (o.PresetOut && (*o.PresetOut < 1 || *o.PresetOut > 5)) {
    PrintDiagnostic("--preset-out takes a number from 1 to 5");
    return false;
  }
  // Parses the whole list before any port is opened, so a mistake in a later item is found before
  // the first line is set.
  if (o.LinesSet) {
    std::string why;
    if (!ParseOutputSettings(*o.LinesSet, o.Outputs, why)) {
      PrintDiagnostic(why);
      return false;
    }
  }
  // Copied only when the option was typed, so "--invert none" is told apart from no --invert at
  // all, which leaves the wiring's own setting alone.
  if (o.InvertGiven) o.Wiring.Invert = o.Invert;
  return true;
}

}  // namespace pinwright
