// The command-line parser: options by their first four characters, "/cf:" options files,
// the report of unknown entries and "parameters.err".
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "MainUnit.h"
#include "Settings.h"
#include "SetupUnit.h"
#include "bus/AVRProgTool.h"
#include "platform/Clock.h"
#include "platform/store/IniFile.h"
#include "platform/store/RegistryStore.h"
#include "support/DataFiles.h"
#include "support/IniTools.h"
#include "support/ProgramData.h"
#include "support/Tools.h"
#include "user_folder.h"

namespace pinwright {
namespace {

// Binary mode keeps the line ends as they are on disk, so comparisons with "\n" are exact on every
// platform. A file that cannot be opened gives an empty string, not an error, so tests check for
// absence with std::filesystem::exists instead.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the parser without a window: Target points at Data for the results, and its callbacks
// answer from Ports or record into PortsSet and Reports, which the tests then compare.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    // The trailing slash is needed because ErrFile() and WriteOptions() append the file name
    // directly.
    Data.ExeDir = Dir.path().toStdString() + "/";
    Target.Data = &Data;
    // The match is exact and case-sensitive. That is why "/comsim" fails although SIM is in the
    // list: the parser asks for COMSIM.
    Target.PortExists = [this](const std::string& name) {
      return std::find(Ports.begin(), Ports.end(), name) != Ports.end();
    };
    Target.SetPort = [this](const std::string& name) { PortsSet.push_back(name); };
    Target.Report = [this](const std::string& text, TReportKind kind) { Reports.push_back({text, kind}); };
  }
  std::string ErrFile() const { return Data.ExeDir + "parameters.err"; }
  // Binary mode lets "\r", "\r\n" and a byte-order mark reach the parser unchanged. The unnamed
  // stream closes at the end of its statement, so the file is complete before its path is
  // returned.
  std::string WriteOptions(const std::string& name, const std::string& text) {
    const std::string path = Data.ExeDir + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  QTemporaryDir Dir;
  TData Data;
  TCommandLineTarget Target;
  // The ports this pretended system has; COM7 is left out so that a request for it is reported.
  std::vector<std::string> Ports = {"COM1", "COM3", "SIM"};
  std::vector<std::string> PortsSet;
  std::vector<std::pair<std::string, TReportKind>> Reports;
};

using Reported = std::vector<std::pair<std::string, TReportKind>>;
const std::pair<std::string, TReportKind> kWrong = {"Wrong Parameter found !", rkError};

// One row of the table. When an entry is unknown, errFile lists all entries that were parsed, not
// just the unknown one: "/bat", "-x", "/com3" gives three lines.
struct Case {
  const char* name;
  std::vector<std::string> args;   // "@" is replaced by the options file's path
  const char* options;             // options file text, nullptr: none
  bool batch;
  std::string cmdLinePort;
  std::vector<std::string> portsSet;
  Reported reports;
  std::optional<std::string> errFile;  // parameters.err afterwards; nullopt: not written
};

// The first four characters choose the option and the rest is its value: "/com3" splits into
// "/com" and "3" and asks for COM3, while "/com:COM3" asks for "COM:COM3". "/batch" is cut to
// "/bat", but "/b" is too short to match. In options files "\n", "\r\n" and a lone "\r" each end
// an entry, so "  /bat\r/ssp\r" holds two, the first unknown because its four characters are "
// /b".
TEST_F(CommandLineTest, EntriesFromArgumentsAndOptionsFiles) {
  const Case cases[] = {
      {"lower-case port", {"/com3"}, nullptr, false, "COM3", {"COM3"}, {}, std::nullopt},
      {"upper-case port", {"/COM3"}, nullptr, false, "COM3", {"COM3"}, {}, std::nullopt},
      {"colon kept in the name", {"/com:COM3"}, nullptr, false, "", {},
       {{"COM-Port COM:COM3 not availible !", rkError}}, std::nullopt},
      {"port the system lacks", {"/Com7"}, nullptr, false, "", {}, {{"COM-Port COM7 not availible !", rkError}},
       std::nullopt},
      {"port letters kept exact", {"/comsim"}, nullptr, false, "", {}, {{"COM-Port COMSIM not availible !", rkError}},
       std::nullopt},
      {"/batch counts as /bat", {"/batch"}, nullptr, true, "", {}, {}, std::nullopt},
      {"/b is unknown", {"/b"}, nullptr, false, "", {}, {kWrong}, "/b\n"},
      {"doubled option counts twice", {"/com3", "/COM3"}, nullptr, false, "COM3", {"COM3", "COM3"}, {}, std::nullopt},
      {"known options without effect", {"/ssp", "/LOG", "/dbv", "/sys1", "/dr:x", "/sn:12", "/tg:AT"}, nullptr, false,
       "", {}, {}, std::nullopt},
      {"unknown among known", {"/bat", "-x", "/com3"}, nullptr, true, "COM3", {"COM3"}, {kWrong}, "/bat\n-x\n/com3\n"},
      {"/cf: second is an unknown entry", {"/bat", "/cf:@"}, "/com3\n", true, "", {}, {kWrong}, "/bat\n/cf:@\n"},
      {"/cf: first ignores every further argument", {"/cf:@", "/b", "junk"}, "/bat\r\n/com3\r\n", true, "COM3",
       {"COM3"}, {}, std::nullopt},
      {"/CF: in capitals", {"/CF:@"}, "/bat\n", true, "", {}, {}, std::nullopt},
      {"/Cf: mixed", {"/Cf:@"}, "/bat", true, "", {}, {}, std::nullopt},
      {"options file with an empty line", {"/cf:@"}, "/bat\n\n/ssp\n", true, "", {}, {kWrong}, "/bat\n\n/ssp\n"},
      {"leading blanks make an entry unknown", {"/cf:@"}, "  /bat\r/ssp\r", false, "", {}, {kWrong},
       "  /bat\n/ssp\n"},
      {"empty options file", {"/cf:@"}, "", false, "", {}, {}, std::nullopt},
      {"byte-order mark before the first entry", {"/cf:@"}, "\xEF\xBB\xBF/com3\n/bat\n", true, "COM3", {"COM3"}, {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Data is assigned in place because Target.Data keeps pointing at it. This also empties
    // ExeDir, which must be set again before ErrFile() is used.
    Data = TData{};
    Data.ExeDir = Dir.path().toStdString() + "/";
    PortsSet.clear();
    Reports.clear();
    // A file left by an earlier row would fail the rows that expect none. Removing a file that
    // does not exist is no error here.
    std::filesystem::remove(ErrFile());
    std::string path;
    // Only nullptr skips the file; an empty text still creates one, which the "empty options file"
    // row depends on.
    if (c.options != nullptr) path = WriteOptions("options.txt", c.options);
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, path);
    }
    ParseCommandLine(Target, args);
    EXPECT_EQ(Data.BatchMode, c.batch);
    EXPECT_EQ(Data.CmdLinePort, c.cmdLinePort);
    EXPECT_EQ(PortsSet, c.portsSet);
    EXPECT_EQ(Reports, c.reports);
    if (c.errFile) {
      std::string expected = *c.errFile;
      // The log repeats an entry as it was passed, so the expected text needs the same path put in
      // as the argument.
      if (auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);
      EXPECT_EQ(ReadAll(ErrFile()), expected);
    } else {
      EXPECT_FALSE(std::filesystem::exists(ErrFile()));
    }
  }
}

TEST_F(CommandLineTest, NoArgumentsDoNothing) {
  ParseCommandLine(Target, {});
  EXPECT_TRUE(Reports.empty());
  EXPECT_FALSE(std::filesystem::exists(ErrFile()));
}

TEST_F(CommandLineTest, OnlyKnownOptionsLeaveAnOlderParametersErrInPlace) {
  std::ofstream(ErrFile(), std::ios::binary) << "/old\n";
  // With nothing unknown the parser neither writes nor deletes the file, so the older content
  // stays.
  ParseCommandLine(Target, {"/bat", "/com3"});
  EXPECT_EQ(ReadAll(ErrFile()), "/old\n");
  ParseCommandLine(Target, {"/new"});
  EXPECT_EQ(ReadAll(ErrFile()), "/new\n");  // replaced, not appended
}

TEST_F(CommandLineTest, MissingOptionsFileThrowsItsReadErrorAndNothingTakesEffect) {
  const std::string missing = Data.ExeDir + "no-such-options.txt";
  try {
    // "/bat" follows to show that a failed options file does not make the parser fall back to the
    // remaining arguments.
    ParseCommandLine(Target, {"/cf:" + missing, "/bat"});
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing);
  }
  EXPECT_FALSE(Data.BatchMode);
  EXPECT_TRUE(Reports.empty());  // n is 0: nothing to report
  EXPECT_FALSE(std::filesystem::exists(ErrFile()));
}

TEST_F(CommandLineTest, OptionsFileThatIsNoPlainFileIsRefusedWithoutReading) {
  // A folder and a device without end: reading /dev/zero to its end would never return, so the
  // refusal has to come before the first read. The message is the same as for a missing file.
  for (const std::string& name : {Dir.path().toStdString(), std::string("/dev/zero")}) {
    SCOPED_TRACE(name);
    try {
      ParseCommandLine(Target, {"/cf:" + name});
      FAIL() << "no error";
    } catch (const EFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + name);
    }
  }
  EXPECT_TRUE(Reports.empty());
}

// A program folder that takes no file (an installed program): the entries go into the user's
// folder; when that cannot be made either, the error comes after the report and the entries stand.
TEST_F(CommandLineTest, ParametersErrGoesToTheUsersFolderWhenTheProgramFolderTakesNone) {
  // This folder is never created, so parameters.err cannot be written there and the user's folder
  // has to take it.
  Data.ExeDir = Dir.path().toStdString() + "/no-such-folder/";
  test::TUserFolderAt user(Dir.path().toStdString() + "/config");
  ParseCommandLine(Target, {"/x"});
  EXPECT_EQ(Reports, (Reported{kWrong}));
  std::ifstream in(Dir.path().toStdString() + "/config/pinwright/parameters.err");
  std::string line;
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "/x");

  Reports.clear();
  // A plain file now stands where the user's folder should be, so no folder can be made below it
  // and the second place fails too.
  std::ofstream(Dir.path().toStdString() + "/in-the-way") << "x";
  user.Move(Dir.path().toStdString() + "/in-the-way");
  try {
    ParseCommandLine(Target, {"/bat", "/x", "/com3"});
    // Unlike FAIL(), this does not leave the test, so the checks after the catch still run.
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    // The error names the path in the program folder, not the one in the user's folder that was
    // tried after it.
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + Data.ExeDir + "parameters.err");
  }
  EXPECT_EQ(Reports, (Reported{kWrong}));
  EXPECT_TRUE(Data.BatchMode);
  // "/com3" stands after the unknown "/x" and still took effect, so an unknown entry does not stop
  // the parsing.
  EXPECT_EQ(PortsSet, std::vector<std::string>{"COM3"});
}

TEST_F(CommandLineTest, ConfigFolderInBothSpellingsComesFirstInTheLookup) {
  const std::string dir = Dir.path().toStdString() + "/site";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/Interfaces.Ini") << "[Button1]\n";
  // The same file lies in both folders, so the folder reported by the lookup shows which place was
  // searched first.
  std::ofstream(Data.ExeDir + "Interfaces.Ini") << "[Button1]\n";
  struct Case {
    std::vector<std::string> args;
    Reported reports;
  };
  // The two-argument form takes the next entry as its value, so the folder name is not reported as
  // unknown. A missing folder has its own message and does not cause a parameters.err.
  const Case cases[] = {
      {{"/cd:" + dir}, {}},
      {{"/CD:" + dir, "/bat"}, {}},
      {{"--config-dir", dir}, {}},
      {{"--config-dir=" + dir}, {}},
      {{"/cd:" + dir + "/missing"}, {{"Config folder " + dir + "/missing not found !", rkError}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Reports.clear();
    // The named folder is kept outside the fixture. Without this reset, a folder set by an earlier
    // row could still answer the lookup after the loop.
    SetConfigDir("");
    ParseCommandLine(Target, c.args);
    EXPECT_EQ(Reports, c.reports);
    EXPECT_FALSE(std::filesystem::exists(ErrFile()));
  }
  // The last one named a missing folder: the lookup falls through to the other places.
  EXPECT_EQ(FindDataFile(Data.ExeDir, "Interfaces.Ini").Folder, TDataFolder::Program);
  ParseCommandLine(Target, {"/cd:" + dir});
  const TDataFile found = FindDataFile(Data.ExeDir, "Interfaces.Ini");
  EXPECT_EQ(found.Folder, TDataFolder::Named);
  EXPECT_EQ(found.Path, IncludeTrailingPathDelimiter(dir) + "Interfaces.Ini");
  // Clears the shared setting so that later tests in the same process do not search this temporary
  // folder.
  SetConfigDir("");
}

// An installed program (share/pinwright/ beside bin/) writes parameters.err into the user's
// state folder, even where it may write its own folder (root).
TEST_F(CommandLineTest, AnInstalledProgramKeepsParametersErrInTheStateFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the installed layout of Linux (bin/ beside share/pinwright/, XDG_STATE_HOME)";
#endif
  const std::string root = Dir.path().toStdString();
  std::filesystem::create_directories(root + "/usr/bin");
  std::filesystem::create_directories(root + "/usr/share/pinwright");
  Data.ExeDir = root + "/usr/bin/";
  // The variable belongs to the whole process, so its value is saved here and put back straight
  // after the parse, before any check.
  const QByteArray oldState = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(root + "/state"));
  ParseCommandLine(Target, {"/x"});
  qputenv("XDG_STATE_HOME", oldState);
  EXPECT_EQ(Reports, (Reported{kWrong}));
  // usr/bin exists and was just created by this test, so the missing file shows a choice of
  // folder, not a failed write.
  EXPECT_FALSE(std::filesystem::exists(root + "/usr/bin/parameters.err"));
  EXPECT_EQ(ReadAll(root + "/state/pinwright/parameters.err"), "/x\n");
}

// ---- through the main window ----------------------------------------------------------------

class CommandLineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
  // Setup was built on Main's bus and holds a pointer to Main, so it has to go first. The store
  // and the clock outlive both, being members destroyed after TearDown.
  void TearDown() override {
    Setup.reset();
    Main.reset();
    QApplication::processEvents();
  }
  // Arguments, program path and box hook are all in place before the window is shown, so that a
  // box raised during start-up is already caught.
  void Start(const std::vector<std::string>& args) {
    Main = std::make_unique<TMainFRM>();
    UseStoredSettings(*Main);
    // No such file is created; its folder is what counts, as parameters.err is expected there.
    Main->ProgramFile = Dir.path().toStdString() + "/pinwright";
    Main->Arguments = args;
    // Records the text and answers OK at once, as a modal box would otherwise wait for a user.
    Main->OnBoxShown = [this](QMessageBox& box, const TMessageBoxRequest& request) {
      Boxes.push_back(request.Text);
      box.done(QMessageBox::Ok);
    };
    Setup = std::make_unique<TSetupFRM>(Main->Bus(), Main.get());
    Main->SetSetupForm(Setup.get());
    Main->show();
    QApplication::processEvents();
  }

  // The order of these members matters: UseClock refers to Clock, and clock and store must exist
  // before the window and outlast it.
  VirtualClock Clock{1000, 2000};
  ScopedClock UseClock{Clock};
  ScopedRegistryStore Store{std::make_unique<MemoryRegistryStore>()};
  QTemporaryDir Dir;
  std::unique_ptr<TMainFRM> Main;
  std::unique_ptr<TSetupFRM> Setup;
  std::vector<std::string> Boxes;
};

TEST_F(CommandLineWindowTest, UnknownEntryIsReportedAndWrittenBesideTheProgram) {
  Start({"/bat", "/b"});
  EXPECT_TRUE(ProgData.BatchMode);
  EXPECT_EQ(Boxes, std::vector<std::string>{"Wrong Parameter found !"});
  EXPECT_EQ(ReadAll(Dir.path().toStdString() + "/parameters.err"), "/bat\n/b\n");
}

TEST_F(CommandLineWindowTest, ErrorInTheParserShowsItsBoxAndStartUpGoesOn) {
  // Stored settings that must be loaded, and not be overwritten with defaults at exit.
  RegIntValue(SettingsKey, "Left", 37, 0, true);
  RegIntValue(SettingsKey, "SCKPulse", 42, 0, true);
  const std::string missing = Dir.path().toStdString() + "/missing.txt";
  Start({"/cf:" + missing});
  EXPECT_EQ(Boxes, std::vector<std::string>{"Cannot open file " + missing});
  // The stored 42 arrives although the parser threw, so start-up went on to load the settings.
  EXPECT_EQ(Main->Bus().SCKPulse(), 42);
  EXPECT_EQ(Main->x(), 37);
  // The windows are destroyed here, not in TearDown, so that whatever closing them saves is in the
  // store before the last check.
  Setup.reset();
  Main.reset();
  // This call reads: the -1 would come back if the value were gone, and a default written at exit
  // would differ from 42.
  EXPECT_EQ(RegIntValue(SettingsKey, "SCKPulse", 0, -1, false), 42);
}

}  // namespace
}  // namespace pinwright
