// Where the INI files are found and where a change to one goes: the user's folder, the
// program's folder and the shipped data folder of an installed layout (bin/, share/pinwright/).
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "platform/SysCalls.h"

#include "DataFiles.h"
#include "Tools.h"
#include "TempDir.h"

namespace pinwright {
namespace {

using testing::ReadText;
using testing::TempDir;

// A prefix with bin/ and share/pinwright/, and a user folder of its own.
class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) OldConfig = old;
    pinwright::sys::setenv("XDG_CONFIG_HOME", (Root / "config").c_str());
    std::filesystem::create_directories(Root / "prefix/bin");
    std::filesystem::create_directories(Root / "prefix/share/pinwright");
  }
  void TearDown() override {
    if (OldConfig) pinwright::sys::setenv("XDG_CONFIG_HOME", OldConfig->c_str());
    else pinwright::sys::unsetenv("XDG_CONFIG_HOME");
  }

  std::string ExeDir() const { return Root / "prefix/bin/"; }
  std::string In(TDataFolder folder) const {
    switch (folder) {
      // The user folder comes from the environment; the name is joined with the system's separator.
      case TDataFolder::User: return IncludeTrailingPathDelimiter(Root / "config/pinwright") + "Fuses.Ini";
      case TDataFolder::Program: return Root / "prefix/bin/Fuses.Ini";
      case TDataFolder::Shipped: return Root / "prefix/share/pinwright/Fuses.Ini";
    }
    return {};
  }
  void Put(TDataFolder folder, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(In(folder)).parent_path());
    std::ofstream(In(folder), std::ios::binary) << text;
  }
  bool Exists(TDataFolder folder) const { return std::filesystem::exists(In(folder)); }

  TempDir Root;
  std::optional<std::string> OldConfig;
};

TEST_F(DataFilesTest, TheUserCopyWinsThenTheProgramFolderThenTheShippedCopy) {
  struct Case {
    bool user, program, shipped;
    std::optional<TDataFolder> found;
  };
  const Case cases[] = {
      {true, true, true, TDataFolder::User},
      {false, true, true, TDataFolder::Program},
      {false, false, true, TDataFolder::Shipped},
      {true, false, true, TDataFolder::User},
      {false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.user) + std::to_string(c.program) + std::to_string(c.shipped));
    std::filesystem::remove_all(Root / "config");
    for (auto [present, folder] : {std::pair{c.user, TDataFolder::User}, std::pair{c.program, TDataFolder::Program},
                                   std::pair{c.shipped, TDataFolder::Shipped}}) {
      std::filesystem::remove(In(folder));
      if (present) Put(folder, "x");
    }
    const TDataFile f = FindDataFile(ExeDir(), "Fuses.Ini");
    if (!c.found) {
      EXPECT_TRUE(f.Path.empty());
      continue;
    }
    EXPECT_EQ(f.Folder, *c.found);
    EXPECT_TRUE(std::filesystem::equivalent(f.Path, In(*c.found)));
  }
}

TEST_F(DataFilesTest, OnlyPlainFilesCount) {
  std::filesystem::create_directories(In(TDataFolder::User));  // a folder of that name
  Put(TDataFolder::Shipped, "x");
  EXPECT_EQ(FindDataFile(ExeDir(), "Fuses.Ini").Folder, TDataFolder::Shipped);
}

TEST_F(DataFilesTest, AChangeToTheShippedCopyGoesIntoAUserCopyMadeFromIt) {
  Put(TDataFolder::Shipped, "[AT89S5253]\nFuse1=1\n");
  ::chmod(In(TDataFolder::Shipped).c_str(), 0444);
  std::string error;
  const TDataFile f = DataFileToChange(ExeDir(), "Fuses.Ini", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(f.Folder, TDataFolder::User);
  EXPECT_EQ(f.Path, In(TDataFolder::User));
  EXPECT_EQ(ReadText(In(TDataFolder::User)), "[AT89S5253]\nFuse1=1\n");
  EXPECT_EQ(::access(f.Path.c_str(), W_OK), 0);  // not read-only like its source
  // The copy is the one in use from now on; no temporary file is left beside it.
  EXPECT_EQ(FindDataFile(ExeDir(), "Fuses.Ini").Folder, TDataFolder::User);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root / "config/pinwright"),
                          std::filesystem::directory_iterator{}),
            1);
}

TEST_F(DataFilesTest, AChangeStaysInAUserCopyOrAWritableProgramFolder) {
  for (TDataFolder folder : {TDataFolder::Program, TDataFolder::User}) {
    Put(folder, "mine");
    std::string error;
    const TDataFile f = DataFileToChange(ExeDir(), "Fuses.Ini", error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(f.Folder, folder);
    EXPECT_EQ(f.Path, In(folder));
  }
  EXPECT_FALSE(Exists(TDataFolder::Shipped));
}

TEST_F(DataFilesTest, WithoutAnyFileNothingIsMadeAndWithoutAUserFolderTheChangeFails) {
  std::string error = "old";
  EXPECT_TRUE(DataFileToChange(ExeDir(), "Fuses.Ini", error).Path.empty());
  EXPECT_EQ(error, "");
  EXPECT_FALSE(std::filesystem::exists(Root / "config"));

  // The user's folder cannot be made: a plain file stands where it would go.
  Put(TDataFolder::Shipped, "x");
  std::ofstream(Root / "config") << "in the way";
  EXPECT_TRUE(DataFileToChange(ExeDir(), "Fuses.Ini", error).Path.empty());
  EXPECT_EQ(error, "Cannot create file " + In(TDataFolder::User));
  EXPECT_EQ(ReadText(In(TDataFolder::Shipped)), "x");
}

}  // namespace
}  // namespace pinwright
