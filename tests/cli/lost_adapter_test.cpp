// The command line over the model FTDI adapter that goes away, in process: every command,
// the adapter unplugged or silent after a number of USB transfers. Once the adapter is gone
// the command prints no result line of its own (a value, "done", "pages ok", a difference, a
// calibration), names the loss once and ends with exit code 3; a fault that comes after the
// command's last transfer changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliCommands.h"
#include "CliExitCodes.h"
#include "CliOptions.h"
#include "CliRun.h"
#include "ProgramData.h"
#include "platform/Clock.h"
#include "platform/SysCalls.h"
#include "platform/sim/FtdiModel.h"
#include "platform/sim/SimulatedTarget.h"

namespace pinwright {
namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LostAdapterCli : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("pinwright-cli-lost-" + std::to_string(pinwright::sys::getpid()));
    fs::create_directories(Dir);
    Image = (Dir / "image.bin").string();
    std::ofstream out(Image, std::ios::binary);
    for (int i = 0; i < 12288; ++i) out.put(static_cast<char>((i * 7 + 1) & 0xFF));
  }
  void TearDown() override {
    SharedFtdiModel()->Reset();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }

  VirtualClock Clock{2000, 0};
  ScopedClock UseClock{Clock};
  fs::path Dir;
  std::string Image;
};

TEST_F(LostAdapterCli, NoResultLineAfterTheLossAndTheLossNamedOnce) {
  struct Command {
    const char* Name;
    TCliCommand Command;
    bool FlashFile;
    const char* WriteFuses;
  };
  const Command commands[] = {
      {"signature", TCliCommand::Signature, false, ""}, {"reset", TCliCommand::Reset, false, ""},
      {"erase", TCliCommand::Erase, false, ""},         {"read", TCliCommand::Read, true, ""},
      {"write", TCliCommand::Write, true, ""},          {"verify", TCliCommand::Verify, true, ""},
      {"program", TCliCommand::Program, true, ""},      {"fuses", TCliCommand::Fuses, false, ""},
      {"fuses --write", TCliCommand::Fuses, false, "0A"}, {"lockbits", TCliCommand::LockBits, false, ""},
      {"calibrate", TCliCommand::Calibrate, false, ""},
  };
  // What a command prints only when it got its answer from the chip.
  const char* const results[] = {"Signature :", "Chip Reset:", "Chip Erase: done", "pages ok", "Fuses :",
                                 "LockBits :", "verify errors", "Verify Error", "SCK pulse difference",
                                 "check passed", "check failed", "Programming and comparison are ok",
                                 "User Sig", "Error going into programming mode", "reading failed"};
  struct Fault {
    const char* Name;
    bool Silent;
    const char* Loss;
  };
  const Fault faults[] = {{"unplugged", false, "ftdi:SIM: the adapter was unplugged"},
                          {"silent", true, "ftdi:SIM: the adapter stopped answering"}};
  for (const Command& c : commands) {
    for (const Fault& f : faults) {
      for (int after : {2, 5, 20, 200}) {
        SCOPED_TRACE(std::string(c.Name) + ", " + f.Name + " after " + std::to_string(after) + " transfers");
        ResetSharedSimulatedTarget(SimStart::Erased);
        SharedSimulatedTarget()->SetFilePath("");
        // The chip holds the image: a difference the verify claims is one it did not read.
        for (int i = 0; i < 12288; ++i) SharedSimulatedTarget()->ProgMem()[i] = static_cast<uint8_t>((i * 7 + 1) & 0xFF);
        SharedFtdiModel()->Reset();
        TCliOptions o;
        o.Command = c.Command;
        o.Wiring.Port = "ftdi:SIM";
        o.Yes = true;
        if (c.FlashFile) o.Files.Flash = c.Command == TCliCommand::Read ? (Dir / "out.bin").string() : Image;
        o.WriteFuses = c.WriteFuses;
        if (*c.WriteFuses) o.FuseValue = 0x0A;
        o.Pulse = 10;
        ProgData = TData{};
        TCliRun run(false, true);
        ASSERT_EQ(PrepareCliRun(run, o), kDone);
        run.Bus.SetShortStateDelay(0);
        if (f.Silent) {
          SharedFtdiModel()->SilentAfter(after);
        } else {
          SharedFtdiModel()->UnplugAfter(after);
        }
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int rc = RunCliCommand(run, o);
        const std::string output = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        const bool lost = SharedFtdiModel()->Unplugged() || SharedFtdiModel()->Silent();
        if (!lost) {
          EXPECT_EQ(rc, c.Command == TCliCommand::Calibrate ? rc : kDone) << output;
          continue;
        }
        EXPECT_EQ(rc, kNoTarget) << output;
        for (const char* r : results) EXPECT_EQ(Count(output, r), 0u) << r << "\n" << output;
        // Named once: by the action it happened in, or, lost before the port was open, by the open.
        EXPECT_EQ(Count(output, f.Loss) + Count(output, "cannot open port ftdi:SIM"), 1u) << output;
      }
    }
  }
}

}  // namespace
}  // namespace pinwright
