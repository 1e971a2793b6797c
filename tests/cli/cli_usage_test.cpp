// Command lines that would do less than they say, or nothing that can work: each is a
// usage error (exit 2) named on standard error, before the target is touched.
#include "CliFixture.h"

namespace {

class CliUsage : public CliTest {};

TEST_F(CliUsage, WhatCannotWorkIsRefusedBeforeTheTarget) {
  // The chip holds an image: a refused command must leave it as it was.
  ASSERT_EQ(Run({"program", "--flash", P("fw.bin")}).rc, 0);
  const std::string chip = ReadAll(Dir / "chip.bin");
  struct Case {
    std::vector<std::string> args;
    std::string text;  // on standard error, after the program's name
  };
  const std::vector<Case> cases = {
      // An unset variable in a script leaves an empty value: never the same as no option.
      {{"fuses", "--write", ""}, "fuses --write needs a value"},
      {{"lockbits", "--write", ""}, "lockbits --write needs a value"},
      {{"program", "--flash", P("fw.bin"), "--fuses", ""}, "program --fuses needs a value"},
      {{"program", "--flash", P("fw.bin"), "--lockbits", ""}, "program --lockbits needs a value"},
      {{"program", "--flash", ""}, "program --flash needs a value"},
      {{"read", "--flash", P("out.bin"), "--eeprom", ""}, "read --eeprom needs a value"},
      {{"--preset", "", "signature"}, "--preset needs a value"},
      {{"--vcd", "", "signature"}, "--vcd needs a value"},
      {{"--reset", "", "signature"}, "--reset needs a value"},
      {{"--miso", "", "signature"}, "--miso needs a value"},
      {{"--invert", "", "signature"}, "--invert needs a value"},
      {{"--sck-pulse", "", "signature"}, "--sck-pulse needs a value"},
      {{"--port", "", "signature"}, "--port needs a port name"},
      // Wiring no target answers.
      {{"--reset", "RTS", "--sck", "RTS", "signature"}, "RESET and SCK are both on RTS"},
      {{"--reset", "DTR", "--sck", "TXD", "--mosi", "dtr", "erase"}, "RESET and MOSI are both on DTR"},
      {{"--invert", "sck,", "signature"}, "--invert has an empty item in \"sck,\""},
      {{"--invert", ",", "signature"}, "--invert has an empty item in \",\""},
      {{"--invert", "sck,,mosi", "signature"}, "--invert has an empty item"},
      {{"--invert", "sck,SCK", "signature"}, "--invert names sck twice"},
      {{"--preset", " 1", "signature"}, "--preset takes a whole number from 1 to 5, not \" 1\""},
      {{"--preset", "0x1", "signature"}, "--preset takes a whole number from 1 to 5, not \"0x1\""},
      {{"--preset", "0", "signature"}, "--preset takes a whole number from 1 to 5"},
      {{"--sck-pulse", "100001", "signature"}, "--sck-pulse takes a whole number from 0 to 100000, not \"100001\""},
      // One file for two outputs would keep only the last memory.
      {{"read", "--flash", P("same.bin"), "--eeprom", P("same.bin")}, "--flash and --eeprom name one file"},
      {{"read", "--eeprom", P("same.bin"), "--user", (Dir / "." / "same.bin").string()}, "--eeprom and --user name one file"},
      {{"--vcd", P("same.bin"), "read", "--user", P("same.bin")}, "--vcd and --user name one file"},
      // A mistyped command is named, with the nearest one.
      {{"signatur"}, "unknown command \"signatur\"; did you mean \"signature\"?"},
      {{"lockbit"}, "unknown command \"lockbit\"; did you mean \"lockbits\"?"},
      {{"progam", "--flash", P("fw.bin")}, "unknown command \"progam\"; did you mean \"program\"?"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"signature", "extra"}, "The following argument was not expected: extra"},
      {{"--bogus", "signature"}, "The following argument was not expected: --bogus"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    std::string line = c.args.empty() ? "" : c.args.front();
    for (size_t i = 1; i < c.args.size(); ++i) line += " " + c.args[i];
    EXPECT_EQ(r.rc, 2) << line << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("pinwright-cli: " + c.text), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_FALSE(fs::exists(Dir / "same.bin")) << line;
  }
  EXPECT_EQ(ReadAll(Dir / "chip.bin"), chip);
  // Nothing to suggest for a word far from every command.
  EXPECT_EQ(Run({"frobnicate"}).err.find("did you mean"), std::string::npos);
}

// A failed build or a download cut short would erase the chip and report success: every
// such image is a file problem, and not a byte goes to the target.
TEST_F(CliUsage, ImagesThatWouldWipeAChipAreRefused) {
  ASSERT_EQ(Run({"program", "--flash", P("fw.bin")}).rc, 0);
  ASSERT_EQ(Run({"read", "--flash", P("fw.hex")}).rc, 0);
  const std::string hex = ReadAll(Dir / "fw.hex");
  const size_t cut = hex.find('\n', hex.size() / 2) + 1;  // cleanly between two lines
  WriteAll(Dir / "empty.hex", "");
  WriteAll(Dir / "empty.bin", "");
  WriteAll(Dir / "cut.hex", hex.substr(0, cut));
  WriteAll(Dir / "end-only.hex", ":00000001FF\r\n");
  WriteAll(Dir / "no-end.hex", hex.substr(0, hex.rfind(":00000001FF")));
  const std::string chip = ReadAll(Dir / "chip.bin");
  struct Case {
    const char* file;
    const char* text;
  };
  for (const Case& c : {Case{"empty.hex", "the file holds no data"}, Case{"empty.bin", "the file holds no data"},
                        Case{"end-only.hex", "the file holds no data"},
                        Case{"cut.hex", "no end-of-file record, the file may be cut off"},
                        Case{"no-end.hex", "no end-of-file record, the file may be cut off"}}) {
    for (const char* command : {"program", "write"}) {
      const Result r = Run({command, "--flash", P(c.file)});
      EXPECT_EQ(r.rc, 4) << command << " " << c.file << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find("pinwright-cli: " + P(c.file) + ": " + c.text), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("pages ok"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Programming and comparison are ok"), std::string::npos) << r.out;
    }
    // The EEPROM and the user signature are held to the same rule.
    EXPECT_EQ(Run({"write", "--eeprom", P(c.file)}).rc, 4) << c.file;
    EXPECT_EQ(Run({"program", "--flash", P("fw.bin"), "--user", P(c.file)}).rc, 4) << c.file;
  }
  EXPECT_EQ(ReadAll(Dir / "chip.bin"), chip);
}

// "-" on every system: a raw image in through standard input and out through standard
// output arrives byte for byte (no line-end translation on Windows).
TEST_F(CliUsage, DashCarriesRawImagesBothWays) {
  // The bytes a text stream would change: line ends, Ctrl-Z, a zero.
  std::string image = std::string("\n\r\n\x1A\0\r", 6) + User.substr(6);
  WriteAll(Dir / "tricky.bin", image);
  Input = Dir / "tricky.bin";
  Result r = Run({"--format", "bin", "write", "--user", "-"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  Input.clear();
  r = Run({"--format", "bin", "read", "--user", "-"});
  EXPECT_EQ(r.rc, 0) << r.err;
  // The file as written (the fixture's r.out has Windows line ends made plain).
  EXPECT_EQ(ReadAll(Dir / "stdout"), image);
  EXPECT_NE(r.err.find("User Sig readed"), std::string::npos) << r.err;
}

TEST_F(CliUsage, TheSpecialWordsStillWork) {
  // "none" inverts no signal: the default SIM adapter wiring inverts some, so the target
  // stays silent, a target error rather than a usage error.
  Result r = Run({"--invert", "none", "signature"});
  EXPECT_EQ(r.rc, 3) << r.out << r.err;
  r = Run({"--invert", "reset,sck,mosi,miso", "--invert", "sck,mosi,miso", "signature"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  r = Run({"--sck-pulse", "100000", "--sck-pulse", "0", "signature"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
}

}  // namespace
