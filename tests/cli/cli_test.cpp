// End-to-end runs of pinwright-cli against the simulated target, each with a chip
// file of its own.
#include "CliFixture.h"

namespace {

TEST_F(CliTest, ProgramThenReadBackInBothFormats) {
  Result r = Run({"program", "--flash", P("fw.bin"), "--eeprom", P("ee.bin"), "--user", P("user.bin"),
                  "--fuses", "0x0A", "--lockbits", "0b101"});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("192 pages ok"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("64 pages ok"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Programming ready in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Programming and comparison are ok"), std::string::npos) << r.out;

  r = Run({"read", "--flash", P("back.bin"), "--eeprom", P("back.hex"), "--user", P("user-back.bin")});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_EQ(ReadAll(Dir / "back.bin"), Flash);
  EXPECT_EQ(ReadAll(Dir / "user-back.bin"), User);
  // The HEX file goes through the reader once more: a write of it must verify.
  r = Run({"verify", "--eeprom", P("back.hex")});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  r = Run({"read", "--flash", P("back.hex")});
  ASSERT_EQ(r.rc, 0);
  r = Run({"verify", "--flash", P("back.hex"), "--eeprom", P("ee.bin"), "--user", P("user.bin")});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;

  r = Run({"--quiet", "fuses"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "Fuses : 0A\n");
  r = Run({"--quiet", "lockbits"});
  EXPECT_EQ(r.out, "LockBits : 05\n");
}

TEST_F(CliTest, VerifyAgainstChangedImageReportsEachDifference) {
  ASSERT_EQ(Run({"write", "--flash", P("fw.bin")}).rc, 0);
  std::string changed = Flash;
  changed[0x123] = static_cast<char>(~changed[0x123]);
  changed[0x2FFF] = static_cast<char>(changed[0x2FFF] ^ 0x01);
  WriteAll(Dir / "changed.bin", changed);
  Result r = Run({"verify", "--flash", P("changed.bin")});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("Verify Error at adress 0123:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Verify Error at adress 2FFF:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 verify errors !"), std::string::npos) << r.out;
}

TEST_F(CliTest, ExitCodes) {
  WriteAll(Dir / "broken.hex", ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\r\n");
  WriteAll(Dir / "big.bin", std::string(12289, '\x55'));
  fs::create_directory(Dir / "folder.hex");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((Dir / "pipe.hex").c_str(), 0600), 0);
  fs::create_symlink(Dir / "gone.hex", Dir / "dangling.hex");
  // A device that takes nothing (the numbers of /dev/full) on a node of the test's own.
  const bool full = ::mknod((Dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  if (!full) std::printf("[ SKIPPED  ] a recording to a full device: mknod: %s\n", std::strerror(errno));
#endif
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string text;  // expected in stdout or stderr
  };
  std::vector<Case> cases = {
      {{"signature"}, 0, "AT89S5253  Signature : 1E73"},
      {{"--version"}, 0, "pinwright-cli"},
      {{}, 2, "subcommand"},
      {{"--reset", "XYZ", "reset"}, 2, "--reset takes RTS, DTR or TXD"},
      {{"--invert", "clock", "reset"}, 2, "--invert takes"},
      {{"fuses", "--write", "0xZZ"}, 2, "not a number"},
      {{"read"}, 2, "name at least one"},
      {{"--preset", "7", "reset"}, 2, "1 to 5"},
      // The presets file beside the program has only "Pony"; the other buttons are disabled.
      {{"--preset", "2", "signature"}, 2, "preset Button2 is disabled"},
      {{"calibrate", "--pulse", "10"}, 0, "SCK pulse difference:"},
      {{"calibrate"}, 2, "--pulse"},
      {{"--port", "/etc/passwd", "signature"}, 3, "cannot open port /etc/passwd"},
      {{"--port", "ttyNOPE9", "signature"}, 3, "cannot open port ttyNOPE9"},
      // Every signal the wrong way round: the target never answers the enable frame.
      {{"--invert", "reset", "erase"}, 3, "Error going into programming mode"},
      {{"write", "--flash", P("missing.hex")}, 4, "no such file"},
      {{"write", "--flash", P("broken.hex")}, 4, "Fehlerhafte Prüfsumme"},
      {{"write", "--flash", P("big.bin")}, 4, "is bigger"},
      {{"--yes", "write", "--flash", P("big.bin")}, 0, "192 pages ok"},
      {{"read", "--flash", P("no-such-dir/out.hex")}, 4, "cannot write"},
      // Inputs and outputs that are not what they should be say what they are.
      {{"write", "--flash", P("folder.hex")}, 4, "folder.hex: is a folder"},
      {{"read", "--flash", P("folder.hex")}, 4, "cannot write " + P("folder.hex") + ": is a folder"},
      {{"--vcd", P("folder.hex"), "signature"}, 4, "cannot write " + P("folder.hex") + ": is a folder"},
  };
#ifdef _WIN32
  // Names Windows keeps for devices or refuses: what is wrong with the name, not the system's
  // reason for something else.
  cases.push_back({{"write", "--flash", "NUL"}, 4, "NUL: is not a file name: Windows keeps NUL for a device"});
  cases.push_back({{"write", "--flash", "CON"}, 4, "CON: is not a file name: Windows keeps CON for a device"});
  cases.push_back({{"read", "--flash", "nul.hex"}, 4, "nul.hex: is not a file name"});
  cases.push_back({{"write", "--flash", "bad<name>.bin"}, 4, "is not a file name: Windows allows none of"});
#else
  cases.push_back({{"write", "--flash", P("pipe.hex")}, 4, "pipe.hex: is not a regular file"});
  cases.push_back({{"write", "--flash", "/dev/zero"}, 4, "/dev/zero: is not a regular file"});
  cases.push_back({{"write", "--flash", P("dangling.hex")}, 4, "dangling.hex: is a link to a missing file"});
  if (full) cases.push_back({{"--vcd", P("full"), "signature"}, 4, "cannot write " + P("full") + ": no space left on device"});
#endif
  for (const Case& c : cases) {
    Result r = Run(c.args);
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    // The calibration's check measures the real clock: on a busy machine it may fail (exit 1)
    // after a calibration that went right; any other exit code is a fault.
    const bool measured = !c.args.empty() && c.args[0] == "calibrate" && c.rc == 0 && r.rc == 1 &&
                          r.out.find("check failed") != std::string::npos;
    if (!measured) EXPECT_EQ(r.rc, c.rc) << joined << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << joined << "\n" << r.out << r.err;
  }
  EXPECT_FALSE(fs::exists(Dir / "no-such-dir"));
}

TEST_F(CliTest, BadFileLeavesChipUntouched) {
  ASSERT_EQ(Run({"program", "--flash", P("fw.bin")}).rc, 0);
  WriteAll(Dir / "half.hex", ":020000040000FA\r\n:10000000000102030405060708090A0B0C0D0E0F78\r\nGARBAGE\r\n");
  Result r = Run({"program", "--flash", P("half.hex")});
  EXPECT_EQ(r.rc, 4) << r.out << r.err;
  EXPECT_EQ(Run({"verify", "--flash", P("fw.bin")}).rc, 0);
}

TEST_F(CliTest, ReadFailureWritesNoFile) {
  // An output file that exists stays as it was when the read goes wrong.
  WriteAll(Dir / "keep.bin", "old");
  Result r = Run({"--invert", "reset", "read", "--flash", P("keep.bin")});
  EXPECT_EQ(r.rc, 3) << r.out << r.err;
  EXPECT_EQ(ReadAll(Dir / "keep.bin"), "old");
  for (auto& e : fs::directory_iterator(Dir)) EXPECT_FALSE(pinwright::TFileWriter::IsTempName(e.path().filename().string()));
}

// The simulated chip lives in its file between commands: a write it could not keep there
// is not done, whatever the pages said.
TEST_F(CliTest, ASimulatedChipThatCannotBeKeptIsAFileProblem) {
  struct Case {
    std::string kind;  // what stands in the chip file's place
    std::string reason;
  };
  std::vector<Case> cases;
#ifndef _WIN32
  // A device that takes nothing (the numbers of /dev/full) on a node of the test's own.
  if (::mknod((Dir / "probe").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    cases.push_back({"full", "no space left on device"});
  } else {
    std::printf("[ SKIPPED  ] a full device as the chip file: mknod: %s\n", std::strerror(errno));
  }
  fs::remove(Dir / "probe");
#endif
  const std::string chip = P("chip.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(Dir / "chip.bin");
#ifndef _WIN32
    if (c.kind == "full") {
      ASSERT_EQ(::mknod(chip.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }
#endif
    Result r = Run({"program", "--flash", P("fw.bin")});
    EXPECT_EQ(r.rc, 4) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot write the simulated chip to " + chip + ": " + c.reason), std::string::npos) << r.err;
    // A command that changes nothing on the chip has nothing to keep.
    r = Run({"signature"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("simulated chip"), std::string::npos) << r.err;
  }
  fs::remove_all(Dir / "chip.bin");
  EXPECT_EQ(Run({"program", "--flash", P("fw.bin")}).rc, 0);
}

// What stands where the chip's file should be and is none is the user's: the port is not
// opened, nothing is sent, the file is named with what is wrong and left as it is.
TEST_F(CliTest, AChipFileThatIsNoneIsRefusedBeforeAnythingIsSent) {
  const std::string chip = P("chip.bin");
  struct Case {
    const char* kind;
    std::string reason;
  };
  for (const Case& c : {Case{"folder", "it is a folder"}, Case{"text", "it is 6 bytes long, where a simulated chip's file is"}}) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(Dir / "chip.bin");
    if (std::string(c.kind) == "folder") {
      fs::create_directory(Dir / "chip.bin");
    } else {
      std::ofstream(chip, std::ios::binary) << "notes\n";
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"program", "--flash", P("fw.bin")},
                                                  std::vector<std::string>{"signature"}}) {
      Result r = Run(args);
      EXPECT_EQ(r.rc, 3) << r.out << r.err;
      EXPECT_NE(r.err.find("cannot open port SIM: the simulated chip's file " + chip + " cannot be used: " + c.reason),
                std::string::npos)
          << r.err;
    }
    if (std::string(c.kind) == "text") {
      EXPECT_EQ(ReadAll(Dir / "chip.bin"), "notes\n");
    }
  }
  fs::remove_all(Dir / "chip.bin");
}

TEST_F(CliTest, InterruptCancelsAndResetsTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "no console interrupt reaches a child here; windows_interrupt.sh sends it from the Linux side";
#else
  // Ctrl-C, kill and a closed terminal alike; each ends with 128 + its number.
  for (const auto& [signal, rc] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
    // Wait until the program memory is written, then interrupt: the rest is not done.
    Child pid = Start({"--port", "SIM", "--vcd", P("run.vcd"), "program", "--flash", P("fw.bin"), "--eeprom", P("ee.bin"),
                       "--user", P("user.bin")});
    bool seen = false;
    for (int i = 0; i < 3000 && !seen; ++i) {
      seen = ReadAll(Dir / "stdout").find("192 pages ok") != std::string::npos;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(seen);
    kill(pid, signal);
    Result r = Finish(pid);
    EXPECT_EQ(r.rc, rc) << r.out << r.err;
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.out.find("Programming and comparison are ok"), std::string::npos) << r.out;
    // What the interrupt left: no "pages ok" reads as if all were well.
    EXPECT_NE(r.err.find("pinwright-cli: the chip was erased and is incomplete"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pinwright-cli: interrupted"), std::string::npos) << r.err;
    // The recording is complete up to the end.
    EXPECT_NE(ReadAll(Dir / "run.vcd").find("$enddefinitions"), std::string::npos);
    // The target was reset, not left in programming mode: a fresh run talks to it at once.
    EXPECT_EQ(Run({"signature"}).rc, 0);
  }
#endif
}

TEST_F(CliTest, UsesTheWindowsStoredSettingsWithoutWritingThem) {
#ifdef _WIN32
  // The window stored the SIM port and MOSI on the wrong line, in the registry.
  StoredSettings stored;
  stored.Dword(L"MOSIPin", 1);
  stored.Text(L"Port", L"SIM");
  const std::vector<std::string> before = stored.Values();
  Result r = Finish(Start({"signature"}));
  EXPECT_EQ(r.rc, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("pinwright-cli: Error going into programming mode"), std::string::npos) << r.err;
  r = Finish(Start({"--preset", "1", "signature"}));
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  // MOSI typed onto the preset's SCK line: a wiring no target answers.
  r = Finish(Start({"--preset", "1", "--mosi", "RTS", "signature"}));
  EXPECT_EQ(r.rc, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("SCK and MOSI are both on RTS"), std::string::npos) << r.err;
  EXPECT_EQ(stored.Values(), before);
#else
  // The window stored the SIM port and MOSI on the wrong line.
  const std::string store =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright]\r\n"
      "\"MOSIPin\"=dword:00000001\r\n\"Port\"=\"SIM\"\r\n";
  fs::create_directories(Dir / "config" / "pinwright");
  WriteAll(Dir / "config" / "pinwright" / "HKEY_CURRENT_USER.reg", store);
  Result r = Finish(Start({"signature"}));
  EXPECT_EQ(r.rc, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("pinwright-cli: Error going into programming mode"), std::string::npos) << r.err;
  // The "Pony" preset puts MOSI back on DTR; an option wins over the preset.
  r = Finish(Start({"--preset", "1", "signature"}));
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  // MOSI typed onto the preset's SCK line: a wiring no target answers.
  r = Finish(Start({"--preset", "1", "--mosi", "RTS", "signature"}));
  EXPECT_EQ(r.rc, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("SCK and MOSI are both on RTS"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(Dir / "config" / "pinwright" / "HKEY_CURRENT_USER.reg"), store);
  // Nothing beside it either (no lock or temporary file of a write).
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "config" / "pinwright"), fs::directory_iterator()), 1);
#endif
}

TEST_F(CliTest, ReadsAnOldStoreAsTheWindowDoes) {
#ifdef _WIN32
  StoredSettings stored;
  stored.Dword(L"ResetState", 0);
  stored.Text(L"Port", L"SIM");
  EXPECT_EQ(Finish(Start({"signature"})).rc, 0);
#else
  // Before the MOSI polarity had a value of its own, "ResetState" held it (0, inverted);
  // such a store gives MOSI that value and leaves RESET as it is.
  fs::create_directories(Dir / "config" / "pinwright");
  WriteAll(Dir / "config" / "pinwright" / "HKEY_CURRENT_USER.reg",
           "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright]\r\n"
           "\"ResetState\"=dword:00000000\r\n\"Port\"=\"SIM\"\r\n");
  Result r = Finish(Start({"signature"}));
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
#endif
}

// Folded, RTS and DTR go out in one port call, which the recording shows as a DTR change
// written right after an RTS change; with --no-fold a bus signal always comes between.
TEST_F(CliTest, NoFoldChangesOneLinePerCall) {
  std::string outputs[2];
  for (bool fold : {true, false}) {
    SCOPED_TRACE(fold);
    const std::string vcd = P(fold ? "fold.vcd" : "nofold.vcd");
    std::vector<std::string> args = {"--quiet", "--vcd", vcd};
    if (!fold) args.push_back("--no-fold");
    args.push_back("fuses");
    Result r = Run(args);
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    outputs[fold] = r.out;
    std::ifstream in(vcd);
    std::string line, rts, dtr, previous;
    int together = 0;
    while (std::getline(in, line)) {
      if (line.rfind("$var", 0) == 0) {
        std::istringstream ls(line);
        std::string var, type, width, id, name;
        ls >> var >> type >> width >> id >> name;
        if (name == "RTS") rts = id;
        if (name == "DTR") dtr = id;
      } else if ((line[0] == '0' || line[0] == '1') && line.size() == 2) {
        const std::string id = line.substr(1);
        if (id == dtr && previous == rts) ++together;
        previous = id;
      }
    }
    ASSERT_FALSE(rts.empty());
    if (fold) {
      EXPECT_GT(together, 0);
    } else {
      EXPECT_EQ(together, 0);
    }
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

// UTF-8 on the command line and in the file calls (on Windows the wide command line and
// the wide file calls).
TEST_F(CliTest, FileNamesWithAnyLettersReachTheirFiles) {
  const fs::path in = Dir / fs::path(u8"M\u00fcller-\u20ac.bin"), out = Dir / fs::path(u8"R\u00fcckgelesen.hex");
  WriteAll(in, Flash);
  Result r = Run({"program", "--flash", pinwright::sys::Utf8(in)});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  r = Run({"read", "--flash", pinwright::sys::Utf8(out)});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(out));
  r = Run({"verify", "--flash", pinwright::sys::Utf8(out)});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
}

TEST_F(CliTest, PortsListsSim) {
  Result r = Finish(Start({"ports"}));
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("SIM"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ftdi:SIM\t"), std::string::npos) << r.out;
}

// The modelled FTDI adapter on the real clock: what it writes, the serial simulated port
// reads back from the same chip.
TEST_F(CliTest, TheFtdiModelWritesWhatSimReadsBack) {
  Result r = Run({"--port", "ftdi:SIM", "--sck-pulse", "1", "write", "--flash", P("fw.bin")});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("192 pages ok"), std::string::npos) << r.out;
  r = Run({"--port", "SIM", "read", "--flash", P("back.bin")});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_EQ(ReadAll(Dir / "back.bin"), Flash);
}

TEST_F(CliTest, InterruptAtAnyMomentEndsWithFewerPagesAndAResetTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "no console interrupt reaches a child here; windows_interrupt.sh sends it from the Linux side";
#else
  // Before the first page loop (programming mode, the first reset, the signature, the
  // erase) and during it: the interrupt is never lost.
  for (int delayMs : {0, 20, 60, 150, 300, 500}) {
    SCOPED_TRACE(delayMs);
    fs::remove(Dir / "chip.bin");
    pid_t pid = Start({"--port", "SIM", "program", "--flash", P("fw.bin"), "--eeprom", P("ee.bin")});
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(pid, SIGINT);
    Result r = Finish(pid);
    EXPECT_EQ(r.rc, 130) << r.out << r.err;
    // A signal that came before the handler was in place ended the program by itself.
    if (!r.signalled) {
      EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out.find("192 pages ok"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Programming and comparison are ok"), std::string::npos) << r.out;
    // Not the whole image: the chip differs from it, and it answers at once (it was reset).
    Result v = Run({"--quiet", "verify", "--flash", P("fw.bin")});
    EXPECT_EQ(v.rc, 1) << v.out << v.err;
  }
#endif
}

TEST_F(CliTest, AnInterruptBeforeTheEraseLeavesTheChipAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "no console interrupt reaches a child here; windows_interrupt.sh sends it from the Linux side";
#else
  // Reset pulses just short of the waits that ask for a cancel: the interrupt lands while
  // the target is reset and put into programming mode, where nothing polls for it.
  ASSERT_EQ(Run({"program", "--flash", P("fw.bin")}).rc, 0);
  WriteAll(Dir / "other.bin", std::string(Flash.size(), '\x5A'));
  for (int delayMs : {40, 90, 140}) {
    SCOPED_TRACE(delayMs);
    pid_t pid = Start({"--port", "SIM", "--reset-time", "95", "program", "--flash", P("other.bin")});
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    kill(pid, SIGINT);
    Result r = Finish(pid);
    ASSERT_EQ(r.rc, 130) << r.out << r.err;
    // Either no step had started yet or the interrupt came during the first ones: the
    // chip was not erased, so it still holds the first image.
    EXPECT_EQ(r.out.find("pages ok"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("erased"), std::string::npos) << r.err;
    Result v = Run({"--quiet", "verify", "--flash", P("fw.bin")});
    EXPECT_EQ(v.rc, 0) << v.out << v.err;
  }
#endif
}

TEST_F(CliTest, ASecondInterruptEndsAtOnceWithAWarning) {
#ifdef _WIN32
  GTEST_SKIP() << "no console interrupt reaches a child here; windows_interrupt.sh sends it from the Linux side";
#else
  // Slow clock edges: one page takes about two seconds.
  pid_t pid = Start({"--port", "SIM", "--sck-pulse-diff", "2000", "write", "--flash", P("fw.bin")});
  usleep(1'200'000);
  kill(pid, SIGINT);
  usleep(20'000);
  kill(pid, SIGINT);
  Result r = Finish(pid);
  EXPECT_EQ(r.rc, 130) << r.out << r.err;
  EXPECT_NE(r.err.find("the chip may be incomplete"), std::string::npos) << r.err;
  // The first interrupt is heard within a fraction of the slow page: never the whole memory.
  EXPECT_EQ(r.out.find("192 pages ok"), std::string::npos) << r.out;
#endif
}

TEST_F(CliTest, FuseAndLockBitValues) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* text;  // expected in stdout or stderr
  };
  const std::vector<Case> cases = {
      {{"--quiet", "fuses", "--write", "0x0A"}, 0, "Fuses : 0A"},
      {{"--quiet", "fuses", "--write", "0"}, 0, "Fuses : 00"},
      {{"--quiet", "lockbits", "--write", "0b111"}, 0, "LockBits : 07"},
      {{"fuses", "--write", "0x10"}, 2, "fuse bits from 0x00 to 0x0F (bits 0-3), not 0x10"},
      {{"lockbits", "--write", "0x08"}, 2, "lock bits from 0x00 to 0x07 (bits 0-2), not 0x08"},
      {{"program", "--flash", P("fw.bin"), "--fuses", "0x30"}, 2, "--fuses takes fuse bits from 0x00 to 0x0F"},
      {{"program", "--flash", P("fw.bin"), "--lockbits", "$FF"}, 2, "--lockbits takes lock bits"},
      // The read-back with a chip that does not take the value: config_values_test.cpp.
  };
  for (const Case& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    Result r = Run(c.args);
    EXPECT_EQ(r.rc, c.rc) << joined << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << joined << "\n" << r.out << r.err;
  }
  // A refused value reaches no chip: the last good write stands.
  EXPECT_EQ(Run({"--quiet", "lockbits"}).out, "LockBits : 07\n");
  EXPECT_EQ(Run({"--quiet", "fuses"}).out, "Fuses : 00\n");
}

TEST_F(CliTest, WriteVerifiesWhatItWrote) {
  ASSERT_EQ(Run({"write", "--flash", P("fw.bin")}).rc, 0);
  // A blank page is skipped over the used chip, so the old bytes stay there.
  std::string blankPage = Flash;
  std::fill(blankPage.begin() + 5 * 64, blankPage.begin() + 6 * 64, '\xFF');
  WriteAll(Dir / "blank.bin", blankPage);
  Result r = Run({"write", "--flash", P("blank.bin")});
  EXPECT_EQ(r.rc, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Verify Error at adress 0140:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("64 verify errors !"), std::string::npos) << r.out;
  r = Run({"write", "--no-verify", "--flash", P("blank.bin")});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Verify"), std::string::npos) << r.out;
}

TEST_F(CliTest, LongDifferenceListsAreCutAfterTwentyLines) {
  ASSERT_EQ(Run({"write", "--flash", P("fw.bin")}).rc, 0);
  std::string other = Flash;
  for (size_t i = 0; i < 100; ++i) other[i * 7] = static_cast<char>(~other[i * 7]);
  WriteAll(Dir / "other.bin", other);
  Result r = Run({"verify", "--flash", P("other.bin")});
  EXPECT_EQ(r.rc, 1);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 22u) << r.out;
  EXPECT_EQ(lines[0].rfind("Verify Error at adress 0000:", 0), 0u);
  EXPECT_EQ(lines[19].rfind("Verify Error at adress 0085:", 0), 0u);  // 19 * 7 = 133
  EXPECT_EQ(lines[20], "... and 80 more");
  EXPECT_EQ(lines[21], "100 verify errors !");
}

TEST_F(CliTest, ASilentTargetStopsAfterTheProgrammingModeError) {
  ASSERT_EQ(Run({"write", "--flash", P("fw.bin")}).rc, 0);
  struct Case {
    std::vector<std::string> args;
    const char* absent;  // what must not be printed
  };
  const std::vector<Case> cases = {
      {{"--invert", "reset", "verify", "--flash", P("fw.bin")}, "Verify Error"},
      {{"--invert", "reset", "calibrate", "--pulse", "10"}, "SCK pulse difference"},
      {{"--invert", "reset", "fuses"}, "Fuses :"},
      {{"--invert", "reset", "lockbits"}, "LockBits :"},
      {{"--invert", "reset", "signature"}, "Signature :"},
      {{"--invert", "reset", "erase"}, "Chip Erase: done"},
      {{"--quiet", "--invert", "reset", "erase"}, "Chip Erase: done"},
      {{"--quiet", "--invert", "reset", "signature"}, "Signature :"},
      {{"--invert", "reset", "program", "--flash", P("fw.bin")}, "pages ok"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    Result r = Run(c.args);
    EXPECT_EQ(r.rc, 3) << joined << "\n" << r.out << r.err;
    // Said once, on standard error, and never hidden.
    const std::string said = "pinwright-cli: Error going into programming mode\n";
    EXPECT_EQ(r.err.find(said), r.err.rfind(said)) << joined << "\n" << r.err;
    EXPECT_NE(r.err.find(said), std::string::npos) << joined << "\n" << r.err;
    EXPECT_EQ(r.out.find("Error going"), std::string::npos) << joined << "\n" << r.out;
    EXPECT_EQ((r.out + r.err).find(c.absent), std::string::npos) << joined << "\n" << r.out << r.err;
    EXPECT_LT(r.out.size(), 200u) << joined;
  }
  // The chip kept its image: no erase went out.
  EXPECT_EQ(Run({"verify", "--flash", P("fw.bin")}).rc, 0);
}

TEST_F(CliTest, NumbersAndNamesAreTakenExactly) {
  struct Case {
    std::vector<std::string> args;
    const char* text;  // in standard error
  };
  const std::vector<Case> cases = {
      {{"fuses", "--write", " 12"}, "not a number"},
      {{"fuses", "--write", "0x0x12"}, "not a number"},
      {{"fuses", "--write", "0x 1F"}, "not a number"},
      {{"fuses", "--write", " -0"}, "not a number"},
      {{"fuses", "--write", "0x1F "}, "not a number"},
      {{"fuses", "--write", "+1"}, "not a number"},
      {{"fuses", "--write", "0x"}, "not a number"},
      {{"lockbits", "--write", "0b12"}, "not a number"},
      {{"--sck-pulse", "-1", "reset"}, "--sck-pulse takes a whole number"},
      {{"--sck-pulse-diff", "-3", "reset"}, "--sck-pulse-diff takes a whole number"},
      {{"--reset-time", "-5", "reset"}, "--reset-time takes a whole number"},
      {{"--reset-time", " 5", "reset"}, "--reset-time takes a whole number"},
      {{"--reset-time", "0x10", "reset"}, "--reset-time takes a whole number"},
      {{"--reset-time", "2147483648", "reset"}, "--reset-time takes a whole number"},
      {{"calibrate", "--pulse", "-10"}, "--pulse takes a whole number from 1 to 100000"},
      {{"calibrate", "--pulse", " 10"}, "--pulse takes a whole number from 1 to 100000"},
      {{"--port", "", "reset"}, "--port needs a port name"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += "[" + a + "] ";
    Result r = Run(c.args);
    EXPECT_EQ(r.rc, 2) << joined << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << joined << "\n" << r.err;
    EXPECT_EQ(r.out.find("Chip Reset"), std::string::npos) << joined;
  }
  // Zero and the other prefixes are numbers all the same.
  EXPECT_EQ(Run({"--reset-time", "0", "--sck-pulse-diff", "0", "reset"}).rc, 0);
  EXPECT_EQ(Run({"--quiet", "fuses", "--write", "$0F"}).out, "Fuses : 0F\n");
}

TEST_F(CliTest, HelpShowsTheCaptionsAsTheUserReadsThem) {
  Result r = Finish(Start({"--help"}));
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("Erase & Program All"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("&&"), std::string::npos) << r.out;
}

}  // namespace

