// The command line's --json text and -vv frame lines in process: strings that must stay one
// parseable JSON string whatever bytes they hold, and the frames of the bus against the
// simulated chip as -vv prints them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AVRProgTool.h"
#include "CliTrace.h"
#include "JsonOutput.h"
#include "platform/sim/SimulatedTarget.h"

namespace pinwright {
namespace {

TEST(JsonString, EscapesWhatJsonCannotHoldAndKeepsUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"COM1", R"("COM1")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\r\tend", R"("line\nnext\r\tend")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1b[K\x7f", R"("\u001b[K\u007f")"},
      {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c", "\"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c\""},
      // Bytes that are no UTF-8 (a Latin-1 file name, a cut character, an overlong form,
      // a surrogate) become U+FFFD, one for each byte.
      {"caf\xe9", R"("caf\ufffd")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(JsonString(c.in), c.out);
  }
}

TEST(JsonResult, OnlyTheFieldsTheCommandFilledBesideTheCommonOnes) {
  TCliResult r;
  r.Command = "verify";
  r.Port = "SIM";
  r.ExitCode = 1;
  r.Memories.push_back({"flash", "fw \"1\".hex", "verify", std::nullopt, 2, {{0x10, 0xAA, 0x55}, {0x11, 0, 255}}});
  r.Errors = {"one", "two"};
  EXPECT_EQ(ResultJson(r),
            R"({"command":"verify","port":"SIM","exit_code":1,"result":"failed","memories":[{"memory":"flash",)"
            R"("file":"fw \"1\".hex","action":"verify","differences":2,"first_differences":[{"address":16,"file":170,)"
            R"("chip":85},{"address":17,"file":0,"chip":255}]}],"errors":["one","two"]})");
  TCliResult fuses;
  fuses.Command = "fuses";
  fuses.Port = "ftdi:SIM";
  fuses.Fuses = 0x0F;
  EXPECT_EQ(ResultJson(fuses), R"({"command":"fuses","port":"ftdi:SIM","exit_code":0,"result":"ok","fuses":15,"errors":[]})");
}

// The frames the bus sends to the simulated chip, slot by slot: the echo of the enable in
// its third slot, the signature bytes in the fourth. Behind the FTDI model the bytes received
// are known only once the frame's buffer came back.
TEST(FrameTrace, TheEnableAndTheSignatureFramesWithTheirAnswers) {
  for (const char* port : {"SIM", "ftdi:SIM"}) {
    SCOPED_TRACE(port);
    ResetSharedSimulatedTarget(SimStart::Erased);
    SharedSimulatedTarget()->SetFilePath("");
    TsISPBus bus(nullptr);
    bus.SetDevice(9);
    bus.SetPort(port);
    bus.SetShortStateDelay(0);
    ASSERT_TRUE(bus.Open());
    std::vector<std::string> frames, steps;
    bus.OnFrame = [&](const std::vector<TsISPBus::TFrameSlot>& slots) {
      frames.push_back(FrameText(static_cast<int>(frames.size()) + 1, slots));
    };
    bus.OnStep = [&](const std::string& step) { steps.push_back(step); };
    ASSERT_EQ(bus.ReadSignature() & 0xFFFF, 0x1E73);
    const std::vector<std::string> expected = {
        "frame 1: sent AC 53 -- 00  received -- -- 53 --",
        "frame 2: sent 28 -- 30 --  received -- 28 -- 1E",
        "frame 3: sent 28 -- 31 --  received -- 28 -- 73",
        "frame 4: sent 28 -- 32 --  received -- 28 -- FF",
    };
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(steps, (std::vector<std::string>{"programming enable: answered (attempt 1)", "read signature: 1E73"}));
    bus.Close();
  }
}

}  // namespace
}  // namespace pinwright
