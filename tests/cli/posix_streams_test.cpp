// Where pinwright-cli's texts and files go, as a script sees them: results on standard
// output, errors on standard error after the program's name, "-" for standard input and
// output, and a standard output that takes nothing (a full device, a closed pipe).
#include <poll.h>
#include <sys/ioctl.h>

#include "CliFixture.h"

namespace {

class CliStreams : public CliTest {
 protected:
  // The chip holds fw.bin.
  void ProgramChip() { ASSERT_EQ(Run({"program", "--flash", P("fw.bin")}).rc, 0); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(CliStreams, QuietLeavesOutProgressButNeverAnErrorOrADifference) {
  ProgramChip();
  std::string changed = Flash;
  changed[0x40] = static_cast<char>(~changed[0x40]);
  WriteAll(Dir / "changed.bin", changed);
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string out, err;  // exactly
  };
  const std::vector<Case> cases = {
      {{"--quiet", "--miso", "DSR", "signature"}, 3, "", "pinwright-cli: Error going into programming mode\n"},
      {{"--quiet", "--invert", "reset", "erase"}, 3, "", "pinwright-cli: Error going into programming mode\n"},
      {{"--quiet", "verify", "--flash", P("changed.bin")}, 1,
       "Verify Error at adress 0040: " + std::string(1, '\0'), ""},  // checked below by prefix
      {{"--quiet", "verify", "--flash", P("fw.bin")}, 0, "", ""},
      {{"--quiet", "signature"}, 0, "AT89S5253  Signature : 1E73\n", ""},
      {{"--quiet", "reset"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    const std::string line = c.args[1] + " " + c.args.back();
    EXPECT_EQ(r.rc, c.rc) << line << "\n" << r.out << r.err;
    if (c.rc == 1) {
      EXPECT_EQ(r.out.rfind("Verify Error at adress 0040:", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("1 verify errors !"), std::string::npos) << r.out;
      EXPECT_EQ(Count(r.out, "\n"), 2u) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out) << line;
    }
    EXPECT_EQ(r.err, c.err) << line;
  }
}

TEST_F(CliStreams, ErrorsGoToStandardErrorAndResultsToStandardOutput) {
  ProgramChip();
  Result r = Run({"--invert", "reset", "erase"});
  EXPECT_EQ(r.rc, 3);
  // A refused erase says so once.
  EXPECT_EQ(Count(r.err, "Error going into programming mode"), 1u) << r.err;
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  r = Run({"write", "--flash", P("missing.hex")});
  EXPECT_EQ(r.rc, 4);
  EXPECT_EQ(r.err.rfind("pinwright-cli: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  r = Run({"fuses"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("Fuses : "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  r = Run({"ports"});
  EXPECT_NE(r.out.find("SIM"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

TEST_F(CliStreams, DashIsStandardInputAndOutput) {
  ProgramChip();
  // Read to standard output, in both forms: the file alone there, the lines on standard error.
  for (const char* format : {"bin", "hex"}) {
    SCOPED_TRACE(format);
    Result r = Run({"--format", format, "read", "--flash", "-"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("192 pages ok"), std::string::npos) << r.err;
    const std::string file = std::string("back.") + format;
    WriteAll(Dir / file, r.out);
    if (std::string(format) == "bin") EXPECT_EQ(r.out, Flash);
    else EXPECT_EQ(r.out.rfind(":", 0), 0u);
    EXPECT_EQ(Run({"verify", "--flash", P(file.c_str())}).rc, 0);
    // And back in from standard input.
    Input = Dir / file;
    r = Run({"--format", format, "verify", "--flash", "-"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    Input.clear();
  }
  Input = Dir / "ee.bin";
  Result r = Run({"--format", "bin", "write", "--eeprom", "-"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  Input.clear();
  EXPECT_EQ(Run({"verify", "--eeprom", P("ee.bin")}).rc, 0);
  // /dev/stdout names the same: a pipe or a file behind it is written in place.
  r = Run({"read", "--user", "/dev/stdout"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_FALSE(fs::exists(Dir / "-"));
  // Without a form, or twice from one input, "-" is a usage error; a file named "-" is never made.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"read", "--flash", "-"}, {"program", "--flash", "-"},
        {"--format", "text", "read", "--flash", "-"},
        {"--format", "bin", "write", "--flash", "-", "--eeprom", "-"},
        {"--format", "bin", "read", "--flash", "-", "--user", "-"}}) {
    r = Run(args);
    EXPECT_EQ(r.rc, 2) << args.back() << r.err;
    EXPECT_EQ(r.err.rfind("pinwright-cli: ", 0), 0u) << r.err;
  }
  EXPECT_FALSE(fs::exists(Dir / "-"));
  // An empty standard input is no image: nothing is sent.
  Input = "/dev/null";
  r = Run({"--format", "hex", "program", "--flash", "-"});
  EXPECT_EQ(r.rc, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("standard input: the file holds no data"), std::string::npos) << r.err;
  Input.clear();
  EXPECT_EQ(Run({"verify", "--flash", P("fw.bin")}).rc, 0);
}

TEST_F(CliStreams, AStandardOutputThatTakesNothingIsAFileProblem) {
  ProgramChip();
  // A full device: the results, a file read to "-", the lines of a long command.
  Output = "/dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"signature"}, {"--format", "bin", "read", "--flash", "-"}, {"write", "--flash", P("fw.bin")}}) {
    const Result r = Run(args);
    EXPECT_EQ(r.rc, 4) << args.back() << "\n" << r.err;
    EXPECT_NE(r.err.find("pinwright-cli: cannot write standard output: no space left on device"), std::string::npos)
        << r.err;
  }
  // A pipe whose reader has gone after the first line: no SIGPIPE death, the target reset,
  // the recording kept.
  Output = Dir / "out.fifo";
  ASSERT_EQ(::mkfifo(Output.c_str(), 0600), 0);
  // Opened first, without waiting, so that the child's open of the other end goes through.
  const int fd = ::open(Output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Child pid = Start({"--port", "SIM", "--vcd", P("run.vcd"), "program", "--flash", P("fw.bin"), "--eeprom", P("ee.bin"),
                     "--user", P("user.bin")});
  for (char c = 0; c != '\n';) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 10000);
    if (::read(fd, &c, 1) == 0) break;
  }
  ::close(fd);
  const Result r = Finish(pid);
  EXPECT_FALSE(r.signalled);
  EXPECT_EQ(r.rc, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("pinwright-cli: cannot write standard output: broken pipe"), std::string::npos) << r.err;
  EXPECT_NE(ReadAll(Dir / "run.vcd").find("$enddefinitions"), std::string::npos);
  Output.clear();
  EXPECT_EQ(Run({"signature"}).rc, 0);  // not left in programming mode
}

TEST_F(CliStreams, OutputsAreCheckedBeforeTheChipIsRead) {
  ProgramChip();
  fs::create_directory(Dir / "folder.bin");
  WriteAll(Dir / "kept.bin", "old");
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"read", "--flash", P("no-such-dir/out.bin")}, "cannot write " + P("no-such-dir/out.bin") + ": "},
      {{"read", "--eeprom", P("folder.bin")}, "cannot write " + P("folder.bin") + ": is a folder"},
      {{"read", "--eeprom", P("ok.bin"), "--user", P("folder.bin")}, "cannot write " + P("folder.bin") + ": is a folder"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.rc, 4) << r.err;
    EXPECT_NE(r.err.find("pinwright-cli: " + c.text), std::string::npos) << r.err;
    // Not a page was read.
    EXPECT_EQ(r.out.find("pages ok"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(Dir / "ok.bin"));
  }
  EXPECT_EQ(ReadAll(Dir / "kept.bin"), "old");
}

TEST_F(CliStreams, ARecordingNobodyReadsEndsAtTheFirstInterrupt) {
  const fs::path fifo = Dir / "rec.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that opens the pipe and never reads: the recording fills it and waits.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Child pid = Start({"--port", "SIM", "--vcd", fifo.string(), "program", "--flash", P("fw.bin")});
  // Until the pipe is full: the program waits on it.
  for (int i = 0; i < 500; ++i) {
    int queued = 0;
    if (::ioctl(reader, FIONREAD, &queued) == 0 && queued >= 65536) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGINT);
  const auto asked = std::chrono::steady_clock::now();
  const Result r = Finish(pid);
  const auto took = std::chrono::steady_clock::now() - asked;
  ::close(reader);
  EXPECT_EQ(r.rc, 130) << r.err;
  EXPECT_EQ(r.err.find("interrupted again"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pinwright-cli: interrupted"), std::string::npos) << r.err;
  // Not a bound on speed: a wedged program would never end, and ctest's time-out would say so.
  EXPECT_LT(took, std::chrono::seconds(60));
}

TEST_F(CliStreams, APresetComesOnlyFromTheDocumentedPlaces) {
  // A copy of the program in a folder of its own, with no Interfaces.Ini beside it or in the
  // user's folder, run where the current folder holds one.
  fs::create_directories(Dir / "bin");
  fs::copy_file(fs::path(PINWRIGHT_BIN_DIR) / "pinwright-cli", Dir / "bin" / "pinwright-cli");
  fs::copy_file(fs::path(PINWRIGHT_BIN_DIR) / "Interfaces.Ini", Dir / "Interfaces.Ini");
  Program = Dir / "bin" / "pinwright-cli";
  WorkingFolder = Dir;
  const Result r = Run({"--preset", "1", "signature"});
  EXPECT_EQ(r.rc, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("pinwright-cli: --preset: no Interfaces.Ini in "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find((Dir / "Interfaces.Ini").string() + ","), std::string::npos) << r.err;
}

}  // namespace
