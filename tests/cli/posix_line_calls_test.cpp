// A port whose control lines cannot be set (a pseudo-terminal named as the serial port: every
// line call fails with ENOTTY): "reset" moved nothing, so it is a port error, exit code 3,
// with the reason, and no "Chip Reset" line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "ProgramData.h"
#include "platform/Clock.h"

namespace pinwright {
namespace {

TEST(LineCalls, ResetOnAPortWhoseLinesCannotBeSetIsAPortError) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  VirtualClock clock{2000, 0};
  ScopedClock useClock{clock};
  for (TCliCommand command : {TCliCommand::Reset, TCliCommand::Signature, TCliCommand::Erase}) {
    SCOPED_TRACE(static_cast<int>(command));
    TCliOptions o;
    o.Command = command;
    o.Wiring.Port = slave;
    ProgData = TData{};
    TCliRun run(false, true);
    ASSERT_EQ(PrepareCliRun(run, o), kDone);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int rc = RunCliCommand(run, o);
    const std::string output = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, kNoTarget) << output;
    EXPECT_NE(output.find(slave + ": the port's control lines cannot be set"), std::string::npos) << output;
    EXPECT_EQ(output.find("Chip Reset"), std::string::npos) << output;
    EXPECT_EQ(output.find("Error going into programming mode"), std::string::npos) << output;
  }
  ::close(master);
}

}  // namespace
}  // namespace pinwright
