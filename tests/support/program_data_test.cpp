#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "platform/SysCalls.h"
#include "support/ProgramData.h"
#include "support/StrMan.h"

namespace pinwright {
namespace {

using testing::TempDir;

// A TData with every field away from its start value.
TData Scribbled() {
  TData d;
  d.FirstStart = false;
  d.RunResult = 0;
  d.BatchMode = true;
  d.CmdLinePort = "COM7";
  d.LastFlashMemFile = "old.hex";
  d.LastDataMemFile = "old.eep";
  d.LastUserSigMemFile = "old.sig";
  d.SignatureText = "1E 73 FF";
  d.FuseMask = 0xF;
  d.LockBitMask = 7;
  d.WriteFuses = d.WriteLockBits = d.ProgMemLoaded = d.DataMemLoaded = d.UserSigLoaded = true;
  d.ProgModeActive = d.Aborted = d.ExpertMode = true;
  d.ReadOnly = false;
  d.VerifyErrors = 12;
  return d;
}

void ExpectStartValues(const TData& d, const std::string& dir) {
  EXPECT_TRUE(d.FirstStart);
  EXPECT_EQ(d.RunResult, 3);
  EXPECT_FALSE(d.BatchMode);
  EXPECT_EQ(d.CmdLinePort, "");
  EXPECT_EQ(d.ExeDir, dir);
  EXPECT_EQ(d.DataDir, dir);
  EXPECT_EQ(d.LastFlashMemPath, dir);
  EXPECT_EQ(d.LastDataMemPath, dir);
  EXPECT_EQ(d.LastUserSigMemPath, dir);
  EXPECT_EQ(d.LastFlashMemFile, "");
  EXPECT_EQ(d.LastDataMemFile, "");
  EXPECT_EQ(d.LastUserSigMemFile, "");
  EXPECT_EQ(d.SignatureText, "");
  EXPECT_EQ(d.FuseMask, 0);
  EXPECT_EQ(d.LockBitMask, 0);
  EXPECT_FALSE(d.WriteFuses || d.WriteLockBits || d.ProgMemLoaded || d.DataMemLoaded || d.UserSigLoaded);
  EXPECT_FALSE(d.ProgModeActive || d.Aborted || d.ExpertMode);
  EXPECT_TRUE(d.ReadOnly);
  EXPECT_EQ(d.VerifyErrors, 0);
}

TEST(InitData, APathWithCapitalsInBothForms) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a file system that tells letter cases apart";
#endif
  struct Case {
    bool LowerCase;
    std::string Sub;  // the program's folder below the test folder, as InitData leaves it
  };
  const Case cases[] = {{false, "Tools/Bin"}, {true, "tools/bin"}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string exe = dir / "Tools/Bin/PROG.EXE";
    TData d = Scribbled();
    InitData(d, exe, c.LowerCase);
    const std::string expectedDir = dir / c.Sub + "/";
    EXPECT_EQ(d.ExeName, c.LowerCase ? StringManager.LowerCase(exe) : exe);
    ExpectStartValues(d, expectedDir);
    // The folder is created with its parents, and only the one the path names.
    EXPECT_TRUE(std::filesystem::is_directory(expectedDir)) << c.LowerCase;
    EXPECT_EQ(std::filesystem::exists(dir / "Tools"), !c.LowerCase);
    EXPECT_EQ(std::filesystem::exists(dir / "tools"), c.LowerCase);
  }
}

TEST(InitData, AnExistingFolderIsLeftAsItIs) {
#ifdef _WIN32
  GTEST_SKIP() << "the test folder is named in the other systems' form (/tmp/...)";
#endif
  TempDir dir;
  std::filesystem::create_directory(dir / "App");
  testing::WriteText(dir / "App/Fuses.Ini", "[AT89S5253]\n");
  TData d;
  InitData(d, dir / "App/pinwright", false);
  EXPECT_EQ(d.ExeDir, dir / "App/");
  EXPECT_EQ(testing::ReadText(dir / "App/Fuses.Ini"), "[AT89S5253]\n");
}

TEST(InitData, ARelativeProgramFileIsTakenFromTheCurrentFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the current folder has the drive form there (WindowsProgramData tests it)";
#endif
  TempDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  TData d;
  InitData(d, "bin/pinwright", false);
  TData e;
  InitData(e, "", false);
  std::filesystem::current_path(old);
  EXPECT_EQ(d.ExeName, dir / "bin/pinwright");
  EXPECT_EQ(d.ExeDir, dir / "bin/");
  EXPECT_EQ(e.ExeDir, dir.Path() + "/");
}

TEST(InitData, AnInstalledProgramStartsItsFileDialogsInTheHomeFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the test folder is named in the other systems' form (/tmp/...)";
#endif
  TempDir dir;
  std::filesystem::create_directories(dir / "usr/bin");
  std::filesystem::create_directories(dir / "usr/share/pinwright");  // what makes it installed
  std::filesystem::create_directories(dir / "home");
  const char* oldHome = sys::getenv("HOME");
  const std::string saved = oldHome ? oldHome : "";
  sys::setenv("HOME", (dir / "home").c_str());
  TData d;
  InitData(d, dir / "usr/bin/pinwright", false);
  sys::setenv("HOME", saved.c_str());
  EXPECT_EQ(d.ExeDir, dir / "usr/bin/");
  EXPECT_EQ(d.DataDir, dir / "home/");
  EXPECT_EQ(d.LastFlashMemPath, dir / "home/");
  EXPECT_EQ(d.LastDataMemPath, dir / "home/");
  EXPECT_EQ(d.LastUserSigMemPath, dir / "home/");
}

TEST(InitData, TheRunningProgramKeepsItsPathOnThisSystem) {
#ifdef _WIN32
  GTEST_SKIP() << "the path is lower-cased there (WindowsProgramData tests it)";
#endif
  InitData();
  EXPECT_EQ(ProgData.ExeName, ProgramFileName());
  EXPECT_EQ(ProgData.ExeDir, ExtractFilePath(ProgramFileName()));
  EXPECT_EQ(ProgData.DataDir, ProgData.ExeDir);
  EXPECT_EQ(ProgData.RunResult, 3);
  EXPECT_FALSE(FileSystemIgnoresCase);
}

}  // namespace
}  // namespace pinwright
