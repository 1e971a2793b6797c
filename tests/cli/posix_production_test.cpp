// Production runs of the built program: a parallel run's table and log against each other,
// Ctrl-C during one, two stations sharing one counter file, and the log after kill -9 at
// random moments.
#include <set>

#include "CliFixture.h"
#include "ProductionLog.h"
#include "SerialNumbers.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Fields(const std::string& line, char by) {
  std::vector<std::string> out;
  std::string f;
  std::istringstream in(line);
  if (by == ' ') {
    while (in >> f) out.push_back(f);
    return out;
  }
  while (std::getline(in, f, by)) out.push_back(f);
  if (!line.empty() && line.back() == by) out.push_back("");
  return out;
}

// The log's records: every line after the header, split; fails the test on a line that is
// not one whole record.
std::vector<std::vector<std::string>> Records(const std::string& log) {
  std::vector<std::vector<std::string>> out;
  if (log.empty()) return out;
  EXPECT_EQ(log.back(), '\n');
  const std::vector<std::string> lines = Lines(log);
  EXPECT_EQ(lines.front() + "\n", pinwright::CsvHeaderLine());
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = Fields(lines[i], ',');
    EXPECT_EQ(f.size(), pinwright::LogColumns().size()) << "line " << i << ": " << lines[i];
    EXPECT_NE(lines[i] + "\n", pinwright::CsvHeaderLine()) << "a second header at line " << i;
    out.push_back(std::move(f));
  }
  return out;
}

class ProductionProcess : public CliTest {};

TEST_F(ProductionProcess, TheTableAndTheLogOfEightChipsAndAPortThatIsNotThereAgree) {
  const Result r = Run({"--port", "SIM:1", "--ports", "SIM:2,SIM:3,SIM:4,SIM:5,SIM:6,SIM:7,SIM:8,/dev/pinwright-none",
                        "--log", P("log.csv"), "program", "--flash", P("fw.bin")});
  EXPECT_EQ(r.rc, 3) << r.err;
  EXPECT_NE(r.err.find("/dev/pinwright-none: "), std::string::npos) << r.err;
  const std::vector<std::string> table = Lines(r.out.substr(r.out.find("port ")));
  ASSERT_EQ(table.size(), 10u) << r.out;
  const auto records = Records(ReadAll(Dir / "log.csv"));
  ASSERT_EQ(records.size(), 9u);
  for (size_t i = 1; i < table.size(); ++i) {
    const std::vector<std::string> row = Fields(table[i], ' ');
    ASSERT_GE(row.size(), 5u) << table[i];
    const bool missing = row[0] == "/dev/pinwright-none";
    EXPECT_EQ(row[2], missing ? "no" : "ok") << table[i];
    int found = 0;
    for (const auto& rec : records) {
      if (rec[2] != row[0]) continue;
      ++found;
      EXPECT_EQ(rec[4].empty() ? "-" : rec[4], row[1]);
      EXPECT_EQ(rec[12], missing ? "no target" : "ok");
      // The image meant for the chip, whether it got there or not: the result says that.
      EXPECT_EQ(rec[5], records.front()[5]);
      EXPECT_EQ(rec[5].size(), 8u);
    }
    EXPECT_EQ(found, 1) << row[0];
    if (!missing) {
      EXPECT_EQ(row[3], "192") << table[i];
      EXPECT_EQ(ReadAll(Dir / ("chip-" + row[0].substr(4) + ".bin")).substr(8, Flash.size()), Flash) << row[0];
    }
  }
}

TEST_F(ProductionProcess, CtrlCStopsEveryTargetAndResetsEach) {
  const Child child = Start({"--ports", "SIM:1,SIM:2,SIM:3,SIM:4", "--log", P("log.csv"), "program", "--flash", P("fw.bin")});
  // Under way on every port: the chips take their pages.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(child, SIGINT);
  const Result r = Finish(child);
  EXPECT_EQ(r.rc, 130) << r.out << r.err;
  for (const char* port : {"SIM:1", "SIM:2", "SIM:3", "SIM:4"}) {
    EXPECT_NE(r.err.find(std::string(port) + ": interrupted"), std::string::npos) << port << "\n" << r.err;
    bool row = false;
    for (const std::string& line : Lines(r.out))
      if (line.rfind(std::string(port) + " ", 0) == 0) row = line.find("interrupted") != std::string::npos;
    EXPECT_TRUE(row) << port << "\n" << r.out;
  }
  const auto records = Records(ReadAll(Dir / "log.csv"));
  ASSERT_EQ(records.size(), 4u);
  for (const auto& rec : records) EXPECT_EQ(rec[13], "130");
  // Every target left running: a signature read afterwards finds each at once.
  const Result after = Run({"--port", "SIM:1", "--ports", "SIM:2,SIM:3,SIM:4", "signature"});
  EXPECT_EQ(after.rc, 0) << after.err;
}

TEST_F(ProductionProcess, TwoStationsOfFourTargetsTenRunsEachGetEightyNumbers) {
  Output = "/dev/null";
  const std::string counter = P("serial.txt");
  auto station = [&](const char* ports, std::vector<int>& codes) {
    for (int run = 0; run < 10; ++run)
      codes.push_back(Finish(Start({"--ports", ports, "--serial", "1000", "--serial-at", "user:0x30", "--serial-file", counter,
                                    "--log", P("log.csv"), "--quiet", "write", "--user", P("user.bin")}))
                          .rc);
  };
  // The user file leaves the serial number's place blank.
  WriteAll(Dir / "user.bin", User.substr(0, 0x30));
  std::vector<int> first, second;
  std::thread a([&] { station("SIM:1,SIM:2,SIM:3,SIM:4", first); });
  std::thread b([&] { station("SIM:5,SIM:6,SIM:7,SIM:8", second); });
  a.join();
  b.join();
  for (int rc : first) EXPECT_EQ(rc, 0);
  for (int rc : second) EXPECT_EQ(rc, 0);
  std::set<uint64_t> numbers;
  const auto records = Records(ReadAll(Dir / "log.csv"));
  ASSERT_EQ(records.size(), 80u);
  for (const auto& rec : records) {
    EXPECT_EQ(rec[11], "used");
    numbers.insert(std::stoull(rec[10]));
  }
  ASSERT_EQ(numbers.size(), 80u);
  EXPECT_EQ(*numbers.begin(), 1000u);
  EXPECT_EQ(*numbers.rbegin(), 1079u);
  EXPECT_EQ(ReadAll(counter), "1080\n");
}

TEST_F(ProductionProcess, TheLogAfterFiftyKillsHoldsOnlyCompleteLines) {
  Output = "/dev/null";
  WriteAll(Dir / "user.bin", User.substr(0, 0x30));
  const std::vector<std::string> args = {"--ports", "SIM:1,SIM:2,SIM:3,SIM:4", "--serial", "1", "--serial-at", "user:0x30",
                                         "--serial-file", P("serial.txt"), "--log", P("log.csv"), "--quiet", "write", "--user",
                                         P("user.bin")};
  // The kills fall anywhere in a whole run, however long it takes on this machine.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Finish(Start(args)).rc, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 gen(26);
  std::uniform_int_distribution<int64_t> wait(0, whole.count() * 5 / 4);
  for (int i = 0; i < 50; ++i) {
    const Child child = Start(args);
    std::this_thread::sleep_for(std::chrono::microseconds(wait(gen)));
    kill(child, SIGKILL);
    Finish(child);
  }
  const auto records = Records(ReadAll(Dir / "log.csv"));
  // The unkilled run and some of the others got to their records.
  EXPECT_GT(records.size(), 4u);
  // The counter is whole, and no number was given to two chips.
  uint64_t next = 0;
  std::vector<uint64_t> unused;
  ASSERT_TRUE(pinwright::ParseCounterText(ReadAll(Dir / "serial.txt"), next, unused));
  std::set<std::string> used;
  for (const auto& rec : records) {
    if (rec[11] == "used") {
      EXPECT_TRUE(used.insert(rec[10]).second) << rec[10];
    }
  }
}

}  // namespace
