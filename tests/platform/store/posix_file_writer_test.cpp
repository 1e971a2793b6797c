// The file writer's own rules where the table over the writers (tests/cli) does not reach:
// a writer that still runs keeps its temporary file, a dropped write leaves no trace,
// errors carry the system's reason, inputs say what they are, and a writer killed at any
// moment never leaves a broken file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/store/FileWriter.h"
#include "platform/store/RegistryStore.h"

namespace pinwright {
namespace file_writer_calls {
extern int (*Lock)(int fd, int operation);
}
namespace {

using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

size_t TempFiles(const std::string& dir) {
  size_t n = 0;
  for (const auto& name : Names(dir)) n += TFileWriter::IsTempName(name) ? 1 : 0;
  return n;
}

TEST(FileWriter, TemporaryNamesHaveOneShortLengthAndAreKnownAgain) {
  TempDir dir;
  const std::string target = dir / (std::string(250, 'a') + ".long");
  TFileWriter w(target);
  ASSERT_TRUE(w.Open()) << w.Error();
  const auto names = Names(dir.Path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(TFileWriter::IsTempName(names[0])) << names[0];
  EXPECT_EQ(names[0].size(), TFileWriter::TempNamePattern().size());
  EXPECT_FALSE(TFileWriter::IsTempName(".pinwright-abc.tmp"));
  EXPECT_FALSE(TFileWriter::IsTempName(".pinwright-abc/de.tmp"));
  EXPECT_FALSE(TFileWriter::IsTempName("Fuses.Ini"));
}

TEST(FileWriter, ADroppedWriteLeavesTheOldFileAndNoTrace) {
  TempDir dir;
  WriteText(dir / "f", "old");
  {
    TFileWriter w(dir / "f");
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(w.Write(std::string(100000, 'n')));
  }  // never committed
  EXPECT_EQ(ReadText(dir / "f"), "old");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"f"});
}

TEST(FileWriter, ANewFileTakesTheUsersModeAndAReplacedOneKeepsItsOwn) {
  TempDir dir;
  const mode_t mask = ::umask(027);
  EXPECT_EQ(WriteWholeFile(dir / "new", "x"), "");
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ::chmod((dir / "new").c_str(), 0604);
  EXPECT_EQ(WriteWholeFile(dir / "new", "y"), "");
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadText(dir / "new"), "y");
}

// A temporary file whose writer still holds it is not a leftover; one whose writer died is.
TEST(FileWriter, OnlyTheLeftoversOfDeadWritersAreRemoved) {
  TempDir dir;
  const std::string live = dir / ".pinwright-L1veXX.tmp";
  const std::string dead = dir / ".pinwright-DeadXX.tmp";
  const std::string foreign = dir / ".pinwright-notmine";
  WriteText(live, "being written");
  WriteText(dead, "half");
  WriteText(foreign, "a user's file");
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(WriteWholeFile(dir / "target", "new"), "");
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(foreign));
  ::close(held);
  EXPECT_EQ(WriteWholeFile(dir / "target", "newer"), "");
  EXPECT_FALSE(std::filesystem::exists(live));
}

// The lock on a new temporary file fails: held by another writer's clean-up (which takes
// the file, so another name is tried), or refused by a file system that keeps no locks
// (written unlocked). No temporary file stays behind either way.
TEST(FileWriter, ATemporaryFileThatCannotBeLockedLeavesNoTrace) {
  struct Case {
    int error;
    int failures;  // how many locks fail before one succeeds
    std::string reason;
  };
  static int error = 0, failuresLeft = 0;
  const std::vector<Case> cases = {
      {EWOULDBLOCK, 1, ""},
      {EWOULDBLOCK, 100, "resource temporarily unavailable"},
      {ENOLCK, 100, ""},
      {EINVAL, 100, ""},
  };
  const auto saved = file_writer_calls::Lock;
  file_writer_calls::Lock = [](int fd, int operation) {
    if (failuresLeft > 0) {
      --failuresLeft;
      errno = error;
      return -1;
    }
    return ::flock(fd, operation);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error) + std::string(" x") + std::to_string(c.failures));
    TempDir dir;
    WriteText(dir / "f", "old");
    error = c.error;
    failuresLeft = c.failures;
    EXPECT_EQ(WriteWholeFile(dir / "f", "new"), c.reason);
    EXPECT_EQ(ReadText(dir / "f"), c.reason.empty() ? "new" : "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"f"});
  }
  file_writer_calls::Lock = saved;
}

// A file rewritten in place (the folder takes no new file) on a disk without room for the
// longer new content: the space is reserved first, so the old content stays whole instead of
// being cut to part of the new. A child process gets a file size limit, the disk as full as
// this test can make it, and (when root) becomes a user the folder refuses new files.
TEST(FileWriter, AnInPlaceRewriteWithoutRoomKeepsTheOldContent) {
  TempDir dir;
  const std::string path = dir / "image.bin";
  const std::string old(3000, 'o');
  WriteText(path, old);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  for (const size_t newSize : {size_t{2000}, size_t{9000}}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(11);
      TFileWriter w(path);
      if (!w.Open()) ::_exit(12);
      const bool written = w.Write(std::string(newSize, 'n')) && w.Commit();
      // Room only for the shorter one; the longer one fails with the system's reason.
      if (written != (newSize < 4096)) ::_exit(13);
      if (!written && w.Error() != "file too large") ::_exit(14);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << newSize;
    // The last whole content: the new one where it had room, else the one before.
    const std::string kept = ReadText(path);
    EXPECT_TRUE(kept == std::string(std::min<size_t>(newSize, 2000), 'n')) << newSize << ": " << kept.size() << " bytes";
    EXPECT_EQ(TempFiles(dir.Path()), 0u);
  }
  ::chmod(dir.Path().c_str(), 0755);
}

TEST(FileWriter, ErrorsAreTheSystemsReason) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteText(dir / "plain", "x");
  struct Case {
    std::string Target, Reason;
  };
  // A device that takes nothing: the numbers of /dev/full, on a node of the test's own (a
  // fault would otherwise replace the system's for everyone).
  const bool full = ::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  if (!full) std::printf("[ SKIPPED  ] a full device: mknod: %s\n", std::strerror(errno));
  std::vector<Case> cases = {
      {dir / "sub", "is a folder"},
      {dir / "missing/f", "no such file or directory"},
      {dir / "plain/f", "not a directory"},
      {"", "no such file or directory"},
  };
  if (full) cases.push_back({dir / "full", "no space left on device"});
  for (const Case& c : cases) EXPECT_EQ(WriteWholeFile(c.Target, "data"), c.Reason) << c.Target;
  // A pipe without a reader fails at once rather than waiting for one.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(WriteWholeFile(dir / "pipe", "data"), "no such device or address");
  // A reader that goes away ends the write with a reason, not the program.
  const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  TFileWriter w(dir / "pipe");
  ASSERT_TRUE(w.Open()) << w.Error();
  ::close(reader);
  EXPECT_FALSE(w.Write(std::string(1000, 'x')));
  EXPECT_EQ(w.Error(), "broken pipe");
  EXPECT_EQ(TempFiles(dir.Path()), 0u);
}

TEST(FileWriter, InputsThatAreNoRegularFileSayWhatTheyAre) {
  TempDir dir;
  WriteText(dir / "plain", "x");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  std::filesystem::create_symlink(dir / "plain", dir / "link");
  struct Case {
    std::string Name, Problem;
  };
  const std::vector<Case> cases = {
      {dir / "plain", ""},
      {dir / "link", ""},
      {dir.Path(), "is a folder"},
      {dir / "pipe", "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {dir / "dangling", "is a link to a missing file"},
      {dir / "missing", "no such file"},
  };
  for (const Case& c : cases) EXPECT_EQ(InputFileProblem(c.Name), c.Problem) << c.Name;
}

// A store writer killed at random moments: the store file always reads, and the next write
// removes what the killed one left.
TEST(FileWriter, KilledWritersNeverBreakTheStore) {
  TempDir dir;
  FileRegistryStore store(dir.Path());
  const std::string key = "SOFTWARE\\Veltmar\\Pinwright";
  ASSERT_TRUE(store.WriteValue(HKEY_CURRENT_USER, key, "Port", REG_SZ, {'S', 'I', 'M', 0}));
  std::mt19937 gen(12);
  int killedWithLeftover = 0;
  for (int round = 0; round < 50; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileRegistryStore own(dir.Path());
      for (uint32_t i = 0;; ++i) {
        std::vector<uint8_t> v(64 + i % 4000, static_cast<uint8_t>(i));
        own.WriteValue(HKEY_CURRENT_USER, key, "Filler", REG_BINARY, v);
      }
    }
    const struct timespec pause {0, static_cast<long>(1'000'000 + gen() % 4'000'000)};
    ::nanosleep(&pause, nullptr);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    killedWithLeftover += TempFiles(dir.Path()) > 0 ? 1 : 0;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(store.ReadValue(HKEY_CURRENT_USER, key, "Port", type, data)) << "round " << round;
    EXPECT_EQ(data, (std::vector<uint8_t>{'S', 'I', 'M', 0}));
    EXPECT_TRUE(ReadText(store.FileOf(HKEY_CURRENT_USER)).starts_with("REGEDIT4\n"));
    ASSERT_TRUE(store.WriteValue(HKEY_CURRENT_USER, key, "Round", REG_DWORD,
                                 {static_cast<uint8_t>(round), 0, 0, 0}));
    EXPECT_EQ(TempFiles(dir.Path()), 0u) << "round " << round;
  }
  std::printf("kills that left a temporary file: %d of 50\n", killedWithLeftover);
}

}  // namespace
}  // namespace pinwright
