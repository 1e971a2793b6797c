// The program itself, ended by SIGTERM or SIGINT: the settings are saved as at an ordinary exit.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MainUnit.h"
#include "Settings.h"
#include "platform/store/RegistryStore.h"

extern char** environ;

namespace pinwright {
namespace {

// Whether the process has a handler installed for the signal (from /proc, so no guessing
// at how long start-up takes).
bool CatchesSignal(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (sig - 1)) & 1u;
    }
  }
  return false;
}

// Waits for the child to end; false when it still runs after the guard time (it is killed then).
bool WaitFor(pid_t pid, int& status) {
  for (int i = 0; i < 3000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

struct Ending {
  const char* name;
  int signal;
  std::vector<std::string> args;
};

class TerminationTest : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    Program = std::string(PINWRIGHT_BIN_DIR) + "/pinwright";
    if (access(Program.c_str(), X_OK) != 0) GTEST_SKIP() << "the program is not built";
    ASSERT_TRUE(Dir.isValid());
    Config = Dir.path().toStdString() + "/config";
  }

  pid_t Launch(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    auto replaced = [](const std::string& entry) {
      for (const char* name : {"QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "PINWRIGHT_SIM_FILE="}) {
        if (entry.rfind(name, 0) == 0) return true;
      }
      return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
      if (!replaced(*e)) env.emplace_back(*e);
    }
    const std::string base = Dir.path().toStdString();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_CONFIG_HOME=" + Config);
    env.push_back("XDG_STATE_HOME=" + base + "/state");
    env.push_back("PINWRIGHT_SIM_FILE=" + base + "/sim.bin");
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {Program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
      execve(Program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  bool Stored(const std::string& name, uint32_t& type, std::vector<uint8_t>& data) {
    FileRegistryStore store(Config + "/pinwright");
    return store.ReadValue(HKEY_CURRENT_USER, SettingsKey, name, type, data);
  }

  std::string Program;
  QTemporaryDir Dir;
  std::string Config;
};

TEST_P(TerminationTest, SignalEndsTheProgramWithItsSettingsSaved) {
  {
    // A value from an earlier run that the save must carry over.
    FileRegistryStore store(Config + "/pinwright");
    const uint32_t pulse = 42;
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &pulse, 4);
    ASSERT_TRUE(store.WriteValue(HKEY_CURRENT_USER, SettingsKey, "SCKPulse", REG_DWORD, bytes));
  }
  const pid_t pid = Launch(GetParam().args);
  ASSERT_GT(pid, 0);
  bool ready = false;
  for (int i = 0; i < 3000 && !ready; ++i) {
    ready = CatchesSignal(pid, GetParam().signal);
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ready) << "the program never installed its handler";
  // Once is enough, whenever it comes after the handler is in place.
  ASSERT_EQ(kill(pid, GetParam().signal), 0);
  int status = 0;
  ASSERT_TRUE(WaitFor(pid, status)) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  ASSERT_TRUE(Stored("FirstStart", type, data));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::string(data.begin(), data.end()), std::string("0\0", 2));
  ASSERT_TRUE(Stored("SCKPulse", type, data));
  ASSERT_EQ(data.size(), 4u);
  uint32_t pulse = 0;
  std::memcpy(&pulse, data.data(), 4);
  EXPECT_EQ(pulse, 42u);
  EXPECT_TRUE(Stored("MOSIState", type, data));
}

// In process: a signal while a message box of the start-up waits for an answer ends the box
// and then the event loop.
TEST(TerminationHandlers, SignalDuringAStartUpBoxEndsTheBoxAndTheLoop) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  TMainFRM main;
  UseStoredSettings(main);
  std::unique_ptr<QObject> watch = InstallTerminationHandlers(*app, main);
  ASSERT_NE(watch, nullptr);
  bool timedOut = false;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Confirm"), QStringLiteral("start-up"), QMessageBox::Ok);
  QTimer::singleShot(0, &box, [] { raise(SIGTERM); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    timedOut = true;
    box.done(0);
    QCoreApplication::exit(1);
  });
  guard.start(10000);
  box.exec();
  EXPECT_FALSE(timedOut);
  const int rc = QCoreApplication::exec();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(rc, 0);
  watch.reset();
  RemoveTerminationHandlers();
}

// In process: a signal that arrives during start-up, handled by the start-up's own message
// processing before the event loop runs, still ends the loop once it runs.
TEST(TerminationHandlers, SignalBeforeTheEventLoopRunsEndsTheLoop) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  TMainFRM main;
  UseStoredSettings(main);
  std::unique_ptr<QObject> watch = InstallTerminationHandlers(*app, main);
  ASSERT_NE(watch, nullptr);
  ASSERT_EQ(raise(SIGTERM), 0);  // handled: the process goes on
  QCoreApplication::processEvents();
  bool timedOut = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  guard.start(10000);
  const int rc = QCoreApplication::exec();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(rc, 0);
  watch.reset();
  ASSERT_EQ(raise(SIGINT), 0);  // after the watch has gone: ignored, never fatal
  QCoreApplication::processEvents();
  RemoveTerminationHandlers();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest,
                         ::testing::Values(Ending{"SIGTERM", SIGTERM, {}}, Ending{"SIGINT", SIGINT, {}},
                                           // start-up shows a box that nobody answers
                                           Ending{"SIGTERMDuringAStartUpBox", SIGTERM, {"/comNOPE"}}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pinwright
