#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "support/StrMan.h"
#include "support/Tools.h"

namespace pinwright {
namespace {

using testing::TempDir;
using testing::WriteText;

TEST(ShortenPath, BothPathForms) {
#ifdef _WIN32
  GTEST_SKIP() << "the table holds the forms of the other systems";
#endif
  struct Case {
    std::string Path;
    int MaxLen;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"C:\\Projects\\avr\\test\\main.hex", 20, "C:\\..\\..\\..\\main.hex"},
      {"C:\\Projects\\avr\\test\\main.hex", 23, "C:\\..\\avr\\test\\main.hex"},
      {"C:\\Projects\\avr\\test\\main.hex", 22, "C:\\..\\..\\test\\main.hex"},
      {"C:\\Projects\\avr\\test\\main.hex", 29, "C:\\Projects\\avr\\test\\main.hex"},  // fits exactly
      {"C:\\Projects\\avr\\test\\main.hex", 200, "C:\\Projects\\avr\\test\\main.hex"},
      {"C:\\a\\b\\a-very-long-file-name.hex", 5, "C:\\..\\..\\a-very-long-file-name.hex"},
      {"C:/Projects/avr/main.hex", 16, "C:/../../main.hex"},
      {"C:\\main.hex", 3, "C:\\main.hex"},
      {"/home/user/projects/avr/main.hex", 20, "/../../../../main.hex"},
      {"/home/user/projects/avr/main.hex", 24, "/../../../avr/main.hex"},
      {"/home/user/projects/avr/main.hex", 32, "/home/user/projects/avr/main.hex"},
      {"/a-very-long-file-name.hex", 5, "/a-very-long-file-name.hex"},
      {"projects/avr/main.hex", 15, "../avr/main.hex"},
      {"main.hex", 3, "main.hex"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenPath(c.Path, c.MaxLen), c.Expected) << c.Path << " " << c.MaxLen;
}

TEST(IndexOfStr, ExactMatchesOnly) {
  const std::vector<std::string> lines = {"RTS", "DTR", "TXD", "DTR"};
  struct Case {
    std::string S;
    int Expected;
  };
  const std::vector<Case> cases = {{"RTS", 0}, {"DTR", 1}, {"TXD", 2}, {"rts", -1}, {"RT", -1}, {"", -1}, {"RTS ", -1}};
  for (const auto& c : cases) EXPECT_EQ(IndexOfStr(c.S, lines), c.Expected) << c.S;
  EXPECT_EQ(IndexOfStr(StringManager.UpperCase("txd"), lines), 2);
  EXPECT_EQ(IndexOfStr("", {}), -1);
}

TEST(FileSizeOf, FilesWildcardsAndNeverDirectories) {
  TempDir dir;
  WriteText(dir / "b.hex", "12345");
  WriteText(dir / "a.hex", "123");
  WriteText(dir / "noext", "1234567");
  WriteText(dir / "empty.bin", "");
  std::filesystem::create_directory(dir / "c.hex");
  std::filesystem::create_directory(dir / "0.hex");  // sorts first, but is a folder
  struct Case {
    std::string Name;
    int64_t Expected;
  };
  const std::vector<Case> cases = {
      {dir / "a.hex", 3},      {dir / "b.hex", 5},     {dir / "empty.bin", 0}, {dir / "*.hex", 3},
      {dir / "b?hex", 5},      {dir / "?.hex", 3},     {dir / "noe*.*", 7},    {dir / "*t", 7},
      {dir / "c.hex", -1},     {dir / "c*", -1},       {dir / "missing", -1},  {dir / "*.none", -1},
      {dir.Path(), -1},        {dir.Path() + "/", -1}, {dir / "*/a.hex", -1},  {"", -1},
      {dir / "A.HEX", FileSystemIgnoresCase ? 3 : -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSizeOf(c.Name), c.Expected) << c.Name;
}

TEST(ReadFileVersionInfo, TheProgramItselfReportsNameAndFourPartVersion) {
#ifdef _WIN32
  GTEST_SKIP() << "the file types are the shell's texts on Windows";
#endif
  TFileVersionInfo info;
  info.Comments = "stale";
  ReadFileVersionInfo(ProgramFileName(), info);
  EXPECT_EQ(info.ProductName, "Pinwright");
  EXPECT_EQ(info.FileVersion, std::string(PINWRIGHT_VERSION) + "." + std::to_string(PINWRIGHT_BUILD_NUMBER));
  EXPECT_EQ(StringManager.TextBeforeLast(".", info.FileVersion), PINWRIGHT_VERSION);
  EXPECT_EQ(info.FileType, "Application");
  EXPECT_EQ(info.FileFunction, "Application");
  EXPECT_EQ(info.Comments, "");
  // The same file under another name is still this program.
  TempDir dir;
  std::filesystem::create_symlink(ProgramFileName(), dir / "link");
  TFileVersionInfo viaLink;
  ReadFileVersionInfo(dir / "link", viaLink);
  EXPECT_EQ(viaLink.FileVersion, info.FileVersion);
}

TEST(ReadFileVersionInfo, OtherFilesReportOnlyTheirType) {
#ifdef _WIN32
  GTEST_SKIP() << "the file types are the shell's texts on Windows";
#endif
  TempDir dir;
  WriteText(dir / "main.hex", ":00000001FF\n");
  WriteText(dir / "README", "x");
  WriteText(dir / "script.sh", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "script.sh", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  struct Case {
    std::string File, Type;
  };
  const std::vector<Case> cases = {
      {dir / "main.hex", "HEX File"}, {dir / "README", "File"},      {dir / "script.sh", "SH File"},
      {dir.Path(), "File folder"},    {dir / "missing.hex", ""},     {"", ""},
  };
  for (const auto& c : cases) {
    TFileVersionInfo info;
    info.ProductName = "stale";
    ReadFileVersionInfo(c.File, info);
    EXPECT_EQ(info.FileType, c.Type) << c.File;
    EXPECT_EQ(info.ProductName, "") << c.File;
    EXPECT_EQ(info.FileVersion, "") << c.File;
    EXPECT_FALSE(info.IsDebug) << c.File;
  }
}

TEST(PathHelpers, SplitAndJoin) {
#ifdef _WIN32
  GTEST_SKIP() << "the table holds the forms of the other systems";
#endif
  EXPECT_EQ(ExtractFilePath("/a/b/c.hex"), "/a/b/");
  EXPECT_EQ(ExtractFilePath("c.hex"), "");
  EXPECT_EQ(ExtractFileName("/a/b/c.hex"), "c.hex");
  EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
  EXPECT_EQ(ExtractFileExt("/a/c.tar.BIN"), ".BIN");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
}

}  // namespace
}  // namespace pinwright
