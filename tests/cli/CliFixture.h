#pragma once
// pinwright-cli run as a program against the simulated target, each test with a chip
// file and settings folder of its own.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SysCalls.h"
#include "platform/store/FileWriter.h"

#ifdef _WIN32
#include "platform/WindowsText.h"
using Child = HANDLE;

// The window's settings in the registry, empty before and after one test (the tests that
// read the key run one at a time).
class StoredSettings {
 public:
  StoredSettings() { Clear(); }
  ~StoredSettings() { Clear(); }
  StoredSettings(const StoredSettings&) = delete;
  StoredSettings& operator=(const StoredSettings&) = delete;

  void Dword(const wchar_t* name, DWORD value) { Set(name, REG_DWORD, &value, sizeof value); }
  void Text(const wchar_t* name, const std::wstring& value) {
    Set(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  // "name type size" of every value, in the key's order.
  std::vector<std::string> Values() const {
    std::vector<std::string> out;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD nameLen = 256, type = 0, size = 0;
      if (::RegEnumValueW(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
      out.push_back(pinwright::Narrow(std::wstring(name, nameLen)) + " " + std::to_string(type) + " " + std::to_string(size));
    }
    ::RegCloseKey(key);
    return out;
  }

 private:
  static constexpr const wchar_t* kKey = L"SOFTWARE\\Veltmar\\Pinwright";
  void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  static void Clear() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
};
#else
extern char** environ;
using Child = pid_t;
#endif

namespace fs = std::filesystem;

namespace {

struct Result {
  int rc = -1;
  bool signalled = false;  // ended by a signal, not by its own exit
  std::string out, err;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::path(PINWRIGHT_TEST_OUTPUT) / ("cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(Dir);
    fs::create_directories(Dir / "config");
    Flash = RandomBytes(12288, 1);
    Eeprom = RandomBytes(2048, 2);
    User = RandomBytes(64, 3);
    WriteAll(Dir / "fw.bin", Flash);
    WriteAll(Dir / "ee.bin", Eeprom);
    WriteAll(Dir / "user.bin", User);
  }

#ifdef _WIN32
  // The environment of the child: this one's, with the chip file and store of the test.
  std::wstring EnvBlock() const {
    std::wstring block;
    wchar_t* env = ::GetEnvironmentStringsW();
    for (const wchar_t* e = env; *e; e += wcslen(e) + 1) {
      std::wstring s = e;
      if (s.rfind(L"PINWRIGHT_", 0) == 0 || s.rfind(L"XDG_CONFIG_HOME=", 0) == 0) continue;
      block += s;
      block += L'\0';
    }
    ::FreeEnvironmentStringsW(env);
    block += pinwright::Widen("PINWRIGHT_SIM_FILE=" + (Dir / "chip.bin").string());
    block += L'\0';
    block += pinwright::Widen("XDG_CONFIG_HOME=" + (Dir / "config").string());
    block += L'\0';
    for (const std::string& e : ExtraEnv) {
      block += pinwright::Widen(e);
      block += L'\0';
    }
    block += L'\0';
    return block;
  }

  static HANDLE OutputFile(const fs::path& p) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return ::CreateFileW(p.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // Starts the program with its output going to files; returns the child's process handle.
  Child Start(const std::vector<std::string>& args) {
    std::wstring cmd = L"\"" + pinwright::Widen(std::string(PINWRIGHT_BIN_DIR) + "/pinwright-cli.exe") + L"\"";
    for (const auto& a : args) cmd += L" \"" + pinwright::Widen(a) + L"\"";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const std::wstring input = Input.empty() ? std::wstring(L"NUL") : Input.wstring();
    HANDLE in = ::CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    HANDLE out = OutputFile(StdoutPath()), err = OutputFile(Dir / "stderr");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::wstring env = EnvBlock();
    EXPECT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, env.data(),
                                 nullptr, &si, &pi));
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (pi.hThread) ::CloseHandle(pi.hThread);
    return pi.hProcess;
  }

  Result Finish(Child process) {
    Result r;
    DWORD code = 255;
    if (process) {
      ::WaitForSingleObject(process, INFINITE);
      ::GetExitCodeProcess(process, &code);
      ::CloseHandle(process);
    }
    r.rc = static_cast<int>(code);
    r.out = Output.empty() ? ReadAll(Dir / "stdout") : std::string();
    r.err = ReadAll(Dir / "stderr");
    // The console writes line ends as CR LF; the texts are compared as on the other systems.
    for (std::string* t : {&r.out, &r.err})
      for (size_t pos; (pos = t->find("\r\n")) != std::string::npos;) t->erase(pos, 1);
    return r;
  }
#else
  std::vector<std::string> Env() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("PINWRIGHT_", 0) == 0 || s.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
      env.push_back(s);
    }
    env.push_back("PINWRIGHT_SIM_FILE=" + (Dir / "chip.bin").string());
    env.push_back("XDG_CONFIG_HOME=" + (Dir / "config").string());
    env.insert(env.end(), ExtraEnv.begin(), ExtraEnv.end());
    return env;
  }

  // Starts the program with its output going to files; returns the child's pid.
  Child Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{Program.empty() ? std::string(PINWRIGHT_BIN_DIR) + "/pinwright-cli" : Program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    auto env = Env();
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!WorkingFolder.empty()) posix_spawn_file_actions_addchdir_np(&fa, WorkingFolder.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, Input.empty() ? "/dev/null" : Input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, StdoutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (Dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }

  Result Finish(Child pid) {
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.signalled = !WIFEXITED(status);
    r.out = Output.empty() ? ReadAll(Dir / "stdout") : std::string();
    r.err = ReadAll(Dir / "stderr");
    return r;
  }

#endif

  Result Run(std::vector<std::string> args) {
    if (std::find(args.begin(), args.end(), "--port") == args.end()) args.insert(args.begin(), {"--port", "SIM"});
    return Finish(Start(args));
  }

  std::string P(const char* name) const { return (Dir / name).string(); }
  // Standard output goes to Output when set (a device, say), else to a file read back.
  fs::path StdoutPath() const { return Output.empty() ? Dir / "stdout" : Output; }

  fs::path Input;   // standard input; empty: the null device
  fs::path Program;        // POSIX: another copy of the program to run
  fs::path WorkingFolder;  // POSIX: the folder it runs in
  fs::path Output;

  fs::path Dir;
  std::string Flash, Eeprom, User;
  // More of the child's environment ("NAME=value").
  std::vector<std::string> ExtraEnv;
};

}  // namespace
