// Where the INI files are found and where a change to one goes: the --config-dir folder, the
// user's folder, the system's folders, the program's folder and the shipped data folder of an
// installed layout (bin/, share/pinwright/); and where parameters.err goes.
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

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
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_STATE_HOME"})
      if (const char* old = std::getenv(name)) Old[name] = old;
    pinwright::sys::setenv("XDG_CONFIG_HOME", (Root / "config").c_str());
    // The second system folder is the one used; the first stays empty.
    pinwright::sys::setenv("XDG_CONFIG_DIRS", (Root / "xdg1:relative:" + Root / "xdg2").c_str());
    pinwright::sys::setenv("XDG_STATE_HOME", (Root / "state").c_str());
    std::filesystem::create_directories(Root / "prefix/bin");
    std::filesystem::create_directories(Root / "prefix/share/pinwright");
  }
  void TearDown() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_STATE_HOME"}) {
      if (Old.count(name)) pinwright::sys::setenv(name, Old[name].c_str());
      else pinwright::sys::unsetenv(name);
    }
    SetConfigDir("");
  }

  std::string ExeDir() const { return Root / "prefix/bin/"; }
  std::string In(TDataFolder folder) const {
    switch (folder) {
      // The user folder comes from the environment; the name is joined with the system's separator.
      case TDataFolder::User: return IncludeTrailingPathDelimiter(Root / "config/pinwright") + "Fuses.Ini";
      case TDataFolder::Program: return Root / "prefix/bin/Fuses.Ini";
      case TDataFolder::Shipped: return Root / "prefix/share/pinwright/Fuses.Ini";
      case TDataFolder::Named: return Root / "named/Fuses.Ini";
      case TDataFolder::System: return Root / "xdg2/pinwright/Fuses.Ini";
    }
    return {};
  }
  void Put(TDataFolder folder, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(In(folder)).parent_path());
    std::ofstream(In(folder), std::ios::binary) << text;
  }
  bool Exists(TDataFolder folder) const { return std::filesystem::exists(In(folder)); }

  TempDir Root;
  std::map<std::string, std::string> Old;
};

TEST_F(DataFilesTest, NamedThenUserThenSystemThenProgramThenShipped) {
  SetConfigDir(Root / "named");
  const TDataFolder order[] = {TDataFolder::Named, TDataFolder::User, TDataFolder::System, TDataFolder::Program,
                               TDataFolder::Shipped};
  // Each case: which of the five places hold a file (a bit each, in lookup order).
  for (unsigned present = 0; present < 32; ++present) {
    SCOPED_TRACE(present);
    std::optional<TDataFolder> expected;
    for (int i = 0; i < 5; ++i) {
      std::filesystem::remove(In(order[i]));
      if (present & (1u << i)) {
        Put(order[i], "x");
        if (!expected) expected = order[i];
      }
    }
    const TDataFile f = FindDataFile(ExeDir(), "Fuses.Ini");
    if (!expected) {
      EXPECT_TRUE(f.Path.empty());
      continue;
    }
    EXPECT_EQ(f.Folder, *expected);
    EXPECT_TRUE(std::filesystem::equivalent(f.Path, In(*expected)));
  }
}

TEST_F(DataFilesTest, SystemFoldersFromXdgConfigDirsOrTheAdministratorsFolder) {
  struct Case {
    const char* dirs;  // nullptr: unset
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"/a:/b/", {"/a", "/b/"}},
      {"rel:/a::", {"/a"}},  // the XDG rules ignore relative and empty entries
      {"", {"/etc"}},
      {nullptr, {"/etc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirs ? c.dirs : "(unset)");
    std::vector<std::string> expected;
    for (const std::string& dir : c.expected) expected.push_back(IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(dir) + "pinwright"));
#ifdef _WIN32
    if (!c.dirs || !*c.dirs) {
      pinwright::sys::unsetenv("XDG_CONFIG_DIRS");
      EXPECT_TRUE(SystemDataDirs().empty());  // no administrator's folder on Windows
      continue;
    }
#endif
    if (c.dirs) pinwright::sys::setenv("XDG_CONFIG_DIRS", c.dirs);
    else pinwright::sys::unsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(SystemDataDirs(), expected);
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

TEST_F(DataFilesTest, AChangeToASystemCopyGoesIntoAUserCopyEvenWhereTheSystemCopyIsWritable) {
  // Writable here (the test's own folder), as /etc/pinwright is for root.
  Put(TDataFolder::System, "site");
  std::string error;
  const TDataFile f = DataFileToChange(ExeDir(), "Fuses.Ini", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(f.Folder, TDataFolder::User);
  EXPECT_EQ(ReadText(In(TDataFolder::User)), "site");
  EXPECT_EQ(ReadText(In(TDataFolder::System)), "site");
}

TEST_F(DataFilesTest, AChangeToTheNamedFolderStaysThereOrIsRefused) {
  SetConfigDir(Root / "named");
  Put(TDataFolder::Named, "mine");
  Put(TDataFolder::Shipped, "x");
  std::string error;
  EXPECT_EQ(DataFileToChange(ExeDir(), "Fuses.Ini", error).Folder, TDataFolder::Named);
  EXPECT_EQ(error, "");
#ifndef _WIN32
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  ::chmod(In(TDataFolder::Named).c_str(), 0444);
  // A user copy would lose to the named folder: the change is refused, nothing is copied.
  EXPECT_TRUE(DataFileToChange(ExeDir(), "Fuses.Ini", error).Path.empty());
  EXPECT_EQ(error, "Cannot write file " + In(TDataFolder::Named));
  EXPECT_FALSE(Exists(TDataFolder::User));
#endif
}

TEST_F(DataFilesTest, ParametersErrGoesIntoTheStateFolderWhenInstalledElseBesideTheProgram) {
  // Installed: the shipped data folder exists, even where the program's folder is writable.
  EXPECT_TRUE(InstalledLayout(ExeDir()));
  EXPECT_EQ(NoteFolder(ExeDir()), IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(Root / "state") + "pinwright"));
  EXPECT_TRUE(std::filesystem::is_directory(Root / "state/pinwright"));
  // The build tree: beside the program.
  std::filesystem::remove_all(Root / "prefix/share");
  EXPECT_FALSE(InstalledLayout(ExeDir()));
  EXPECT_EQ(NoteFolder(ExeDir()), ExeDir());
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
