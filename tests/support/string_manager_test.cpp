#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#endif
#include "platform/SysCalls.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "TempDir.h"
#include "support/StrMan.h"

namespace pinwright {
namespace {

TEST(StringManager, PosFromAndTextAfter) {
  struct Case {
    std::string Sub, S;
    int Start, Pos;
    std::string After;
  };
  const std::vector<Case> cases = {
      {"/cf:", "/cf:x.txt", 1, 1, "x.txt"},
      {"/cf:", "/CF:x.txt", 1, 0, ""},  // case-sensitive
      {"/", "/com3 /bat", 1, 1, "com3 /bat"},
      {"/", "/com3 /bat", 2, 7, "bat"},
      {"/", "/com3 /bat", 7, 7, "bat"},
      {"/", "/com3 /bat", 8, 0, ""},
      {"/", "/com3", 0, 1, "com3"},     // a start below 1 counts as 1
      {"/", "/com3", -5, 1, "com3"},
      {"3", "/com3", 5, 5, ""},         // found at the very end: nothing after it
      {"3", "/com3", 6, 0, ""},         // beyond the end
      {"com3x", "/com3", 1, 0, ""},     // does not fit
      {"aa", "aaa", 2, 2, ""},
      {"a", "aXa", 2, 3, ""},
      {"", "abc", 1, 0, ""},
      {"a", "", 1, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringManager.PosFrom(c.Sub, c.S, c.Start), c.Pos) << c.Sub << " in " << c.S << " from " << c.Start;
    EXPECT_EQ(StringManager.TextAfter(c.Sub, c.S, c.Start), c.After) << c.Sub << " in " << c.S;
  }
}

TEST(StringManager, TextBeforeLast) {
  struct Case {
    std::string Sub, S, Expected;
  };
  const std::vector<Case> cases = {
      {".", "0.1.0.0", "0.1.0"}, {".", "0.1.0", "0.1"}, {".", "no dot", "no dot"},
      {"ab", "abXab", "abX"},    {"", "text", "text"},  {"long", "lon", "lon"},
      {"x", "x", ""},            {"aa", "aaa", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringManager.TextBeforeLast(c.Sub, c.S), c.Expected) << c.S;
}

TEST(StringManager, RemoveText) {
  struct Case {
    std::string Sub, S, Expected;
  };
  const std::vector<Case> cases = {
      {"/", "/COM3", "COM3"},      {"/", "COM3", "COM3"}, {"/", "//a//b/", "ab"}, {"ab", "aabb", "ab"},
      {"", "abc", "abc"},          {"a", "", ""},         {"abc", "abc", ""},     {"/dr:", "/dr:/dr:x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringManager.RemoveText(c.Sub, c.S), c.Expected) << c.S;
}

TEST(StringManager, AsciiConvertsInEveryLocale) {
  for (const char* name : {"C", "C.UTF-8", "no-such-locale"}) {
    TStringManager m(name);
    EXPECT_EQ(m.UpperCase("/com3 Tx?"), "/COM3 TX?") << name;
    EXPECT_EQ(m.LowerCase("C:\\TOOLS\\PROG.EXE"), "c:\\tools\\prog.exe") << name;
  }
}

TEST(StringManager, Utf8TextIsNeverBroken) {
  TStringManager m("C.UTF-8");
  const std::string text = "\xC3\x84pfel \xC3\xA4rger \xE2\x82\xAC /Dir";  // Äpfel ärger € /Dir
  EXPECT_EQ(m.LowerCase(text), "\xC3\x84pfel \xC3\xA4rger \xE2\x82\xAC /dir");
  EXPECT_EQ(m.UpperCase(text), "\xC3\x84PFEL \xC3\xA4RGER \xE2\x82\xAC /DIR");
  for (int c = 0x80; c < 256; ++c) {
    EXPECT_EQ(static_cast<unsigned char>(m.UpperChar(static_cast<char>(c))), c);
    EXPECT_EQ(static_cast<unsigned char>(m.LowerChar(static_cast<char>(c))), c);
  }
}

// The C library keeps the locale search path it builds for LOCPATH for good; that is
// not a leak of ours.
class IgnoreLibraryLeaks {
 public:
  IgnoreLibraryLeaks() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~IgnoreLibraryLeaks() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  IgnoreLibraryLeaks(const IgnoreLibraryLeaks&) = delete;
  IgnoreLibraryLeaks& operator=(const IgnoreLibraryLeaks&) = delete;
};

#ifndef _WIN32  // named POSIX locales
bool IsLatin1Locale(const char* name) {
  locale_t loc = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
  if (!loc) return false;
  bool latin1 = std::strcmp(nl_langinfo_l(CODESET, loc), "ISO-8859-1") == 0;
  freelocale(loc);
  return latin1;
}

// Builds a German ISO-8859-1 locale below dir when the system has none installed.
bool BuildLatin1Locale(const std::string& dir) {
  std::string out = dir + "/de_DE.ISO-8859-1";
  const char* argv[] = {"localedef", "-i", "de_DE", "-f", "ISO-8859-1", out.c_str(), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StringManager, SingleByteLocalesConvertAccentedLetters) {
  testing::TempDir dir;
  std::string name;
  for (const char* candidate : {"de_DE.ISO-8859-1", "en_US.ISO-8859-1", "de_DE", "en_US"})
    if (IsLatin1Locale(candidate)) {
      name = candidate;
      break;
    }
  const char* oldPath = pinwright::sys::getenv("LOCPATH");
  std::string savedPath = oldPath ? oldPath : "";
  const IgnoreLibraryLeaks ignoreLibraryLeaks;
  if (name.empty() && BuildLatin1Locale(dir.Path())) {
    pinwright::sys::setenv("LOCPATH", dir.Path().c_str());
    if (IsLatin1Locale("de_DE.ISO-8859-1")) name = "de_DE.ISO-8859-1";
  }
  std::unique_ptr<TStringManager> m;
  if (!name.empty()) m = std::make_unique<TStringManager>(name.c_str());
  if (oldPath) pinwright::sys::setenv("LOCPATH", savedPath.c_str()); else pinwright::sys::unsetenv("LOCPATH");
  if (!m) GTEST_SKIP() << "no ISO-8859-1 locale available";
  EXPECT_EQ(m->LowerCase("\xC4pfel"), "\xE4pfel");  // A with umlaut
  EXPECT_EQ(m->UpperCase("\xE4rger"), "\xC4RGER");
  EXPECT_EQ(m->UpperCase("\xFF"), "\xFF");  // y with diaeresis has no upper case in this code page
  EXPECT_EQ(m->LowerCase("\xC4\xD6\xDC").size(), 3u);
}
#endif

}  // namespace
}  // namespace pinwright
