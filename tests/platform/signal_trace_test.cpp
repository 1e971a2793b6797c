// The signal recording in memory, beside the file, and as a dump read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Clock.h"
#include "platform/SignalRecorder.h"
#include "platform/SignalTrace.h"

namespace pinwright {
namespace {

class TraceTest : public ::testing::Test {
 protected:
  VirtualClock Clock{0, 0};
  ScopedClock Use{Clock};
  void TearDown() override {
    StopTrace();
    StopRecording();
  }
};

TEST_F(TraceTest, KeepsChangesOnlyWhileItRunsAndCountsTimeFromItsStart) {
  EXPECT_EQ(ActiveRecorder(), nullptr);  // nothing costs while closed
  Clock.Advance(5000);
  StartTrace();
  ASSERT_NE(ActiveRecorder(), nullptr);
  ActiveRecorder()->Level(RecSignal::RESET, true);
  ActiveRecorder()->Level(RecSignal::RESET, true);  // no change: not kept
  Clock.Advance(100);
  ActiveRecorder()->Sample(RecSignal::MISO, false);
  ActiveRecorder()->Sample(RecSignal::MISO, false);  // a sample is kept every time
  // A change from a stream sent earlier cannot go back before the last one kept.
  ActiveRecorder()->LevelAt(RecSignal::SCK, true, 5000 + 20);
  ASSERT_EQ(Trace().size(), 4u);
  EXPECT_EQ(Trace()[0].Ns, 0);
  EXPECT_EQ(Trace()[1].Ns, 100);
  EXPECT_TRUE(Trace()[1].Sample);
  EXPECT_EQ(Trace()[3].Ns, 100);
  const uint64_t generation = TraceGeneration();
  ClearTrace();
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(TraceGeneration(), generation);
  StopTrace();
  EXPECT_EQ(ActiveRecorder(), nullptr);
}

TEST_F(TraceTest, WithAFileBothGetEveryChange) {
  const std::string path = (std::filesystem::temp_directory_path() / "pinwright-trace-tee.vcd").string();
  ASSERT_TRUE(StartRecording(path));
  StartTrace();
  ActiveRecorder()->Level(RecSignal::SCK, true);
  Clock.Advance(10);
  ActiveRecorder()->Level(RecSignal::SCK, false);
  ASSERT_TRUE(StopRecording());
  EXPECT_EQ(Trace().size(), 2u);
  std::stringstream text;
  {
    std::ifstream in(path);
    text << in.rdbuf();
  }
  SignalTrace back;
  std::string why;
  ASSERT_TRUE(ReadVcd(text.str(), back, why)) << why;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].Signal, RecSignal::SCK);
  EXPECT_FALSE(back[1].Level);
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

TEST_F(TraceTest, APartAsADumpStartsWithTheLevelsThenAndReadsBack) {
  const SignalTrace trace = {
      {0, RecSignal::RESET, true, false},  {10, RecSignal::SCK, true, false}, {15, RecSignal::MISO, true, true},
      {20, RecSignal::SCK, false, false},  {30, RecSignal::SCK, true, false}, {35, RecSignal::MISO, true, true},
      {40, RecSignal::SCK, false, false},
  };
  const std::string vcd = TraceToVcd(trace, 25, 38);
  SignalTrace back;
  std::string why;
  ASSERT_TRUE(ReadVcd(vcd, back, why)) << why;
  // The levels at 25 as start values (RESET high, SCK low, MISO high), then the changes.
  std::vector<std::tuple<int64_t, RecSignal, bool, bool>> got;
  for (const SignalEvent& e : back) got.emplace_back(e.Ns, e.Signal, e.Level, e.Sample);
  const std::vector<std::tuple<int64_t, RecSignal, bool, bool>> expected = {
      {0, RecSignal::RESET, true, false}, {0, RecSignal::SCK, false, false}, {0, RecSignal::MISO, true, false},
      {5, RecSignal::SCK, true, false},   {10, RecSignal::MISO, true, true},
  };
  EXPECT_EQ(got, expected);
  EXPECT_NE(vcd.find("$var wire 1 A RESET $end"), std::string::npos);
  EXPECT_NE(vcd.find("#13\n"), std::string::npos);  // the end of the part

  for (const char* notADump : {"", "hello", "$enddefinitions $end\n#1\n1A\n", "$var wire 1 A RESET $end\n#5\n#2\n"}) {
    EXPECT_FALSE(ReadVcd(notADump, back, why)) << notADump;
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
}  // namespace pinwright
