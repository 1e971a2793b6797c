// Every writer of the program against the things a file name can point at: a device, a
// pipe, a link, a protected file, a folder, a folder that takes no new file, a name of
// the longest legal length, and the leftovers of a writer that was killed.
//
// The writers run in a child process, as another user where a case needs one (root may
// write anything), so that a protection case shows what a user sees.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bus/AVRProgTool.h"
#include "image/HexFile.h"
#include "operations/DeviceActions.h"
#include "operations/MemoryFiles.h"
#include "operations/ScriptedHost.h"
#include "platform/store/FileWriter.h"
#include "platform/store/IniFile.h"
#include "platform/store/RegistryStore.h"
#include "support/ProgramData.h"

extern char** environ;

namespace fs = std::filesystem;

namespace pinwright {
namespace {

constexpr uid_t kNobody = 65534;

std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string Image() {
  std::mt19937 gen(7);
  std::string s(12288, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The bytes a HEX text holds, as the program reads it back.
std::string HexBytes(const std::string& text) {
  THexFile hex(nullptr);
  hex.SetUnusedBytes(0xFF);
  hex.LoadFromString(text);
  hex.SetDataSize(12288);
  hex.Update();
  return std::string(hex.DataBinBuffer().begin(), hex.DataBinBuffer().end());
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One writer: the name it writes in a folder, how it writes (in the child process; the
// result is empty or the error text the user sees), whether a content is its own, and
// whether its error text carries the system's reason.
struct Writer {
  const char* Name;
  std::function<std::string(const std::string& stem)> FileName;
  std::function<std::string(const std::string& path)> Write;
  std::function<bool(const std::string& content)> Looks;
  bool Reasons;
};

struct Env {
  std::string Base;  // chip file and settings of the command line runs
};

// Another user may not reach the build folder (a clone in root's home, a folder made by
// mktemp): runs as another user start a copy of the program in the open test folder.
std::string CliFor(const Env& env) {
  return ::geteuid() == 0 ? std::string(PINWRIGHT_BIN_DIR) + "/pinwright-cli" : env.Base + "/pinwright-cli";
}

std::string RunCli(const Env& env, const std::string& target) {
  std::vector<std::string> args{CliFor(env), "--port", "SIM", "read", "--flash", target};
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("PINWRIGHT_", 0) != 0 && s.rfind("XDG_", 0) != 0) vars.push_back(s);
  }
  vars.push_back("PINWRIGHT_SIM_FILE=" + env.Base + "/chip.bin");
  vars.push_back("XDG_CONFIG_HOME=" + env.Base + "/config");
  vars.push_back("XDG_STATE_HOME=" + env.Base + "/state");
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  int err[2];
  if (::pipe(err) != 0) return "no pipe";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(err[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  if (spawned != 0) return "cannot start the command line";
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return text.empty() ? "failed without a word" : text;
}

std::vector<Writer> Writers(const Env& env) {
  const std::string image = Image();
  return {
      {"command line read, binary", [](const std::string& s) { return s + ".bin"; },
       [env](const std::string& p) { return RunCli(env, p); },
       [image](const std::string& c) { return c == image; }, true},
      {"command line read, HEX", [](const std::string& s) { return s + ".hex"; },
       [env](const std::string& p) { return RunCli(env, p); },
       [image](const std::string& c) { return c.starts_with(":") && c.ends_with(":00000001FF\r\n") && HexBytes(c) == image; },
       true},
      {"binary save", [](const std::string& s) { return s + ".bin"; },
       [image](const std::string& p) -> std::string {
         TsISPBus bus(nullptr);
         THexFile loader(nullptr);
         TData data;
         TScriptedHost host;
         TDeviceActions actions(bus, loader, data, host);
         host.ProgramPane.LoadBytes(std::vector<uint8_t>(image.begin(), image.end()));
         try {
           actions.SaveMemoryFile(host.ProgramPane, mtProgram, p);
         } catch (const std::exception& e) {
           return e.what();
         }
         return {};
       },
       [image](const std::string& c) { return c == image; }, true},
      // The store's file has one name; a case that needs another reaches it by a link.
      {"settings store", [](const std::string&) { return std::string("HKEY_CURRENT_USER.reg"); },
       [](const std::string& p) -> std::string {
         FileRegistryStore store(fs::path(p).parent_path().string());
         return store.WriteValue(HKEY_CURRENT_USER, "SOFTWARE\\Veltmar\\Pinwright", "Left", REG_DWORD, {1, 0, 0, 0})
                    ? ""
                    : "not written";
       },
       [](const std::string& c) { return c.starts_with("REGEDIT4") && Has(c, "\"Left\"=dword:00000001"); }, false},
      {"INI write", [](const std::string& s) { return s + ".Ini"; },
       [](const std::string& p) -> std::string {
         try {
           TIniFile(p).WriteInteger("AT89S5253", "Fuse1", 1);
         } catch (const std::exception& e) {
           return e.what();
         }
         return {};
       },
       [](const std::string& c) { return Has(c, "[AT89S5253]") && Has(c, "Fuse1=1"); }, false},
  };
}

// Runs the write in a child process, as `uid` when it is not root's.
std::string InChild(const std::function<std::string()>& write, uid_t uid) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::alarm(60);
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
    const std::string r = write();
    const std::string msg = r.empty() ? std::string("OK") : r;
    (void)!::write(out[1], msg.data(), msg.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the writer did not finish";
  return got == "OK" ? "" : got;
}

// A reader at the far end of a pipe: a child process that holds the pipe open for reading
// before the writer comes and hands back all that arrived.
class PipeReader {
 public:
  explicit PipeReader(const std::string& fifo) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(Out_) != 0) return;
    Pid_ = ::fork();
    if (Pid_ == 0) {
      ::alarm(60);
      ::close(ready[0]);
      ::close(Out_[0]);
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      (void)!::write(ready[1], "r", 1);
      ::close(ready[1]);
      std::string got;
      bool seen = false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (fd >= 0 && std::chrono::steady_clock::now() < end) {
        struct pollfd p {fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        char buf[8192];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          got.append(buf, static_cast<size_t>(n));
          seen = true;
        } else if (n < 0 && errno == EAGAIN) {
          seen = true;  // a writer holds the other end
        } else if (n == 0 && seen) {
          break;  // and has closed it
        }
      }
      (void)!::write(Out_[1], got.data(), got.size());
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(Out_[1]);
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
  }
  std::string Take() {
    std::string got;
    char buf[8192];
    for (ssize_t n; (n = ::read(Out_[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(Out_[0]);
    int status = 0;
    ::waitpid(Pid_, &status, 0);
    return got;
  }

 private:
  pid_t Pid_ = -1;
  int Out_[2] = {-1, -1};
};

size_t TempFilesIn(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (TFileWriter::IsTempName(e.path().filename().string())) ++n;
  return n;
}

struct Target {
  const char* Name;
  bool AsOtherUser;  // a protection case: root would be allowed anything
  // Prepares the case in `dir`; `path` is what the writer is given. Returns false when the
  // case cannot be built here (the reason goes to `skip`).
  std::function<bool(const std::string& dir, std::string& path, std::string& skip)> Prepare;
  // Checks after the write; `result` is the writer's error text (empty: written).
  std::function<void(const Writer& w, const std::string& dir, const std::string& path, const std::string& result,
                     const std::string& piped)>
      Check;
};

class FileTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    Base = "/tmp/pinwright-targets-" + std::to_string(::getpid());
    fs::remove_all(Base);
    fs::create_directories(Base + "/config");
    fs::permissions(Base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(std::string(PINWRIGHT_BIN_DIR) + "/pinwright-cli", Base + "/pinwright-cli");
    fs::permissions(Base + "/pinwright-cli", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
    // The simulated chip holds the image that the read writes out.
    WriteAll(Base + "/fw.bin", Image());
    Env env{Base};
    std::vector<std::string> args{std::string(PINWRIGHT_BIN_DIR) + "/pinwright-cli", "--port", "SIM", "write", "--flash", Base + "/fw.bin"};
    ASSERT_EQ(RunWrite(env, args), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Base, ec);
  }
  static int RunWrite(const Env& env, const std::vector<std::string>& a) {
    std::string cmd = "PINWRIGHT_SIM_FILE=" + env.Base + "/chip.bin XDG_CONFIG_HOME=" + env.Base + "/config XDG_STATE_HOME=" +
                      env.Base + "/state";
    for (const auto& s : a) cmd += " '" + s + "'";
    return std::system((cmd + " >/dev/null 2>&1").c_str());
  }
  std::string Base;
};

void ExpectWritten(const Writer& w, const std::string& result) { EXPECT_EQ(result, "") << w.Name; }

void ExpectRefused(const Writer& w, const std::string& result, const char* reason) {
  EXPECT_NE(result, "") << w.Name;
  if (w.Reasons) {
    EXPECT_TRUE(Has(result, reason)) << w.Name << ": " << result;
  }
  EXPECT_FALSE(Has(result, "Success")) << result;
}

bool IsChar(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

TEST_F(FileTargets, EveryWriterAgainstEveryKindOfTarget) {
  const std::string longStem(251, 'n');  // with a four-character extension: 255
  const std::vector<Target> targets = {
      {"character device made here", false,
       [](const std::string&, std::string& path, std::string& skip) {
         // The numbers of /dev/null: everything written is taken and dropped.
         if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
           skip = std::string("mknod: ") + std::strerror(errno);
           return false;
         }
         return true;
       },
       [](const Writer& w, const std::string&, const std::string& path, const std::string& result, const std::string&) {
         ExpectWritten(w, result);
         EXPECT_TRUE(IsChar(path)) << w.Name << ": no longer a device";
       }},
      // A link to a device: the device is written, the link stays. (A node of its own,
      // never the system's /dev/null, which a fault here would replace for everyone.)
      {"link to a device", false,
       [](const std::string& dir, std::string& path, std::string& skip) {
         fs::create_directory(dir + "/dev");
         if (::mknod((dir + "/dev/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
           skip = std::string("mknod: ") + std::strerror(errno);
           return false;
         }
         fs::create_symlink("dev/null", path);
         return true;
       },
       [](const Writer& w, const std::string& dir, const std::string& path, const std::string& result, const std::string&) {
         ExpectWritten(w, result);
         EXPECT_TRUE(fs::is_symlink(path)) << w.Name;
         EXPECT_TRUE(IsChar(dir + "/dev/null")) << w.Name << ": the device is no longer one";
       }},
      {"pipe with a reader", false,
       [](const std::string&, std::string& path, std::string&) { return ::mkfifo(path.c_str(), 0666) == 0; },
       [](const Writer& w, const std::string&, const std::string& path, const std::string& result, const std::string& piped) {
         ExpectWritten(w, result);
         struct stat st {};
         EXPECT_TRUE(::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << w.Name << ": no longer a pipe";
         EXPECT_TRUE(w.Looks(piped)) << w.Name << ": the reader got " << piped.size() << " bytes";
       }},
      {"symbolic link", false,
       [](const std::string& dir, std::string& path, std::string&) {
         fs::create_directory(dir + "/elsewhere");
         WriteAll(dir + "/elsewhere/real", "old");
         ::chmod((dir + "/elsewhere/real").c_str(), 0640);
         fs::create_symlink("elsewhere/real", path);
         return true;
       },
       [](const Writer& w, const std::string& dir, const std::string& path, const std::string& result, const std::string&) {
         ExpectWritten(w, result);
         EXPECT_TRUE(fs::is_symlink(path)) << w.Name << ": the link was replaced";
         EXPECT_TRUE(w.Looks(ReadAll(dir + "/elsewhere/real"))) << w.Name;
         struct stat st {};
         ASSERT_EQ(::stat((dir + "/elsewhere/real").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u) << w.Name;
         EXPECT_EQ(TempFilesIn(dir + "/elsewhere"), 0u);
       }},
      {"write-protected file in a folder open to all", true,
       [](const std::string& dir, std::string& path, std::string&) {
         WriteAll(path, "old");
         ::chmod(path.c_str(), 0444);
         ::chmod(dir.c_str(), 0777);  // a rename over it would be allowed
         return true;
       },
       [](const Writer& w, const std::string& dir, const std::string& path, const std::string& result, const std::string&) {
         ExpectRefused(w, result, "permission denied");
         EXPECT_EQ(ReadAll(path), "old") << w.Name;
         struct stat st {};
         ASSERT_EQ(::stat(path.c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0444u) << w.Name;
         EXPECT_EQ(TempFilesIn(dir), 0u) << w.Name;
       }},
      {"folder", false,
       [](const std::string&, std::string& path, std::string&) { return fs::create_directory(path); },
       [](const Writer& w, const std::string& dir, const std::string& path, const std::string& result, const std::string&) {
         ExpectRefused(w, result, "is a folder");
         EXPECT_TRUE(fs::is_directory(path)) << w.Name;
         EXPECT_EQ(TempFilesIn(dir), 0u) << w.Name;
       }},
      {"writable file in a folder that takes no new file", true,
       [](const std::string& dir, std::string& path, std::string&) {
         WriteAll(path, std::string(20000, 'x'));  // longer than some of the new contents
         ::chmod(path.c_str(), 0666);
         ::chmod(dir.c_str(), 0555);
         return true;
       },
       [](const Writer& w, const std::string& dir, const std::string& path, const std::string& result, const std::string&) {
         ExpectWritten(w, result);
         EXPECT_TRUE(w.Looks(ReadAll(path))) << w.Name;
         ::chmod(dir.c_str(), 0755);
       }},
      {"name of 255 characters", false,
       [longStem](const std::string& dir, std::string& path, std::string&) {
         // The store's own name is short: its file is reached through a link.
         if (fs::path(path).filename().string().size() < 200) {
           fs::create_symlink(longStem + ".reg", path);
           path = dir + "/" + longStem + ".reg";
           // The check reads the long name; the writer is still given the store's name.
           return true;
         }
         return fs::path(path).filename().string().size() == 255;
       },
       [](const Writer& w, const std::string& dir, const std::string& path, const std::string& result, const std::string&) {
         ExpectWritten(w, result);
         EXPECT_TRUE(w.Looks(ReadAll(path))) << w.Name;
         EXPECT_EQ(TempFilesIn(dir), 0u) << w.Name;
       }},
      {"leftover of a killed writer", false,
       [](const std::string& dir, std::string& path, std::string&) {
         WriteAll(dir + "/.pinwright-k1LLed.tmp", "half a file");
         WriteAll(path, "old");
         return true;
       },
       [](const Writer& w, const std::string& dir, const std::string& path, const std::string& result, const std::string&) {
         ExpectWritten(w, result);
         EXPECT_TRUE(w.Looks(ReadAll(path))) << w.Name;
         EXPECT_FALSE(fs::exists(dir + "/.pinwright-k1LLed.tmp")) << w.Name << ": the leftover stays";
       }},
  };

  const Env env{Base};
  int n = 0;
  for (const Writer& w : Writers(env)) {
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(w.Name) + " / " + t.Name);
      const std::string dir = Base + "/case" + std::to_string(n++);
      fs::create_directory(dir);
      ::chmod(dir.c_str(), 0755);
      const bool longName = std::string(t.Name).starts_with("name of 255");
      std::string path = dir + "/" + w.FileName(longName ? longStem : "target");
      std::string given = path;
      std::string skip;
      if (!t.Prepare(dir, path, skip)) {
        if (!skip.empty()) {
          std::printf("[ SKIPPED  ] %s / %s: %s\n", w.Name, t.Name, skip.c_str());
          continue;
        }
        ADD_FAILURE() << "case not prepared";
        continue;
      }
      // Root may write anything: the protection cases run as nobody. Run as an ordinary
      // user, they hold as they are.
      const uid_t uid = t.AsOtherUser && ::geteuid() == 0 ? kNobody : 0;
      std::unique_ptr<PipeReader> reader;
      if (std::string(t.Name).starts_with("pipe")) reader = std::make_unique<PipeReader>(path);
      const std::string result = InChild([&] { return w.Write(given); }, uid);
      const std::string piped = reader ? reader->Take() : std::string();
      t.Check(w, dir, path, result, piped);
    }
  }
}

}  // namespace
}  // namespace pinwright
