#include <gtest/gtest.h>

#include "platform/SysCalls.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/DebugChannel.h"

namespace pinwright {
namespace {

TEST(DebugChannel, SinkReceivesEveryLineUntilRemoved) {
  std::vector<std::string> lines;
  SetDebugSink([&](const std::string& line) { lines.push_back(line); });
  DebugOutput("first");
  DebugOutput("");
  DebugOutput("page 0x0040 written");
  SetDebugSink({});
  DebugOutput("not seen");
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "page 0x0040 written"}));
}

TEST(DebugChannel, StandardErrorOnlyWhenAskedFor) {
  if (pinwright::sys::getenv("PINWRIGHT_DEBUG")) GTEST_SKIP() << "PINWRIGHT_DEBUG is set for this run";
  testing::internal::CaptureStderr();
  DebugOutput("quiet line");
  DebugClear();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DebugChannel, PinwrightDebugSendsLinesToStandardError) {
  // The setting is read once per process, so a fresh one shows it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  pinwright::sys::setenv("PINWRIGHT_DEBUG", "1");
  EXPECT_EXIT(
      {
        DebugOutput("hello from the bus");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "hello from the bus");
  pinwright::sys::unsetenv("PINWRIGHT_DEBUG");
}

}  // namespace
}  // namespace pinwright
