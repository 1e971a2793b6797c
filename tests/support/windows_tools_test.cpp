// The path helpers in the Windows forms: backslashes and slashes, drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ProgramData.h"
#include "support/StrMan.h"
#include "support/Tools.h"

#include <filesystem>

namespace pinwright {
namespace {

TEST(WindowsPaths, DrivesAndBothSeparators) {
  struct Case {
    std::string Path, Dir, Name, Ext;
  };
  const std::vector<Case> cases = {
      {"C:\\Projects\\avr\\main.hex", "C:\\Projects\\avr\\", "main.hex", ".hex"},
      {"C:/Projects/avr/main.hex", "C:/Projects/avr/", "main.hex", ".hex"},
      {"D:main.bin", "D:", "main.bin", ".bin"},
      {"\\\\server\\share\\fw.HEX", "\\\\server\\share\\", "fw.HEX", ".HEX"},
      {"main", "", "main", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.Path), c.Dir) << c.Path;
    EXPECT_EQ(ExtractFileName(c.Path), c.Name) << c.Path;
    EXPECT_EQ(ExtractFileExt(c.Path), c.Ext) << c.Path;
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\data"), "C:\\data\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:/data/"), "C:/data/");
  EXPECT_EQ(ShortenPath("C:\\Projects\\avr\\test\\main.hex", 20), "C:\\..\\..\\..\\main.hex");
  EXPECT_EQ(ShortenPath("C:\\Projects\\avr\\test\\main.hex", 23), "C:\\..\\avr\\test\\main.hex");
  const std::string self = ProgramFileName();
  ASSERT_GE(self.size(), 3u);
  EXPECT_EQ(self[1], ':');
  EXPECT_EQ(ExtractFileName(self), "test_support.exe");
}

TEST(WindowsVersionInfo, TheProgramsResourceFillsTheRecord) {
  TFileVersionInfo info;
  ReadFileVersionInfo(ProgramFileName(), info);
  EXPECT_EQ(info.ProductName, "Pinwright");
  EXPECT_EQ(info.FileVersion, std::string(PINWRIGHT_VERSION) + "." + std::to_string(PINWRIGHT_BUILD_NUMBER));
  EXPECT_EQ(info.ProductVersion, PINWRIGHT_VERSION);
  EXPECT_EQ(info.OriginalFilename, "test_support.exe");
  EXPECT_EQ(info.FileFunction, "Application");
  EXPECT_FALSE(info.FileType.empty());  // the shell's name for the kind of file
#ifdef NDEBUG
  EXPECT_FALSE(info.IsDebug);
#else
  EXPECT_TRUE(info.IsDebug);
#endif
  // A file without a resource: its kind only.
  TFileVersionInfo other;
  ReadFileVersionInfo(std::string(PINWRIGHT_FIXTURES) + "/hex/cr_breaks.hex", other);
  EXPECT_FALSE(other.FileType.empty());
  EXPECT_EQ(other.ProductName, "");
  EXPECT_EQ(other.FileVersion, "");
}

TEST(WindowsProgramData, TheProgramsPathIsLowerCasedAndRelativeOnesAreTakenFromTheCurrentFolder) {
  InitData();
  EXPECT_EQ(ProgData.ExeName, StringManager.LowerCase(ProgramFileName()));
  EXPECT_EQ(ProgData.ExeDir, ExtractFilePath(ProgData.ExeName));
  EXPECT_EQ(ProgData.ExeDir.back(), '\\');
  EXPECT_TRUE(FileSystemIgnoresCase);

  TData d;
  InitData(d, "bin\\pinwright-cli.exe", false);
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(d.ExeName, cwd + "\\bin\\pinwright-cli.exe");
  EXPECT_EQ(d.ExeDir, cwd + "\\bin\\");
  std::filesystem::remove(std::filesystem::path(cwd) / "bin");  // made by InitData, empty
}

}  // namespace
}  // namespace pinwright
