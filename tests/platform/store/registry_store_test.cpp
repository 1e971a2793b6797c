#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include "platform/SysCalls.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/store/RegistryStore.h"

namespace pinwright {
namespace {


using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

const std::string kKey = "SOFTWARE\\Veltmar\\Pinwright";

std::vector<uint8_t> Sz(const std::string& s) {
  std::vector<uint8_t> d(s.begin(), s.end());
  d.push_back(0);
  return d;
}

std::vector<uint8_t> DWord(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

#ifndef _WIN32  // the file store is the store of the other systems
class FileStoreTest : public ::testing::Test {
 protected:
  TempDir Dir;
  FileRegistryStore Store{Dir.Path()};
  std::string File() const { return Store.FileOf(HKEY_CURRENT_USER); }

  bool Read(const std::string& key, const std::string& name, uint32_t& type, std::vector<uint8_t>& data) {
    return Store.ReadValue(HKEY_CURRENT_USER, key, name, type, data);
  }
  bool Has(const std::string& name) {
    uint32_t type;
    std::vector<uint8_t> data;
    return Read(kKey, name, type, data);
  }
};

TEST_F(FileStoreTest, WritesTheRegedit4TextWithEscapedStrings) {
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "Left", REG_DWORD, DWord(100)));
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "Port", REG_SZ, Sz("COM1")));
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "Last\"File", REG_SZ, Sz("C:\\dir\\\"x\".hex")));
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "", REG_SZ, Sz("default")));
  EXPECT_EQ(File(), Dir / "HKEY_CURRENT_USER.reg");
  EXPECT_EQ(ReadText(File()),
            "REGEDIT4\n"
            "\n[HKEY_CURRENT_USER\\SOFTWARE]\n"
            "\n[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar]\n"
            "\n[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright]\n"
            "\"Left\"=dword:00000064\n"
            "\"Port\"=\"COM1\"\n"
            "\"Last\\\"File\"=\"C:\\\\dir\\\\\\\"x\\\".hex\"\n"
            "@=\"default\"\n"
            "\n");
}

TEST_F(FileStoreTest, EveryValueReadsBackWithItsTypeAndBytes) {
  struct Case {
    std::string Name;
    uint32_t Type;
    std::vector<uint8_t> Data;
  };
  const std::vector<Case> cases = {
      {"Left", REG_DWORD, DWord(100)},
      {"Negative", REG_DWORD, DWord(0xFFFFFFF6u)},
      {"Five", REG_SZ, Sz("5")},
      {"Empty", REG_SZ, Sz("")},
      {"Quotes", REG_SZ, Sz("a \"b\" \\c\\ \\\\")},
      {"Utf8", REG_SZ, Sz("Gr\xC3\xB6\xC3\x9F" "e")},
      {"LineBreak", REG_SZ, Sz("one\ntwo\r\n")},
      {"NoNul", REG_SZ, {'a', 'b'}},
      {"ShortDWord", REG_DWORD, {1, 2}},
      {"Binary", REG_BINARY, {0, 0xFF, 0x10}},
      {"EmptyBinary", REG_BINARY, {}},
      {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
      {"Odd\\Name", REG_SZ, Sz("x")},
      {"", REG_DWORD, DWord(7)},
  };
  for (const auto& c : cases)
    ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, c.Name, c.Type, c.Data)) << c.Name;
  FileRegistryStore fresh(Dir.Path());
  for (const auto& c : cases) {
    uint32_t type = 99;
    std::vector<uint8_t> data;
    ASSERT_TRUE(fresh.ReadValue(HKEY_CURRENT_USER, kKey, c.Name, type, data)) << c.Name;
    EXPECT_EQ(type, c.Type) << c.Name;
    EXPECT_EQ(data, c.Data) << c.Name;
  }
}

// A read batch answers from one reading of the file, yet never hides the store's own
// writes, and once it ends every read sees the file as it is again.
TEST_F(FileStoreTest, AReadBatchReadsTheFileOnceAndSeesItsOwnWrites) {
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "Port", REG_SZ, Sz("COM1")));
  auto port = [this] {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    return Read(kKey, "Port", type, data) ? std::string(data.begin(), data.end() - 1) : std::string("(none)");
  };
  const std::string other = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + std::string("SOFTWARE\\Veltmar\\Pinwright") +
                            "]\n\"Port\"=\"COM7\"\n";
  {
    RegistryReadBatch batch;
    EXPECT_EQ(port(), "COM1");
    WriteText(File(), other);  // another program's change meanwhile
    EXPECT_EQ(port(), "COM1");
    EXPECT_TRUE(Store.KeyExists(HKEY_CURRENT_USER, kKey));
    {
      RegistryReadBatch inner;  // leaves the outer batch in charge
    }
    EXPECT_EQ(port(), "COM1");
    ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "Port", REG_SZ, Sz("COM2")));
    EXPECT_EQ(port(), "COM2");
  }
  WriteText(File(), other);
  EXPECT_EQ(port(), "COM7");
  EXPECT_FALSE(Has("Left"));
}

TEST_F(FileStoreTest, KeysAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "Port", REG_SZ, Sz("COM1")));
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, "software\\veltmar\\PINWRIGHT", "PORT", REG_SZ, Sz("COM2")));
  uint32_t type;
  std::vector<uint8_t> data;
  ASSERT_TRUE(Read("Software\\VELTMAR\\pinwright", "port", type, data));
  EXPECT_EQ(data, Sz("COM2"));
  std::string text = ReadText(File());
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright]\n\"Port\"=\"COM2\""), std::string::npos)
      << text;
}

TEST_F(FileStoreTest, AWriteCreatesTheWholeKeyPathAndKeepsEveryOtherValue) {
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "A", REG_DWORD, DWord(1)));
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, "Other\\Key", "B", REG_SZ, Sz("b")));
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "A", REG_SZ, Sz("now text")));
  for (std::string key : {"SOFTWARE", "SOFTWARE\\Veltmar", kKey.c_str(), "Other", "Other\\Key"})
    EXPECT_TRUE(Store.KeyExists(HKEY_CURRENT_USER, key)) << key;
  EXPECT_FALSE(Store.KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\Velt"));
  EXPECT_FALSE(Store.KeyExists(HKEY_LOCAL_MACHINE, kKey));
  uint32_t type;
  std::vector<uint8_t> data;
  ASSERT_TRUE(Read("Other\\Key", "B", type, data));
  EXPECT_EQ(data, Sz("b"));
  ASSERT_TRUE(Read(kKey, "A", type, data));
  EXPECT_EQ(type, REG_SZ);
}

TEST_F(FileStoreTest, ReadsNeverCreateAnything) {
  uint32_t type;
  std::vector<uint8_t> data;
  EXPECT_FALSE(Read(kKey, "Left", type, data));
  EXPECT_FALSE(Store.KeyExists(HKEY_CURRENT_USER, kKey));
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(FileStoreTest, MalformedAddressesAndUnknownRootsFailWithoutAFile) {
  const std::vector<std::string> badKeys = {"\\SOFTWARE", "SOFTWARE\\\\X", "SOFTWARE\\", "A\nB"};
  for (const auto& key : badKeys)
    EXPECT_FALSE(Store.WriteValue(HKEY_CURRENT_USER, key, "V", REG_SZ, Sz("x"))) << key;
  EXPECT_FALSE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "line\nbreak", REG_SZ, Sz("x")));
  EXPECT_FALSE(Store.WriteValue(0x1234, kKey, "V", REG_SZ, Sz("x")));
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(FileStoreTest, ValuesAtTheRootKeyItself) {
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, "", "Top", REG_DWORD, DWord(5)));
  uint32_t type;
  std::vector<uint8_t> data;
  ASSERT_TRUE(Read("", "Top", type, data));
  EXPECT_EQ(data, DWord(5));
  EXPECT_NE(ReadText(File()).find("[HKEY_CURRENT_USER]\n\"Top\"=dword:00000005"), std::string::npos);
}

TEST_F(FileStoreTest, DamagedOrForeignFilesReadAsMissingValues) {
  struct Case {
    const char* What;
    std::string Text;
    bool LeftReads;  // the intact value "Left"=dword:00000064 before the damage
  };
  const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright]\n\"Left\"=dword:00000064\n";
  const std::vector<Case> cases = {
      {"empty file", "", false},
      {"binary garbage", std::string("\x00\xFF\x13\x7F garbage\n\x01", 14), false},
      {"other format", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright]\n\"Left\"=dword:00000064\n", false},
      {"an INI file", "[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright]\nLeft=100\n", false},
      {"cut in a string", head + "\"Port\"=\"CO", true},
      {"cut in a name", head + "\"Po", true},
      {"bad dword", head + "\"Port\"=dword:xyz\n", true},
      {"dword too long", head + "\"Port\"=dword:123456789\n", true},
      {"bad hex", head + "\"Port\"=hex:1,zz\n", true},
      {"unknown escape", head + "\"Port\"=\"a\\nb\"\n", true},
      {"text after string", head + "\"Port\"=\"COM1\" junk\n", true},
      {"value before any key", "REGEDIT4\n\"Port\"=\"COM1\"\n", false},
      {"unclosed key", "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright\n\"Left\"=dword:00000064\n\"Port\"=\"COM1\"\n", false},
      {"CRLF lines", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright]\r\n\"Left\"=dword:00000064\r\n", true},
  };
  for (const auto& c : cases) {
    WriteText(File(), c.Text);
    uint32_t type;
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(kKey, "Left", type, data), c.LeftReads) << c.What;
    EXPECT_FALSE(Read(kKey, "Port", type, data)) << c.What;
  }
}

TEST_F(FileStoreTest, AWriteOverADamagedFileKeepsWhatItCouldReadAndACopyOfTheOld) {
  const std::string old = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Veltmar\\Pinwright]\n"
                          "\"Left\"=dword:00000064\n\"Port\"=\"CO";
  WriteText(File(), old);
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "Top", REG_DWORD, DWord(3)));
  EXPECT_EQ(ReadText(File() + ".damaged"), old);
  EXPECT_TRUE(Has("Left"));
  EXPECT_TRUE(Has("Top"));
  // Once rewritten the file is sound again: the next write keeps no further copy.
  std::filesystem::remove(File() + ".damaged");
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "Top", REG_DWORD, DWord(4)));
  EXPECT_FALSE(std::filesystem::exists(File() + ".damaged"));
}

TEST_F(FileStoreTest, KeysOfOtherRootsInTheFileSurviveAWrite) {
  WriteText(File(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\X]\n\"Y\"=\"z\"\n");
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "A", REG_DWORD, DWord(1)));
  EXPECT_NE(ReadText(File()).find("[HKEY_LOCAL_MACHINE\\X]\n\"Y\"=\"z\"\n"), std::string::npos);
}

TEST_F(FileStoreTest, LongHexValuesMayRunOverSeveralLines) {
  WriteText(File(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"B\"=hex:01,02,\\\n  03,04\n\"C\"=dword:00000001\n");
  uint32_t type;
  std::vector<uint8_t> data;
  ASSERT_TRUE(Read("K", "B", type, data));
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(Read("K", "C", type, data));
}

TEST_F(FileStoreTest, AWriteThatCannotBeDoneFailsAndChangesNothing) {
  WriteText(Dir / "afile", "x");
  FileRegistryStore blocked(Dir / "afile" + "/pinwright");
  EXPECT_FALSE(blocked.WriteValue(HKEY_CURRENT_USER, kKey, "A", REG_DWORD, DWord(1)));
  // A store file that is a folder cannot be read: it is neither read nor replaced.
  std::filesystem::create_directories(File());
  EXPECT_FALSE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "A", REG_DWORD, DWord(1)));
  EXPECT_TRUE(std::filesystem::is_directory(File()));
  EXPECT_FALSE(Has("A"));
}

// A pipe in place of the store file: reads find nothing, a write fails, the pipe stays,
// and nothing waits on it (the calls run in a child process under an alarm).
TEST_F(FileStoreTest, APipeInPlaceOfTheFileIsNeitherReadNorReplaced) {
  ASSERT_TRUE(std::filesystem::create_directories(Dir.Path()) || std::filesystem::is_directory(Dir.Path()));
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(5);
    FileRegistryStore own(Dir.Path());
    uint32_t type;
    std::vector<uint8_t> data;
    bool ok = !own.ReadValue(HKEY_CURRENT_USER, kKey, "A", type, data) &&
              !own.WriteValue(HKEY_CURRENT_USER, kKey, "A", REG_DWORD, DWord(1));
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat st {};
  ASSERT_EQ(::lstat(File().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileStoreTest, AStoreFileThatIsASymbolicLinkStaysOne) {
  TempDir elsewhere;
  const std::string real = elsewhere / "settings.reg";
  WriteText(real, "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"Old\"=\"kept\"\n");
  std::filesystem::create_symlink(real, File());
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "A", REG_DWORD, DWord(1)));
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  const std::string text = ReadText(real);
  EXPECT_NE(text.find("\"Old\"=\"kept\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"A\"=dword:00000001"), std::string::npos) << text;
}

TEST_F(FileStoreTest, NoTemporaryFilesAreLeftBehind) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "A", REG_DWORD, DWord(i)));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir.Path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// The value name of writer w's i-th write.
std::string WriterValue(int w, int i) {
  std::string name = "W";
  name += std::to_string(w);
  name += '_';
  name += std::to_string(i);
  return name;
}

// Several programs write at once: no update is lost and a reader never sees a torn file.
TEST_F(FileStoreTest, ConcurrentWritersLoseNothingAndReadersNeverSeeATornFile) {
  ASSERT_TRUE(Store.WriteValue(HKEY_CURRENT_USER, kKey, "Sentinel", REG_SZ, Sz("here")));
  constexpr int kWriters = 4, kWrites = 8;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileRegistryStore own(Dir.Path());
      bool ok = true;
      for (int i = 0; i < kWrites; ++i)
        ok = own.WriteValue(HKEY_CURRENT_USER, kKey, WriterValue(w, i),
                            REG_DWORD, DWord(static_cast<uint32_t>(i))) && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    FileRegistryStore own(Dir.Path());
    for (int i = 0; i < 200; ++i) {
      uint32_t type;
      std::vector<uint8_t> data;
      if (!own.ReadValue(HKEY_CURRENT_USER, kKey, "Sentinel", type, data)) ::_exit(1);
    }
    ::_exit(0);
  }
  children.push_back(reader);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kWrites; ++i) EXPECT_TRUE(Has(WriterValue(w, i)));
}

TEST(FileStoreLocation, FollowsXdgConfigHomeAndFallsBackToHome) {
  const char* oldXdg = pinwright::sys::getenv("XDG_CONFIG_HOME");
  const char* oldHome = pinwright::sys::getenv("HOME");
  std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  FileRegistryStore store;
  pinwright::sys::setenv("XDG_CONFIG_HOME", "/some/where/");
  EXPECT_EQ(store.Directory(), "/some/where/pinwright");
  EXPECT_EQ(store.FileOf(HKEY_LOCAL_MACHINE), "/some/where/pinwright/HKEY_LOCAL_MACHINE.reg");
  EXPECT_EQ(store.FileOf(0x42), "");
  pinwright::sys::setenv("HOME", "/home/someone");
  for (const char* xdg : {"", "relative/path"}) {
    pinwright::sys::setenv("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(store.Directory(), "/home/someone/.config/pinwright") << xdg;
  }
  pinwright::sys::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(store.Directory(), "/home/someone/.config/pinwright");
  if (oldXdg) pinwright::sys::setenv("XDG_CONFIG_HOME", savedXdg.c_str());
  if (oldHome) pinwright::sys::setenv("HOME", savedHome.c_str()); else pinwright::sys::unsetenv("HOME");
}

#endif

TEST(MemoryStore, KeepsTypesApartAndCreatesParentKeys) {
  MemoryRegistryStore store;
  ASSERT_TRUE(store.WriteValue(HKEY_CURRENT_USER, "A\\B\\C", "V", REG_SZ, Sz("1")));
  EXPECT_TRUE(store.KeyExists(HKEY_CURRENT_USER, "a\\b"));
  EXPECT_TRUE(store.KeyExists(HKEY_CURRENT_USER, "A"));
  EXPECT_FALSE(store.KeyExists(HKEY_LOCAL_MACHINE, "A"));
  uint32_t type;
  std::vector<uint8_t> data;
  ASSERT_TRUE(store.ReadValue(HKEY_CURRENT_USER, "a\\B\\c", "v", type, data));
  EXPECT_EQ(type, REG_SZ);
  store.SetFailWrites(true);
  EXPECT_FALSE(store.WriteValue(HKEY_CURRENT_USER, "A\\B\\C", "W", REG_SZ, Sz("1")));
  EXPECT_EQ(store.ValueCount(), 1u);
}

TEST(ActiveStore, AScopedStoreIsUsedAndThePreviousOneComesBack) {
  RegistryStore* before = &ActiveRegistryStore();
  {
    ScopedRegistryStore scoped(std::make_unique<MemoryRegistryStore>());
    EXPECT_EQ(&ActiveRegistryStore(), &scoped.Store());
    EXPECT_NE(&ActiveRegistryStore(), before);
  }
  EXPECT_EQ(&ActiveRegistryStore(), before);
}

}  // namespace
}  // namespace pinwright
