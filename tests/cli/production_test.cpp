// Production runs in process: several numbered simulated chips at once with faults on one
// of them, serial numbers in every format and memory, the counter file shared by threads
// and stations, the log's lines, and the options that do not go together.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliExitCodes.h"
#include "CliOptions.h"
#include "FtdiModel.h"
#include "ParallelDisplay.h"
#include "ParallelRun.h"
#include "ProductionLog.h"
#include "SerialNumbers.h"
#include "SimulatedChips.h"
#include "SimulatedTarget.h"
#include "TempDir.h"

namespace pinwright {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) { return testing::ReadText(p.string()); }
void WriteAll(const fs::path& p, const std::string& bytes) { testing::WriteText(p.string(), bytes); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Split(const std::string& line, char by = ',') {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, by)) out.push_back(field);
  if (!line.empty() && line.back() == by) out.push_back("");
  return out;
}

// Parses and checks the arguments as the program does; false where it refuses them.
bool Options(const std::vector<std::string>& args, TCliOptions& o) {
  if (ParseCliOptions(args, o)) return false;
  return CheckCliOptions(o);
}

class Production : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::path(PINWRIGHT_TEST_OUTPUT) / ("production-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    for (int n = 1; n <= kSimulatedChips; ++n) {
      // In the test's folder, also when the program runs without the test environment.
      SimulatedChip(n)->SetFilePath(Path("chip-" + std::to_string(n) + ".bin"));
      SimulatedChip(n)->ResetState();
      SimulatedChip(n)->EraseMemory();
      SimulatedFtdiModel(n)->Reset();
    }
  }
  void TearDown() override {
    for (int n = 1; n <= kSimulatedChips; ++n) {
      SimulatedChip(n)->ClearFaults();
      SimulatedFtdiModel(n)->Reset();
    }
  }
  std::string Path(const std::string& name) const { return (Dir / name).string(); }
  // Runs the arguments; the exit code.
  int Run(const std::vector<std::string>& args, std::vector<TTargetResult>* results = nullptr) {
    TCliOptions o;
    if (!Options(args, o)) return kUsage;
    return RunProduction(o, results);
  }
  fs::path Dir;
};

std::string Pattern(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

TEST_F(Production, EightChipsEachHoldTheirImageAndAWrongWiringFailsOnlyItsPort) {
  const std::string image = Pattern(2048, 7);
  WriteAll(Dir / "fw.bin", image);
  // Chip 5 never answers: as a target whose MISO line is not where the wiring says.
  SimulatedChip(5)->SetMisoStuck(true);
  std::vector<TTargetResult> results;
  const int rc = Run({"--quiet", "--ports", "SIM:1,SIM:2,SIM:3,SIM:4,SIM:5,SIM:6,SIM:7,SIM:8", "--log", Path("log.csv"),
                      "program", "--flash", Path("fw.bin")},
                     &results);
  EXPECT_EQ(rc, kNoTarget);
  ASSERT_EQ(results.size(), 8u);
  const std::vector<std::string> log = Lines(ReadAll(Dir / "log.csv"));
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0], CsvHeaderLine().substr(0, CsvHeaderLine().size() - 1));
  for (int n = 1; n <= 8; ++n) {
    const TTargetResult& r = results[static_cast<size_t>(n - 1)];
    EXPECT_EQ(r.Port, "SIM:" + std::to_string(n));
    const auto& mem = SimulatedChip(n)->ProgMem();
    const bool holds = std::equal(image.begin(), image.end(), mem.begin(), [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    if (n == 5) {
      EXPECT_EQ(r.ExitCode, kNoTarget);
      EXPECT_FALSE(holds);
    } else {
      EXPECT_EQ(r.ExitCode, kDone) << r.Port;
      EXPECT_EQ(r.Signature, "1E73");
      EXPECT_EQ(r.Pages, 192) << r.Port;
      EXPECT_TRUE(holds) << r.Port;
    }
    // The table and the log agree: one line for the port with its result and exit code.
    int found = 0;
    for (size_t i = 1; i < log.size(); ++i) {
      const std::vector<std::string> f = Split(log[i]);
      ASSERT_EQ(f.size(), LogColumns().size()) << log[i];
      if (f[2] != r.Port) continue;
      ++found;
      EXPECT_EQ(f[12], ResultText(r.ExitCode));
      EXPECT_EQ(f[13], std::to_string(r.ExitCode));
      EXPECT_EQ(f[4], r.Signature);
    }
    EXPECT_EQ(found, 1) << r.Port;
  }
  const std::string table = SummaryTable(results);
  EXPECT_NE(table.find("SIM:5"), std::string::npos);
  EXPECT_EQ(Lines(table).size(), 9u);
}

TEST_F(Production, FourFtdiChipsAndAnUnpluggedAdapterFailsOnlyItsPort) {
  const std::string user = Pattern(64, 3);
  WriteAll(Dir / "user.bin", user);
  SimulatedFtdiModel(3)->UnplugAfter(6);
  std::vector<TTargetResult> results;
  const int rc = Run({"--quiet", "--ports", "ftdi:SIM:1,ftdi:SIM:2,ftdi:SIM:3,ftdi:SIM:4", "write", "--user", Path("user.bin")}, &results);
  EXPECT_EQ(rc, kNoTarget);
  ASSERT_EQ(results.size(), 4u);
  for (int n = 1; n <= 4; ++n) {
    const auto& mem = SimulatedChip(n)->UserSig();
    const bool holds = std::equal(user.begin(), user.end(), mem.begin(), [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    EXPECT_EQ(results[static_cast<size_t>(n - 1)].ExitCode, n == 3 ? kNoTarget : kDone) << n;
    EXPECT_EQ(holds, n != 3) << n;
  }
}

TEST_F(Production, ReadsNameOneFilePerPort) {
  SimulatedChip(1)->UserSig()[0] = 0x11;
  SimulatedChip(2)->UserSig()[0] = 0x22;
  EXPECT_EQ(Run({"--quiet", "--ports", "SIM:1,ftdi:SIM:2", "read", "--user", Path("u-{port}.bin")}), kDone);
  EXPECT_EQ(ReadAll(Dir / "u-SIM_1.bin").substr(0, 1), "\x11");
  EXPECT_EQ(ReadAll(Dir / "u-ftdi_SIM_2.bin").substr(0, 1), "\x22");
}

TEST_F(Production, EveryFormatAtEveryMemory) {
  const struct {
    const char* format;
    uint64_t number;
    std::vector<uint8_t> bytes;
  } formats[] = {
      {"le32", 0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {"be32", 0x12345678, {0x12, 0x34, 0x56, 0x78}},
      {"ascii6", 4711, {'0', '0', '4', '7', '1', '1'}},
      {"bcd", 12345678, {0x12, 0x34, 0x56, 0x78}},
  };
  const struct {
    const char* at;
    SimMemory memory;
    uint32_t address;
  } places[] = {{"flash:0x2FF0", SimMemory::Program, 0x2FF0}, {"eeprom:16", SimMemory::Data, 16}, {"user:0x30", SimMemory::UserSig, 0x30}};
  WriteAll(Dir / "user.bin", std::string(8, '\x5A'));
  int chip = 0;
  for (const auto& f : formats)
    for (const auto& p : places) {
      ++chip;
      const std::string port = "SIM:" + std::to_string(chip);
      SCOPED_TRACE(std::string(f.format) + " at " + p.at);
      ASSERT_EQ(Run({"--quiet", "--port", port, "--serial", std::to_string(f.number), "--serial-format", f.format,
                     "--serial-at", p.at, "write", "--user", Path("user.bin")}),
                kDone);
      auto& target = *SimulatedChip(chip);
      const uint8_t* mem = p.memory == SimMemory::Program ? target.ProgMem().data()
                           : p.memory == SimMemory::Data  ? target.DataMem().data()
                                                          : target.UserSig().data();
      EXPECT_EQ(std::vector<uint8_t>(mem + p.address, mem + p.address + f.bytes.size()), f.bytes);
      // The user file went in beside it.
      EXPECT_EQ(target.UserSig()[0], 0x5A);
    }
}

TEST_F(Production, EncodingsAndTheirLimits) {
  std::string error;
  EXPECT_EQ(EncodeSerial(99'999'999, *ParseSerialFormat("bcd", error)), (std::vector<uint8_t>{0x99, 0x99, 0x99, 0x99}));
  EXPECT_FALSE(EncodeSerial(100'000'000, *ParseSerialFormat("bcd", error)));
  EXPECT_FALSE(EncodeSerial(0x100000000ull, *ParseSerialFormat("le32", error)));
  EXPECT_FALSE(EncodeSerial(1000, *ParseSerialFormat("ascii3", error)));
  EXPECT_EQ(EncodeSerial(7, *ParseSerialFormat("ascii1", error)), (std::vector<uint8_t>{'7'}));
  for (const char* bad : {"ascii", "ascii0", "ascii21", "ascii08", "ascii8x", "le16", "BCD", ""})
    EXPECT_FALSE(ParseSerialFormat(bad, error)) << bad;
  for (const char* bad : {"flash", "flash:", "rom:0", "user:-1", "user:0x", "eeprom:1 ", "flash:0x100000000"})
    EXPECT_FALSE(ParseSerialPlace(bad, error)) << bad;
  EXPECT_EQ(ParseSerialPlace("eeprom:0x7FC", error)->Address, 0x7FCu);
}

TEST_F(Production, ASerialNumberDoesNotGoOverImageBytesOrPastTheMemory) {
  WriteAll(Dir / "user.bin", std::string(8, '\x5A'));
  const std::vector<std::string> base = {"--quiet", "--port", "SIM:1", "--serial", "1"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"write", "--user", Path("user.bin")});
    return Run(args);
  };
  EXPECT_EQ(with({"--serial-at", "user:4"}), kUsage);
  EXPECT_EQ(with({"--serial-at", "user:61"}), kUsage);
  EXPECT_EQ(with({"--serial-at", "user:4", "--serial-overwrite"}), kDone);
  EXPECT_EQ(SimulatedChip(1)->UserSig()[4], 1);
  EXPECT_EQ(with({"--serial-at", "user:60"}), kDone);
}

TEST_F(Production, AFailedVerifyGivesTheNumberBackAndTheLogSaysUnused) {
  WriteAll(Dir / "user.bin", std::string(8, '\x5A'));
  const std::vector<std::string> args = {"--quiet", "--port", "SIM:1", "--serial", "500", "--serial-at", "user:0x20",
                                         "--serial-file", Path("counter"), "--log", Path("log.csv"),
                                         "write", "--user", Path("user.bin")};
  SimulatedChip(1)->AddReadFaultXor(SimMemory::UserSig, 0x20, 0x01);
  EXPECT_EQ(Run(args), kDeviceErrors);
  EXPECT_EQ(ReadAll(Dir / "counter"), "501\nunused 500\n");
  SimulatedChip(1)->ClearFaults();
  EXPECT_EQ(Run(args), kDone);
  EXPECT_EQ(ReadAll(Dir / "counter"), "501\n");
  EXPECT_EQ(Run(args), kDone);
  EXPECT_EQ(ReadAll(Dir / "counter"), "502\n");
  const std::vector<std::string> log = Lines(ReadAll(Dir / "log.csv"));
  ASSERT_EQ(log.size(), 4u);
  const std::string expected[][3] = {{"500", "unused", "failed"}, {"500", "used", "ok"}, {"501", "used", "ok"}};
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<std::string> f = Split(log[i + 1]);
    EXPECT_EQ(f[10], expected[i][0]);
    EXPECT_EQ(f[11], expected[i][1]);
    EXPECT_EQ(f[12], expected[i][2]);
  }
}

TEST_F(Production, ThreadsAndStationsOnOneCounterNeverShareANumber) {
  const std::string file = Path("counter");
  TSerialSource first(1000, file), second(1000, file);
  std::vector<std::vector<uint64_t>> got(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      TSerialSource& source = t % 2 ? second : first;
      for (int i = 0; i < 20; ++i) {
        std::string error;
        const auto n = source.Take(error);
        ASSERT_TRUE(n) << error;
        // Every fifth chip fails: its number goes back and out again.
        if (i % 5 == 4) {
          ASSERT_TRUE(source.GiveBack(*n, error)) << error;
        } else {
          got[t].push_back(*n);
        }
      }
    });
  for (auto& th : threads) th.join();
  std::set<uint64_t> all;
  size_t count = 0;
  for (const auto& v : got) {
    all.insert(v.begin(), v.end());
    count += v.size();
  }
  EXPECT_EQ(all.size(), count);
  // No gap: the numbers given back went to later chips.
  uint64_t next = 0;
  std::vector<uint64_t> unused;
  ASSERT_TRUE(ParseCounterText(ReadAll(file), next, unused));
  for (uint64_t n : unused) all.insert(n);
  EXPECT_EQ(*all.begin(), 1000u);
  EXPECT_EQ(*all.rbegin(), next - 1);
  EXPECT_EQ(all.size(), next - 1000);
}

TEST_F(Production, TheCounterFilesText) {
  uint64_t next = 0;
  std::vector<uint64_t> unused;
  EXPECT_TRUE(ParseCounterText("42\n", next, unused));
  EXPECT_EQ(next, 42u);
  EXPECT_TRUE(ParseCounterText("42\nunused 7 3 7\n", next, unused));
  EXPECT_EQ(unused, (std::vector<uint64_t>{3, 7}));
  EXPECT_EQ(CounterText(42, {3, 7}), "42\nunused 3 7\n");
  for (const char* bad : {"", "x", "-1", "42 7", "42\nunused x", "0x10"}) EXPECT_FALSE(ParseCounterText(bad, next, unused)) << bad;
  WriteAll(Dir / "bad", "not a counter");
  TSerialSource source(1, Path("bad"));
  std::string error;
  EXPECT_FALSE(source.Take(error));
  EXPECT_NE(error.find("not a serial number counter"), std::string::npos);
}

TEST_F(Production, LogLines) {
  TLogRecord r;
  r.Time = "2026-12-25T14:00:00Z";
  r.Station = "bench, 2";
  r.Port = "SIM:1";
  r.Result = "ok";
  r.Serial = "7";
  r.SerialState = "used";
  r.Seconds = 1.5;
  EXPECT_EQ(CsvLine(r), "2026-12-25T14:00:00Z,\"bench, 2\",SIM:1,,,,,,,,7,used,ok,0,1.50\n");
  r.Station = "say \"hi\"\n";
  EXPECT_NE(CsvLine(r).find(",\"say \"\"hi\"\"\n\",SIM:1,"), std::string::npos);
  const std::string json = JsonLine(r);
  EXPECT_NE(json.find("\"station\":\"say \\\"hi\\\"\\n\""), std::string::npos);
  EXPECT_NE(json.find("\"device\":null"), std::string::npos);
  EXPECT_NE(json.find("\"seconds\":1.50}"), std::string::npos);

  TProductionLog csv(Path("log.csv"), TLogFormat::Csv);
  std::string error;
  ASSERT_TRUE(csv.Check(error));
  ASSERT_TRUE(csv.Append(r, error)) << error;
  ASSERT_TRUE(TProductionLog(Path("log.csv"), TLogFormat::Csv).Append(r, error));
  const std::vector<std::string> lines = Lines(ReadAll(Dir / "log.csv"));
  ASSERT_EQ(lines.size(), 5u);  // the header once, two records of two lines each (the quoted break)
  EXPECT_EQ(lines[0] + "\n", CsvHeaderLine());
  TProductionLog folder(Dir.string(), TLogFormat::Csv);
  EXPECT_FALSE(folder.Check(error));
}

TEST_F(Production, PortNamesInFileNamesPagesAndTheTable) {
  const std::pair<const char*, const char*> names[] = {
      {"SIM:1", "SIM_1"}, {"ftdi:SIM:12", "ftdi_SIM_12"}, {"/dev/ttyUSB0", "dev_ttyUSB0"}, {"COM3", "COM3"},
      {"..", "port"},     {"ftdi:A5/../x", "ftdi_A5_.._x"},
  };
  for (const auto& [port, safe] : names) EXPECT_EQ(FileSafePortName(port), safe) << port;
  EXPECT_EQ(PortFileName("out/{port}-{port}.hex", "SIM:2"), "out/SIM_2-SIM_2.hex");
  const std::pair<const char*, int> pages[] = {{"192 pages ok", 192}, {"User Sig writing ok", 1}, {"User Sig readed", 1},
                                               {"pages ok", 0},        {"x pages ok", 0},         {"Programming ready in 1 sec.", 0}};
  for (const auto& [report, n] : pages) EXPECT_EQ(PagesReported(report), n) << report;
  TTargetResult a;
  a.Port = "SIM:10";
  a.Signature = "1E73";
  a.Pages = 256;
  a.Seconds = 1.234;
  TTargetResult b;
  b.Port = "COM1";
  b.ExitCode = kNoTarget;
  const std::vector<std::string> table = Lines(SummaryTable({a, b}));
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], "port    signature  result        pages  seconds");
  EXPECT_EQ(table[1], "SIM:10  1E73       ok              256     1.23");
  EXPECT_EQ(table[2], "COM1    -          no target         0     0.00");
}

TEST(ProductionOptions, WhatDoesNotGoTogetherIsAUsageError) {
  const std::vector<std::vector<std::string>> refused = {
      {"--ports", "SIM:1,SIM:2", "read", "--flash", "one.bin"},
      {"--port", "SIM:1", "--port", "ftdi:SIM:1", "signature"},
      {"--port", "SIM:1", "--port", "SIM:1", "signature"},
      // Two names of one system port.
      {"--ports", "COM3,com3", "signature"},
      // Two boards whose reads would go to one file.
      {"--ports", "ftdi:A 1,ftdi:A_1", "read", "--flash", "board-{port}.bin"},
      {"--ports", "SIM:1,", "signature"},
      {"--ports", "SIM:1,SIM:2", "reset"},
      {"--ports", "SIM:1,SIM:2", "calibrate", "--pulse", "10"},
      {"--ports", "SIM:1,SIM:2", "--vcd", "x.vcd", "signature"},
      {"--port", "SIM", "--serial", "1", "program", "--flash", "x.bin"},
      {"--port", "SIM", "--serial", "1", "--serial-at", "user:0", "verify", "--flash", "x.bin"},
      {"--port", "SIM", "--serial", "1", "--serial-at", "user:0", "write", "--no-verify", "--flash", "x.bin"},
      {"--port", "SIM", "--serial", "x", "--serial-at", "user:0", "program", "--flash", "x.bin"},
      {"--port", "SIM", "--serial", "100000000", "--serial-format", "bcd", "--serial-at", "user:0", "program", "--flash", "x.bin"},
      {"--port", "SIM", "--serial-at", "user:0", "program", "--flash", "x.bin"},
      {"--port", "SIM", "--log", "l", "--log-format", "xml", "signature"},
  };
  for (const auto& args : refused) {
    TCliOptions o;
    std::string all;
    for (const auto& a : args) all += a + " ";
    EXPECT_FALSE(Options(args, o)) << all;
  }
#ifndef _WIN32
  {
    TCliOptions o;
    EXPECT_FALSE(Options({"--ports", "ttyUSB0,/dev/ttyUSB0", "signature"}, o));
  }
#endif
  // Alike, but not the same: each its own target.
  for (const char* ports : {"COM3,COM4", "ftdi:A 1,ftdi:A_1", "SIM,SIM:1"}) {
    TCliOptions o;
    EXPECT_TRUE(Options({"--ports", ports, "signature"}, o)) << ports;
  }
  TCliOptions o;
  ASSERT_TRUE(Options({"--port", "SIM:1", "--ports", "SIM:2,ftdi:SIM:3", "--port", "SIM:4", "signature"}, o));
  EXPECT_EQ(o.Ports, (std::vector<std::string>{"SIM:1", "SIM:4", "SIM:2", "ftdi:SIM:3"}));
  EXPECT_TRUE(IsProductionRun(o));
  TCliOptions one;
  ASSERT_TRUE(Options({"--port", "SIM:1", "signature"}, one));
  EXPECT_EQ(one.Wiring.Port, "SIM:1");
  EXPECT_FALSE(IsProductionRun(one));
}

}  // namespace
}  // namespace pinwright

namespace pinwright {
namespace {

TEST(ParallelDisplayLines, EachLineNamesItsPortAndQuietLeavesOutOnlyReports) {
  const struct {
    bool board, quiet;
    const char* out;
    const char* err;
  } cases[] = {
      {false, false, "SIM:1: 192 pages ok\nSIM:2: Fuses : 0F\nSIM:1: User Sig writing ok\n", "SIM:2: error: no\n"},
      {false, true, "SIM:2: Fuses : 0F\n", "SIM:2: error: no\n"},
      // On a terminal the reports stand in the port's line of the board, redrawn in place.
      {true, false, "SIM:2: Fuses : 0F\n", nullptr},
  };
  for (const auto& c : cases) {
    TParallelDisplay display({"SIM:1", "SIM:2"}, c.board, c.quiet);
    auto first = display.OutputFor(0), second = display.OutputFor(1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    first->Line(TConsoleOutput::lkReport, "192 pages ok");
    second->Line(TConsoleOutput::lkResult, "Fuses : 0F");
    second->Line(TConsoleOutput::lkError, "error: no");
    first->Line(TConsoleOutput::lkReport, "User Sig writing ok");
    display.Finish();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, c.out) << c.board << c.quiet;
    if (c.err) {
      EXPECT_EQ(err, c.err);
    } else {
      EXPECT_NE(err.find("SIM:2: error: no\n"), std::string::npos) << err;
      EXPECT_NE(err.find("SIM:1  User Sig writing ok\033[K\n"), std::string::npos) << err;
      EXPECT_NE(err.find("\033[2A"), std::string::npos) << err;
    }
    EXPECT_EQ(display.Pages(0), 193);
    EXPECT_EQ(display.Pages(1), 0);
  }
}

}  // namespace
}  // namespace pinwright
