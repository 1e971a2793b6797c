#include "platform/SysCalls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/SignalRecorder.h"

namespace pinwright {
namespace {

// What a waveform viewer reads back from a Value Change Dump.
struct Vcd {
  std::string Timescale;
  std::map<std::string, std::string> NameOf;  // identifier -> signal name
  struct Change {
    int64_t Time;
    std::string Name;
    char Value;
  };
  std::vector<Change> Changes;  // after the initial dump
  int64_t EndTime = -1;
  std::string Error;

  std::vector<std::string> Of(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& c : Changes) {
      if (c.Name == name) out.push_back(std::to_string(c.Time) + ":" + c.Value);
    }
    return out;
  }
};

Vcd ParseVcd(const std::string& path) {
  Vcd vcd;
  std::ifstream in(path);
  if (!in) {
    vcd.Error = "cannot read " + path;
    return vcd;
  }
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  size_t i = 0;
  auto until_end = [&](std::vector<std::string>& body) {
    while (i < tokens.size() && tokens[i] != "$end") body.push_back(tokens[i++]);
    if (i == tokens.size()) return false;
    ++i;
    return true;
  };
  bool definitions = true;
  int64_t time = -1;
  int depth = 0;
  while (i < tokens.size() && vcd.Error.empty()) {
    std::string t = tokens[i++];
    std::vector<std::string> body;
    if (definitions) {
      if (t == "$enddefinitions") {
        if (!until_end(body)) vcd.Error = "unterminated $enddefinitions";
        definitions = false;
        if (depth != 0) vcd.Error = "unbalanced scopes";
      } else if (t == "$scope") {
        if (!until_end(body) || body.size() != 2) vcd.Error = "bad $scope";
        ++depth;
      } else if (t == "$upscope") {
        if (!until_end(body) || !body.empty()) vcd.Error = "bad $upscope";
        --depth;
      } else if (t == "$var") {
        if (!until_end(body) || body.size() != 4 || body[0] != "wire" || body[1] != "1") vcd.Error = "bad $var";
        else if (depth < 1) vcd.Error = "$var outside a scope";
        else if (!vcd.NameOf.emplace(body[2], body[3]).second) vcd.Error = "identifier used twice";
      } else if (t == "$timescale") {
        if (!until_end(body) || body.size() != 1) vcd.Error = "bad $timescale";
        else vcd.Timescale = body[0];
      } else if (t == "$date" || t == "$version" || t == "$comment") {
        if (!until_end(body)) vcd.Error = "unterminated " + t;
      } else {
        vcd.Error = "unexpected " + t + " in the definitions";
      }
      continue;
    }
    if (t[0] == '#') {
      int64_t next = std::stoll(t.substr(1));
      if (next <= time) vcd.Error = "time goes backwards or repeats at " + t;
      time = next;
      vcd.EndTime = time;
    } else if (t == "$dumpvars") {
      if (time != 0) vcd.Error = "$dumpvars not at time 0";
      if (!until_end(body)) vcd.Error = "unterminated $dumpvars";
      for (const auto& v : body) {
        if (v.size() != 2 || v[0] != 'x' || !vcd.NameOf.count(v.substr(1))) vcd.Error = "bad initial value " + v;
      }
      if (body.size() != vcd.NameOf.size()) vcd.Error = "not every signal has an initial value";
    } else if ((t[0] == '0' || t[0] == '1') && t.size() >= 2) {
      auto it = vcd.NameOf.find(t.substr(1));
      if (it == vcd.NameOf.end()) vcd.Error = "unknown identifier in " + t;
      else if (time < 0) vcd.Error = "value before the first time";
      else vcd.Changes.push_back({time, it->second, t[0]});
    } else {
      vcd.Error = "unexpected " + t;
    }
  }
  if (definitions && vcd.Error.empty()) vcd.Error = "no $enddefinitions";
  return vcd;
}

std::string TempVcd(const char* what) {
  return std::string(PINWRIGHT_TEST_OUTPUT) + "/" + what + "-" + std::to_string(pinwright::sys::getpid()) + ".vcd";
}

using Strings = std::vector<std::string>;

TEST(SignalRecorder, WritesAStandardDumpOfChangesAndSamples) {
  std::string path = TempVcd("recorder");
  VirtualClock clock(0, 0);
  ScopedClock scoped(clock);
  clock.Advance(123'456);  // times count from the start of the recording
  ASSERT_TRUE(StartRecording(path));
  SignalRecorder* rec = ActiveRecorder();
  ASSERT_NE(rec, nullptr);

  rec->Level(RecSignal::RESET, true);
  rec->Level(RecSignal::SCK, false);
  clock.Advance(500);
  rec->Level(RecSignal::RESET, true);  // unchanged: not written
  rec->Level(RecSignal::SCK, true);
  rec->Sample(RecSignal::MISO, true);
  clock.Advance(500);
  rec->Level(RecSignal::SCK, true);
  rec->Sample(RecSignal::MISO, true);  // samples are written even when equal
  rec->Level(RecSignal::TXD, false);
  clock.Advance(1);
  rec->Level(RecSignal::SCK, false);
  rec->Level(RecSignal::DCD, true);
  clock.Advance(99);
  StopRecording();
  EXPECT_EQ(ActiveRecorder(), nullptr);

  Vcd vcd = ParseVcd(path);
  ASSERT_EQ(vcd.Error, "");
  EXPECT_EQ(vcd.Timescale, "1ns");
  std::set<std::string> names;
  for (const auto& [id, name] : vcd.NameOf) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"RESET", "SCK", "MOSI", "MISO", "RTS", "DTR", "TXD", "CTS", "DSR", "RI",
                                          "DCD"}));
  EXPECT_EQ(vcd.Of("RESET"), (Strings{"0:1"}));
  EXPECT_EQ(vcd.Of("SCK"), (Strings{"0:0", "500:1", "1001:0"}));
  EXPECT_EQ(vcd.Of("MISO"), (Strings{"500:1", "1000:1"}));
  EXPECT_EQ(vcd.Of("TXD"), (Strings{"1000:0"}));
  EXPECT_EQ(vcd.Of("DCD"), (Strings{"1001:1"}));
  EXPECT_EQ(vcd.Of("MOSI"), Strings{});
  EXPECT_EQ(vcd.EndTime, 1100);  // the recording lasts until it is stopped
  std::remove(path.c_str());
}

TEST(SignalRecorder, TimeNeverGoesBackWhenTheClockChanges) {
  std::string path = TempVcd("clocks");
  VirtualClock first(0, 0);
  first.Advance(1'000'000);
  {
    ScopedClock scoped(first);
    ASSERT_TRUE(StartRecording(path));
    first.Advance(300);
    ActiveRecorder()->Level(RecSignal::RTS, true);
  }
  {
    VirtualClock second(0, 0);  // starts at 0, far behind the first
    ScopedClock scoped(second);
    ActiveRecorder()->Level(RecSignal::RTS, false);
    second.Advance(200);
    ActiveRecorder()->Level(RecSignal::RTS, true);
  }
  StopRecording();
  Vcd vcd = ParseVcd(path);
  ASSERT_EQ(vcd.Error, "");
  EXPECT_EQ(vcd.Of("RTS"), (Strings{"300:1", "300:0", "500:1"}));
  std::remove(path.c_str());
}

TEST(SignalRecorder, RestartReplacesTheRecording) {
  std::string a = TempVcd("first"), b = TempVcd("second");
  VirtualClock clock(0, 0);
  ScopedClock scoped(clock);
  ASSERT_TRUE(StartRecording(a));
  ActiveRecorder()->Level(RecSignal::DTR, true);
  ASSERT_TRUE(StartRecording(b));  // the first file is complete now
  ActiveRecorder()->Level(RecSignal::DTR, true);  // a new file knows no earlier level
  StopRecording();
  StopRecording();  // harmless twice
  EXPECT_EQ(ParseVcd(a).Of("DTR"), (Strings{"0:1"}));
  EXPECT_EQ(ParseVcd(b).Of("DTR"), (Strings{"0:1"}));
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(SignalRecorder, UnwritableFileGivesNoRecorder) {
  EXPECT_FALSE(StartRecording("/nonexistent-dir/pinwright/x.vcd"));
  EXPECT_EQ(ActiveRecorder(), nullptr);
}

TEST(SignalRecorder, PinwrightVcdRecordsAndIsCompleteAtExit) {
  // The variable is read once per process, so a fresh one shows it; the child never
  // stops the recording, so what is in the file was written at exit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from the start: it takes the parent's file name.
  const char* inherited = pinwright::sys::getenv("PINWRIGHT_TEST_VCD_CHILD");
  std::string path = inherited ? inherited : TempVcd("environment");
  pinwright::sys::setenv("PINWRIGHT_TEST_VCD_CHILD", path.c_str());
  pinwright::sys::setenv("PINWRIGHT_VCD", path.c_str());
  EXPECT_EXIT(
      {
        VirtualClock clock(0, 0);
        SetActiveClock(&clock);
        SignalRecorder* rec = ActiveRecorder();
        if (!rec) std::exit(2);
        for (int i = 0; i < 20000; ++i) {
          clock.Advance(10);
          rec->Level(RecSignal::SCK, i & 1);
        }
        SetActiveClock(nullptr);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  pinwright::sys::unsetenv("PINWRIGHT_VCD");
  pinwright::sys::unsetenv("PINWRIGHT_TEST_VCD_CHILD");
  Vcd vcd = ParseVcd(path);
  ASSERT_EQ(vcd.Error, "");
  Strings sck = vcd.Of("SCK");
  ASSERT_EQ(sck.size(), 20000u);
  EXPECT_EQ(sck.front(), "10:0");
  EXPECT_EQ(sck.back(), "200000:1");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace pinwright
