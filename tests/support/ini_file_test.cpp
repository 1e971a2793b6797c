/*
 * Checks TIniFile and the helpers IniStrValue, IniIntValue and IniBoolValue on real files in a
 * temporary folder, both in what they read and in the bytes a write leaves behind. The IniTest
 * cases share one sample text, written anew before each test; the plain IniFile tests set up paths
 * of their own. The helpers take a value to store and a default, and their last argument chooses:
 * true writes the value, false only reads. Several write tests compare the whole file text, so a
 * disturbed neighbouring line or line ending fails them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "TempDir.h"
#include "support/IniTools.h"

namespace pinwright {
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// Expected results depend on the exact blanks, quotes and order here. Button1 appears twice and
// Name twice within it, so that lookups have duplicates to choose from. Write tests search for
// whole lines of this text, and the list test counts the 15 idents of Fuses, so a new line here
// can mean new expectations there.
const std::string kSample =
    "; hardware presets\n"
    "[Button1]\n"
    "Name = Pony \n"
    "  ResetPin=TxD\n"
    "SCKPin = \"RTS\" \n"
    "MOSIPin='DTR'\n"
    "Mixed=\"RTS'\n"
    "Lone=\"\n"
    "Empty=\n"
    "Quoted=\"\"\n"
    "Inner=a \"b\" c\n"
    "NAME=Second spelling\n"
    ";Hidden=1\n"
    "#AlsoHidden=1\n"
    "NoEquals\n"
    "\n"
    "[ button1 ]\n"
    "Name=Second section\n"
    "Only=in second\n"
    "[Fuses]\n"
    "Fuse1=0x1F\n"
    "Fuse2=$10\n"
    "Fuse3=12abc\n"
    "Fuse4=-7\n"
    "Fuse5=0X0a\n"
    "Big=2147483648\n"
    "Max=2147483647\n"
    "Min=-2147483648\n"
    "Hex8=0xFFFFFFFF\n"
    "Hex9=0x100000000\n"
    "Flag=true\n"
    "Two=2\n"
    "Zero=0\n"
    "Blank= \n"
    "Prefix=0x\n";

// The members must stay in this order, since File is built from Dir and Ini from File. Ini is
// constructed before SetUp writes the sample, so these tests also rely on it seeing text that
// arrives after construction.
class IniTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteText(File, kSample); }
  TempDir Dir;
  std::string File = Dir / "Interfaces.Ini";
  TIniFile Ini{File};
};

TEST_F(IniTest, StringsFollowTheProfileFileRules) {
  struct Case {
    std::string Section, Ident, Expected;
  };
  // The default passed below is the word "default", which no value in the sample equals, so a
  // lookup that finds nothing cannot be confused with an empty value.
  const std::vector<Case> cases = {
      {"Button1", "Name", "Pony"},          // trimmed; the first of two spellings wins
      {"BUTTON1", "name", "Pony"},          // sections and idents ignore case
      {"Button1", "ResetPin", "TxD"},       // blanks before the ident
      {"Button1", "SCKPin", "RTS"},         // matching double quotes go
      {"Button1", "MOSIPin", "DTR"},        // matching single quotes go
      {"Button1", "Mixed", "\"RTS'"},       // quotes that do not match stay
      {"Button1", "Lone", "\""},
      {"Button1", "Empty", ""},             // present but empty: not the default
      {"Button1", "Quoted", ""},
      {"Button1", "Inner", "a \"b\" c"},
      {"Button1", "Hidden", "default"},     // comments are no values
      {"Button1", "AlsoHidden", "default"},
      {"Button1", ";Hidden", "default"},
      {"Button1", "NoEquals", "default"},
      {"Button1", "Only", "default"},       // the first matching section only
      {"Button2", "Name", "default"},
      {"Fuses", "Name", "default"},
      {"Button1", "", "default"},
      {"  Button1 ", "\tResetPin ", "TxD"},  // the names asked for are trimmed too
      {" fuses", "Fuse1 ", "0x1F"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ini.ReadString(c.Section, c.Ident, "default"), c.Expected) << c.Section << "/" << c.Ident;
}

TEST_F(IniTest, IntegersAreDecimalOrHexAfterAPrefix) {
  struct Case {
    std::string Ident;
    int32_t Expected;
  };
  // Values must fit 32 bits: 2147483648 is one above the maximum and gives the default, while
  // 0xFFFFFFFF fills all 32 bits and reads as -1. 0x100000000 needs a 33rd bit and fails. Trailing
  // letters (12abc) or a prefix without digits (0x) reject the whole value instead of yielding the
  // part that parses.
  const std::vector<Case> cases = {
      {"Fuse1", 31}, {"Fuse2", 16}, {"Fuse3", -99}, {"Fuse4", -7}, {"Fuse5", 10},
      {"Big", -99},  {"Max", 2147483647}, {"Min", INT32_MIN}, {"Hex8", -1}, {"Hex9", -99},
      {"Flag", -99}, {"Blank", -99}, {"Prefix", -99}, {"Missing", -99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ini.ReadInteger("Fuses", c.Ident, -99), c.Expected) << c.Ident;
    // With false at the end the 5 must be ignored: it is neither returned nor stored.
    EXPECT_EQ(IniIntValue(Ini, "Fuses", c.Ident, 5, -99, false), c.Expected) << c.Ident;
  }
}

TEST_F(IniTest, BooleansAreIntegers) {
  struct Case {
    std::string Ident;
    bool Default, Expected;
  };
  // Any nonzero integer is true, so 0x1F counts as true. The word "true" is no integer and falls
  // back to the default, which is why Flag is tried with both defaults.
  const std::vector<Case> cases = {
      {"Two", false, true},  {"Zero", true, false}, {"Fuse1", false, true},
      {"Flag", true, true},  {"Flag", false, false}, {"Missing", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IniBoolValue(Ini, "Fuses", c.Ident, !c.Expected, c.Default, false), c.Expected) << c.Ident;
}

// Unlike ReadString, which returns an empty value as it is, this helper treats empty as missing.
// The reads come first because the writes further down change Name.
TEST_F(IniTest, StringHelperGivesTheDefaultForMissingOrEmptyValues) {
  EXPECT_EQ(IniStrValue(Ini, "Button1", "Name", "", "x", false), "Pony");
  EXPECT_EQ(IniStrValue(Ini, "Button1", "Empty", "", "x", false), "x");
  EXPECT_EQ(IniStrValue(Ini, "Button1", "Quoted", "", "x", false), "x");
  EXPECT_EQ(IniStrValue(Ini, "Button9", "Name", "", "x", false), "x");
  // Writing an empty value stores it and returns the default.
  EXPECT_EQ(IniStrValue(Ini, "Button1", "Name", "", "x", true), "x");
  // Read directly, the value is empty and not "d": the ident was stored, and only the helper
  // replaced it by its default.
  EXPECT_EQ(Ini.ReadString("Button1", "Name", "d"), "");
  EXPECT_EQ(IniStrValue(Ini, "Button1", "Name", "Pony2", "x", true), "Pony2");
}

TEST_F(IniTest, LongValuesAreCutAt2047Characters) {
  // The section does not exist yet, so this write creates it. The limit is checked on what is read
  // back, not on the length of the line in the file.
  Ini.WriteString("Long", "Text", std::string(3000, 'a'));
  EXPECT_EQ(Ini.ReadString("Long", "Text", "").size(), 2047u);
}

TEST_F(IniTest, AWriteChangesOnlyItsOwnLine) {
  struct Case {
    const char* What;
    std::string Section, Ident, Value;
    std::string OldLine, NewLine;  // the one line that changes
  };
  // Quoting works because the reader removes one outer pair only: "a" with its quotes is stored as
  // ""a"" and comes back as "a". A single unmatched quote is left alone by the reader and needs no
  // wrapping.
  const std::vector<Case> cases = {
      {"ident keeps its spelling", "BUTTON1", "name", "Pony", "Name = Pony \n", "Name=Pony\n"},
      {"indented ident", "button1", "RESETPIN", "RTS", "  ResetPin=TxD\n", "ResetPin=RTS\n"},
      {"integer", "Fuses", "Fuse3", "0", "Fuse3=12abc\n", "Fuse3=0\n"},
      {"blanks around the names", " Fuses ", " Fuse1\t", "2", "Fuse1=0x1F\n", "Fuse1=2\n"},
      // Values the reader would trim or unquote go in quotes and read back as given.
      {"blanks around the value", "Fuses", "Fuse1", " 2 ", "Fuse1=0x1F\n", "Fuse1=\" 2 \"\n"},
      {"a blank value", "Fuses", "Fuse1", " ", "Fuse1=0x1F\n", "Fuse1=\" \"\n"},
      {"a value in double quotes", "Fuses", "Fuse1", "\"a\"", "Fuse1=0x1F\n", "Fuse1=\"\"a\"\"\n"},
      {"a value in single quotes", "Fuses", "Fuse1", "'a'", "Fuse1=0x1F\n", "Fuse1=\"'a'\"\n"},
      {"one quote only", "Fuses", "Fuse1", "'a", "Fuse1=0x1F\n", "Fuse1='a\n"},
  };
  for (const auto& c : cases) {
    // Each case starts from the untouched sample; otherwise the Fuse1 cases would no longer find
    // their old line.
    WriteText(File, kSample);
    Ini.WriteString(c.Section, c.Ident, c.Value);
    std::string expected = kSample;
    size_t at = expected.find(c.OldLine);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, c.OldLine.size(), c.NewLine);
    EXPECT_EQ(ReadText(File), expected) << c.What;
    EXPECT_EQ(Ini.ReadString(c.Section, c.Ident, "default"), c.Value) << c.What;
  }
}

TEST_F(IniTest, ANewIdentGoesAfterTheLastValueOfItsSection) {
  Ini.WriteInteger("button1", "Fuse9", 12);
  std::string expected = kSample;
  // The 9 is the length of "NoEquals" plus its newline, and the 0 makes replace insert without
  // removing anything. The new line thus lands before the blank line and in the first of the two
  // Button1 sections, the one that reads use.
  expected.replace(expected.find("NoEquals\n") + 9, 0, "Fuse9=12\n");
  EXPECT_EQ(ReadText(File), expected);
  EXPECT_EQ(Ini.ReadInteger("Button1", "Fuse9", 0), 12);
}

TEST_F(IniTest, ANewSectionIsAddedAtTheEnd) {
  Ini.WriteBool("AT89S5253", "Lock1", true);
  EXPECT_EQ(ReadText(File), kSample + "\n[AT89S5253]\nLock1=1\n");
  // The second write must find the section just added, without another header or blank line.
  Ini.WriteBool("AT89S5253", "Lock2", false);
  EXPECT_EQ(ReadText(File), kSample + "\n[AT89S5253]\nLock1=1\nLock2=0\n");
}

TEST(IniFile, LineEndingsAndAMissingLastNewlineAreKept) {
  TempDir dir;
  struct Case {
    std::string Before, Section, Ident, Value, After;
  };
  // In these cases an added line takes the ending of the file's first line, or LF if the file was
  // empty. Changing an unterminated last line leaves it unterminated, but appending after it first
  // ends it.
  const std::vector<Case> cases = {
      {"[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n", "A", "Z", "3", "[A]\r\nX=1\r\nZ=3\r\n\r\n[B]\r\nY=2\r\n"},
      {"[A]\r\nX=1", "A", "X", "2", "[A]\r\nX=2"},
      {"[A]\nX=1", "A", "Y", "2", "[A]\nX=1\nY=2\n"},
      {"[A]\nX=1", "B", "Y", "2", "[A]\nX=1\n\n[B]\nY=2\n"},
      {"", "A", "X", "1", "[A]\nX=1\n"},
      {"[A]\n", "A", "X", "1", "[A]\nX=1\n"},
      {"; only a comment\n", "A", "X", "1", "; only a comment\n\n[A]\nX=1\n"},
      {"\xEF\xBB\xBF[A]\nX=1\n", "a", "x", "2", "\xEF\xBB\xBF[A]\nX=2\n"},
      {"[A]\nX=1\n; about B\n[B]\n", "A", "Y", "2", "[A]\nX=1\nY=2\n; about B\n[B]\n"},
      // A lone CR ends a line too: the line before keeps it, the new one stands on its own.
      {"[Fuses]\r\nFuse1=1\r", "Fuses", "Fuse2", "1", "[Fuses]\r\nFuse1=1\rFuse2=1\r\n"},
      {"[A]\rX=1\r", "A", "Y", "2", "[A]\rX=1\rY=2\r"},
      {"[A]\rX=1\r[B]\rY=1", "A", "X", "3", "[A]\rX=3\r[B]\rY=1"},
      {"[A]\nX=1\r", "B", "Y", "2", "[A]\nX=1\r\n[B]\nY=2\n"},
  };
  for (const auto& c : cases) {
    std::string file = dir / "f.ini";
    WriteText(file, c.Before);
    TIniFile ini(file);
    ini.WriteString(c.Section, c.Ident, c.Value);
    EXPECT_EQ(ReadText(file), c.After) << c.Before;
    EXPECT_EQ(ini.ReadString(c.Section, c.Ident, "missing"), c.Value) << c.Before;
  }
  // What was there before reads as it did.
  std::string file = dir / "f.ini";
  WriteText(file, "[Fuses]\r\nFuse1=1\r");
  TIniFile ini(file);
  ini.WriteInteger("Fuses", "Fuse2", 1);
  EXPECT_EQ(ini.ReadString("Fuses", "Fuse1", "missing"), "1");
  EXPECT_EQ(ini.ReadInteger("Fuses", "Fuse2", 0), 1);
}

TEST(IniFile, AMissingFileGivesDefaultsAndIsCreatedByAWrite) {
  TempDir dir;
  TIniFile ini(dir / "Fuses.Ini");
  EXPECT_EQ(ini.ReadInteger("AT89S5253", "Fuse1", 4), 4);
  EXPECT_FALSE(ini.SectionExists("AT89S5253"));
  EXPECT_FALSE(std::filesystem::exists(ini.FileName()));
  // A storing call returns the value written, 1, and not the default, 0.
  EXPECT_EQ(IniIntValue(ini, "AT89S5253", "Fuse1", 1, 0, true), 1);
  EXPECT_EQ(ReadText(ini.FileName()), "[AT89S5253]\nFuse1=1\n");
}

TEST(IniFile, AFailedWriteRaisesTheFileError) {
  TempDir dir;
  WriteText(dir / "plain", "x");
  struct Case {
    std::string File, Section, Ident, Value;
  };
  // Bad paths and unusable names or values must raise the same error. A line break would split the
  // value over two lines, "S]" would close the header early, and "I=J" would be split at the
  // equals sign.
  const std::vector<Case> cases = {
      {dir / "plain/Fuses.Ini", "S", "I", "1"},  // the folder is a file
      {dir / "missing/Fuses.Ini", "S", "I", "1"},
      {dir.Path(), "S", "I", "1"},             // the file is a folder
      {dir / "ok.ini", "S", "I", "two\nlines"},
      {dir / "ok.ini", "S]", "I", "1"},
      {dir / "ok.ini", "S", "I=J", "1"},
      {dir / "ok.ini", "S", " ", "1"},
      // These would read back as a section header or a comment and hide what follows.
      {dir / "ok.ini", "S", "[I", "1"},
      {dir / "ok.ini", "S", " [I]", "1"},
      {dir / "ok.ini", "S", ";I", "1"},
      {dir / "ok.ini", "S", "#I", "1"},
  };
  for (const auto& c : cases) {
    TIniFile ini(c.File);
    try {
      IniStrValue(ini, c.Section, c.Ident, c.Value, "", true);
      // Reached only if the call above did not throw.
      ADD_FAILURE() << "no error for " << c.File << " " << c.Section << "/" << c.Ident;
    } catch (const EFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.File);
    }
  }
  // Refused names and values must be caught before the file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "ok.ini"));
}

#ifndef _WIN32  // pipes and symbolic links
// A pipe where the file should be is neither read nor replaced, and nothing waits on
// it. The calls run in a child process under an alarm, so that a fault fails the test
// instead of hanging it.
TEST(IniFile, APipeInPlaceOfTheFileGivesDefaultsAndAWriteError) {
  TempDir dir;
  const std::string pipe = dir / "Fuses.Ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit status alone. If a call blocks, the alarm's signal kills
  // it, WIFEXITED is then false and the parent's check fails. Leaving by _exit keeps the child
  // from running destructors or the remaining tests.
  if (pid == 0) {
    ::alarm(5);
    TIniFile ini(pipe);
    bool ok = ini.ReadInteger("S", "I", 7) == 7 && ini.ReadString("S", "I", "d") == "d";
    try {
      ini.WriteInteger("S", "I", 1);
      ok = false;
    } catch (const EFileError&) {
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat st {};
  // lstat examines the path without opening it, so this check cannot block on the pipe; it shows
  // that the failed write did not put a regular file in its place.
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(IniFile, WritingThroughASymbolicLinkKeepsTheLink) {
  TempDir dir;
  WriteText(dir / "real.ini", "[A]\nX=1\n");
  std::filesystem::create_symlink(dir / "real.ini", dir / "link.ini");
  TIniFile ini(dir / "link.ini");
  ini.WriteInteger("A", "X", 2);
  // A write that swapped in a new file under the link's name would pass a plain read-back, so the
  // link and its target are checked separately.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadText(dir / "real.ini"), "[A]\nX=2\n");
}
#endif

TEST_F(IniTest, SectionAndIdentListsKeepFileOrder) {
  // The second Button1 header adds no entry, and the list below leaves out its idents, the
  // repeated NAME, the comments and the line without an equals sign.
  EXPECT_EQ(Ini.ReadSections(), (std::vector<std::string>{"Button1", "Fuses"}));
  EXPECT_EQ(Ini.ReadSection("BUTTON1"),
            (std::vector<std::string>{"Name", "ResetPin", "SCKPin", "MOSIPin", "Mixed", "Lone", "Empty", "Quoted",
                                      "Inner"}));
  EXPECT_EQ(Ini.ReadSection(" Fuses ").size(), 15u);
  // An ident with an empty value still exists, although IniStrValue would give its default.
  EXPECT_TRUE(Ini.ValueExists("button1", "empty"));
  EXPECT_TRUE(Ini.ValueExists(" Button1", "Empty "));
  EXPECT_FALSE(Ini.ValueExists("Button1", "Hidden"));
}

}  // namespace
}  // namespace pinwright
