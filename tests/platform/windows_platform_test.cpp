// The Windows side of the platform layer, under Wine or on Windows: the registry store
// against the real registry, the port names and the device map, the version resource,
// the path forms and the file calls with names in UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ConsoleInterrupt.h"
#include "platform/SysCalls.h"
#include "platform/VersionResource.h"
#include "platform/WindowsText.h"
#include "platform/ports/ControlLinePort.h"
#include "platform/ports/WindowsSerialPort.h"
#include "platform/sim/SimulatedTarget.h"
#include "platform/store/FileWriter.h"
#include "platform/store/RegistryStore.h"

// The store's names, taken before windows.h makes macros of them.
namespace {
constexpr uint32_t kCurrentUser = pinwright::HKEY_CURRENT_USER;
constexpr uint32_t kSz = pinwright::REG_SZ;
constexpr uint32_t kExpandSz = pinwright::REG_EXPAND_SZ;
constexpr uint32_t kMultiSz = pinwright::REG_MULTI_SZ;
constexpr uint32_t kBinary = pinwright::REG_BINARY;
constexpr uint32_t kDword = pinwright::REG_DWORD;
}  // namespace

#include <windows.h>

namespace pinwright {
namespace {

// A key of this process's own below HKEY_CURRENT_USER, deleted with everything in it.
class RegistryKey : public ::testing::Test {
 protected:
  void SetUp() override { Key = "SOFTWARE\\Pinwright-test\\p" + std::to_string(sys::getpid()); }
  void TearDown() override { ::RegDeleteTreeW(reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(kCurrentUser)), Widen(Key).c_str()); }
  std::string Key;
  WindowsRegistryStore Store;
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(RegistryKey, EveryValueKindRoundTripsThroughTheRegistry) {
  struct Case {
    std::string Name;
    uint32_t Type;
    std::vector<uint8_t> Data;
  };
  const std::vector<Case> cases = {
      {"Port", kSz, Bytes(std::string("COM12") + '\0')},
      {"Empty", kSz, Bytes(std::string(1, '\0'))},
      {"Gr\xC3\xBC\xC3\x9F" "e", kSz, Bytes(std::string("C:\\Daten\\M\xC3\xBCller\\fw.hex") + '\0')},
      {"Left", kDword, {0x9C, 0xFF, 0xFF, 0xFF}},  // -100
      {"Blob", kBinary, {0x00, 0x01, 0xFE, 0xFF}},
      {"NoBytes", kBinary, {}},
      {"Expand", kExpandSz, Bytes(std::string("%TEMP%\\x") + '\0')},
      {"Multi", kMultiSz, Bytes(std::string("a\0bc\0\0", 6))},
      {"", kSz, Bytes(std::string("default value") + '\0')},
  };
  for (const auto& c : cases) ASSERT_TRUE(Store.WriteValue(kCurrentUser, Key, c.Name, c.Type, c.Data)) << c.Name;
  for (const auto& c : cases) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(Store.ReadValue(kCurrentUser, Key, c.Name, type, data)) << c.Name;
    EXPECT_EQ(type, c.Type) << c.Name;
    EXPECT_EQ(data, c.Data) << c.Name;
  }
  // Names are found without regard to case, as the registry does.
  uint32_t type = 0;
  std::vector<uint8_t> data;
  EXPECT_TRUE(Store.ReadValue(kCurrentUser, Key, "PORT", type, data));
}

TEST_F(RegistryKey, AWriteCreatesTheKeyPathAndKeepsTheOtherValues) {
  const std::string deep = Key + "\\A\\B";
  EXPECT_FALSE(Store.KeyExists(kCurrentUser, deep));
  ASSERT_TRUE(Store.WriteValue(kCurrentUser, deep, "One", kDword, {1, 0, 0, 0}));
  ASSERT_TRUE(Store.WriteValue(kCurrentUser, deep, "Two", kDword, {2, 0, 0, 0}));
  ASSERT_TRUE(Store.WriteValue(kCurrentUser, deep, "One", kDword, {3, 0, 0, 0}));
  EXPECT_TRUE(Store.KeyExists(kCurrentUser, deep));
  uint32_t type = 0;
  std::vector<uint8_t> data;
  ASSERT_TRUE(Store.ReadValue(kCurrentUser, deep, "Two", type, data));
  EXPECT_EQ(data, (std::vector<uint8_t>{2, 0, 0, 0}));
  ASSERT_TRUE(Store.ReadValue(kCurrentUser, deep, "One", type, data));
  EXPECT_EQ(data, (std::vector<uint8_t>{3, 0, 0, 0}));
}

TEST_F(RegistryKey, ReadsCreateNothingAndMalformedAddressesFail) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  EXPECT_FALSE(Store.ReadValue(kCurrentUser, Key, "Missing", type, data));
  EXPECT_FALSE(Store.KeyExists(kCurrentUser, Key));
  EXPECT_FALSE(Store.WriteValue(kCurrentUser, Key + "\\\\X", "V", kDword, {0, 0, 0, 0}));
  EXPECT_FALSE(Store.WriteValue(0x12345678u, Key, "V", kDword, {0, 0, 0, 0}));
  EXPECT_FALSE(Store.KeyExists(kCurrentUser, Key));
}

TEST(WindowsStore, IsTheActiveStore) {
  EXPECT_NE(dynamic_cast<WindowsRegistryStore*>(&ActiveRegistryStore()), nullptr);
}

TEST(WindowsPortNames, AnyComNumberInItsUsualFormsAndNothingElse) {
  struct Case {
    const char* Name;
    const char* Path;
  };
  const Case cases[] = {
      {"COM1", "\\\\.\\COM1"}, {"COM9", "\\\\.\\COM9"}, {"COM10", "\\\\.\\COM10"}, {"COM256", "\\\\.\\COM256"},
      {"com3", "\\\\.\\com3"}, {"SIM", ""},           {"", ""},                   {"COM", ""},
      {"COM0", ""},            {"COM1 ", ""},         {"LPT1", ""},               {"..\\COM1", ""},
      {"/dev/ttyS0", ""},      {"COM12345", ""},
      // The device form the port list shows, and the colon of DOS habit; one of them at a time.
      {"\\\\.\\COM1", "\\\\.\\COM1"}, {"\\\\.\\com12", "\\\\.\\com12"}, {"COM3:", "\\\\.\\COM3"},
      {"\\\\.\\COM3:", ""}, {"COM3::", ""}, {"\\\\.\\LPT1", ""}, {"\\\\?\\COM1", ""}, {"\\\\.\\", ""}, {":", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PortDevicePath(c.Name), c.Path) << c.Name;
}

TEST(WindowsPort, OpenFailuresSayWhy) {
  WindowsSerialPort missing("COM199");
  EXPECT_FALSE(missing.Open());
  EXPECT_EQ(missing.LastError(), PortError::NoSuchPort);
  EXPECT_EQ(missing.LastErrorText(), "no such port");
  WindowsSerialPort refused("LPT1");
  EXPECT_FALSE(refused.Open());
  EXPECT_EQ(refused.LastErrorText(), "no such port");
  EXPECT_FALSE(missing.SetRTS(true));
  uint32_t status = 0;
  EXPECT_FALSE(missing.GetModemStatus(status));
  // Real Windows says "access denied" for a port another program holds.
  EXPECT_EQ(PortErrorText(PortError::PermissionDenied), "access denied (in use by another program?)");
  EXPECT_EQ(PortErrorText(PortError::InUse), "in use by another program");
}

TEST(WindowsPortList, ShowsCom1FromTheDeviceMapWhenTheMachineHasIt) {
  // Wine maps COM1 to /dev/ttyS0 and lists it under SERIALCOMM when that device exists.
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(L"Z:\\dev\\ttyS0", &found);
  if (find == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no /dev/ttyS0 behind COM1";
  ::FindClose(find);
  auto ports = ListSystemSerialPorts();
  auto it = std::find_if(ports.begin(), ports.end(), [](const SerialPortInfo& p) { return p.Name == "COM1"; });
  ASSERT_NE(it, ports.end());
  EXPECT_EQ(it->Device, "\\\\.\\COM1");
  auto withSim = ListSerialPortsWithSim();
  EXPECT_TRUE(std::any_of(withSim.begin(), withSim.end(), [](const SerialPortInfo& p) { return p.Name == "SIM"; }));
}

TEST(WindowsVersion, TheProgramsResourceCarriesTheBuildsVersion) {
  VersionResource res;
  ASSERT_TRUE(ReadVersionResource(sys::ExecutablePath(), res));
  EXPECT_EQ(res.Strings["ProductName"], "Pinwright");
  EXPECT_EQ(res.Strings["FileVersion"], std::string(PINWRIGHT_VERSION) + "." + std::to_string(PINWRIGHT_BUILD_NUMBER));
  EXPECT_EQ(res.Strings["ProductVersion"], PINWRIGHT_VERSION);
  EXPECT_TRUE(res.HasFixedPart);
  EXPECT_EQ(res.FileType, 1u);  // an application
  bool program = false;
  EXPECT_FALSE(FileTypeDescription(sys::ExecutablePath(), program).empty());
  EXPECT_TRUE(program);
  EXPECT_FALSE(ReadVersionResource(std::string(PINWRIGHT_FIXTURES) + "/hex/after_end_junk.hex", res));
}

// A folder of this process's own with a name that is not plain ASCII.
class Utf8Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = std::string(PINWRIGHT_TEST_OUTPUT) + "/win-\xC3\xA4\xE2\x82\xAC-" + std::to_string(sys::getpid());
    ASSERT_EQ(sys::mkdir(Dir.c_str(), 0700), 0);
  }
  void TearDown() override { std::filesystem::remove_all(sys::FsPath(Dir)); }
  void Write(const std::string& name, const std::string& text) {
    int fd = sys::open((Dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(sys::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    sys::close(fd);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(sys::FsPath(Dir + "/" + name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Dir;
};

TEST_F(Utf8Folder, NamesWithAnyCharactersReachTheirFiles) {
  Write("M\xC3\xBCller.hex", "abc");
  struct stat st {};
  ASSERT_EQ(sys::stat((Dir + "/M\xC3\xBCller.hex").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3);
  // The system sees the same name in UTF-16.
  EXPECT_NE(::GetFileAttributesW(Widen(Dir + "\\M\xC3\xBCller.hex").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(sys::stat((Dir + "/").c_str(), &st), 0);  // a folder with a separator at its end
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(sys::open("\xFF\xFE", O_RDONLY), -1);  // not UTF-8: reaches nothing
}

}  // namespace
namespace file_writer_calls {
extern BOOL(WINAPI* Replace)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
}
namespace {

// ReplaceFileW fails in two ways that matter: the old file still there (a sharing
// violation), or already gone with the new one under its temporary name
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT). The target keeps one whole content either way.
TEST_F(Utf8Folder, AFailedReplacementLeavesTheOldOrTheNewContent) {
  struct Case {
    DWORD error;
    bool removesOld;  // as the system does before it gives this error
    std::string reason, content;
  };
  static const Case* current = nullptr;
  const std::vector<Case> cases = {
      {ERROR_SHARING_VIOLATION, false, "in use by another program", "old"},
      {ERROR_UNABLE_TO_MOVE_REPLACEMENT, true, "", "new"},
  };
  const auto saved = file_writer_calls::Replace;
  file_writer_calls::Replace = [](LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) -> BOOL {
    if (current->removesOld) ::DeleteFileW(replaced);
    ::SetLastError(current->error);
    return FALSE;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    current = &c;
    Write("target.bin", "old");
    const std::string why = WriteWholeFile(Dir + "/target.bin", "new");
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(c.reason.empty(), why.empty()) << why;
    EXPECT_EQ(Read("target.bin"), c.content);
    for (const auto& e : std::filesystem::directory_iterator(sys::FsPath(Dir)))
      EXPECT_FALSE(TFileWriter::IsTempName(sys::Utf8(e.path().filename()))) << sys::Utf8(e.path().filename());
  }
  file_writer_calls::Replace = saved;
}

TEST_F(Utf8Folder, TheWriterReplacesWholeFilesAndRefusesProtectedOnes) {
  const std::string target = Dir + "/Ger\xC3\xA4t.bin";
  EXPECT_EQ(WriteWholeFile(target, "first"), "");  // a new file: a plain move
  EXPECT_EQ(WriteWholeFile(target, "second"), "");  // an existing one: replaced
  EXPECT_EQ(Read("Ger\xC3\xA4t.bin"), "second");
  std::string text;
  EXPECT_EQ(ReadWholeFile(target, text, 100), TReadResult::Ok);
  EXPECT_EQ(text, "second");
  EXPECT_EQ(ReadWholeFile(target, text, 3), TReadResult::TooLarge);
  EXPECT_EQ(ReadWholeFile(Dir, text, 100), TReadResult::Folder);
  EXPECT_EQ(ReadWholeFile(Dir + "/missing", text, 100), TReadResult::Missing);

  const std::wstring wide = Widen(target);
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(WriteWholeFile(target, "third"), "permission denied");
  EXPECT_EQ(Read("Ger\xC3\xA4t.bin"), "second");  // nothing lost
  ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);

  EXPECT_EQ(WriteWholeFile(Dir, "x"), "is a folder");
  EXPECT_EQ(InputFileProblem(Dir), "is a folder");
  EXPECT_EQ(InputFileProblem(Dir + "/missing"), "no such file");
  // A device name is no file at all: said so by both sides (windows_file_names_test.cpp).
  EXPECT_NE(InputFileProblem("NUL").find("for a device"), std::string::npos);
  EXPECT_EQ(InputFileProblem(target), "");
  // Neither write left a temporary file behind.
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(Widen(Dir + "\\.pinwright-*").c_str(), &found);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
}

TEST(WindowsEnvironment, ValuesAreUtf8) {
  ASSERT_EQ(sys::setenv("PINWRIGHT_TEST_UTF8", "C:\\M\xC3\xBCller"), 0);
  ASSERT_NE(sys::getenv("PINWRIGHT_TEST_UTF8"), nullptr);
  EXPECT_STREQ(sys::getenv("PINWRIGHT_TEST_UTF8"), "C:\\M\xC3\xBCller");
  sys::unsetenv("PINWRIGHT_TEST_UTF8");
  EXPECT_EQ(sys::getenv("PINWRIGHT_TEST_UTF8"), nullptr);
}

TEST(WindowsClock, TheCounterAndTheTickCountAreTheSystems) {
  RealClock clock;
  LARGE_INTEGER f{};
  ASSERT_TRUE(::QueryPerformanceFrequency(&f));
  EXPECT_EQ(clock.Frequency(), f.QuadPart);
  const int64_t a = clock.Count();
  const uint32_t system = ::GetTickCount();
  const uint32_t tick = clock.TickCount();
  const int64_t b = clock.Count();
  EXPECT_LE(a, b);
  EXPECT_LE(tick - system, 1000u);  // the same count, read a moment apart
  const int64_t n1 = clock.Nanoseconds();
  const int64_t n2 = clock.Nanoseconds();
  EXPECT_LE(n1, n2);
}

volatile std::sig_atomic_t g_Interrupts = 0;
void CountInterrupt(int) { g_Interrupts = g_Interrupts + 1; }

TEST(WindowsConsole, CtrlCReachesTheInterruptHandler) {
  InstallConsoleInterrupt(CountInterrupt);
  // A test run has no console of its own: it gets one (Wine's is headless).
  ::AllocConsole();
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
    GTEST_SKIP() << "no console to send Ctrl-C to: " << SystemErrorText(::GetLastError());
  for (int i = 0; i < 400 && g_Interrupts == 0; ++i) ::Sleep(5);
  EXPECT_EQ(g_Interrupts, 1);
}

// Sets (or, with nullptr, removes) a variable for one scope.
class Env {
 public:
  Env(const char* name, const char* value) : Name_(name) {
    if (const char* old = sys::getenv(name)) Old_ = old, Had_ = true;
    value ? sys::setenv(name, value) : sys::unsetenv(name);
  }
  ~Env() { Had_ ? sys::setenv(Name_, Old_.c_str()) : sys::unsetenv(Name_); }

 private:
  const char* Name_;
  std::string Old_;
  bool Had_ = false;
};

TEST(WindowsFolders, TheSimulatedChipAndTheUserFilesLiveInTheUsersAppData) {
  Env sim("PINWRIGHT_SIM_FILE", nullptr), state("XDG_STATE_HOME", nullptr), config("XDG_CONFIG_HOME", nullptr);
  Env local("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"), roaming("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
  EXPECT_EQ(SimulatedTarget::DefaultFilePath(), "C:\\Users\\u\\AppData\\Local\\Pinwright\\sim-at89s5253.bin");
  EXPECT_EQ(FileRegistryStore().Directory(), "C:\\Users\\u\\AppData\\Roaming\\Pinwright");
}

}  // namespace
}  // namespace pinwright
