// The file writer on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ConsoleInterrupt.h"
#include "FileWriter.h"

namespace pinwright {

namespace file_writer_calls {
// The lock on a new temporary file, kept in a variable so that a test can make it fail
// the ways a file system can.
int (*Lock)(int fd, int operation) = ::flock;
// The space reserved before a file is rewritten in place (an error number, 0 when done).
int (*Reserve)(int fd, off_t offset, off_t length) = ::posix_fallocate;
}  // namespace file_writer_calls

namespace {

std::string Reason(int err) {
  if (err == EISDIR) return "is a folder";
  if (err == 0) err = EIO;  // a failure without a reason is still a failure
  std::string s = std::strerror(err);
  // "Permission denied" -> "permission denied"; an abbreviation stays as it is.
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z')) s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// The folder part with its slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links to the name that is really written (which need not exist yet).
int ResolveLinks(std::string& path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    // A link to a pipe, a device or a socket (/dev/stdout, /proc/self/fd/1 to "pipe:[..]")
    // is written in place through the link: its target may be no name at all.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) return 0;
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return errno;
    std::string to(buf.data(), static_cast<size_t>(n));
    path = !to.empty() && to[0] == '/' ? to : FolderOf(path) + to;
  }
  return ELOOP;
}

// Writes everything, going on after interruptions and short writes. A pipe whose reader
// has gone gives EPIPE instead of ending the program.
int WriteAll(int fd, const char* p, size_t size) {
  sigset_t pipe, old, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  int err = 0;
  // A pipe nobody reads would hold the program for ever, and the interrupt may reach
  // another thread than this one: a pipe is written a piece at a time once it has room
  // for the piece, looking at the interrupt between.
  struct stat st {};
  const bool pipe_ = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  while (size > 0) {
    if (pipe_) {
      pollfd room{fd, POLLOUT, 0};
      const int ready = ::poll(&room, 1, 100);
      if (ConsoleInterrupted()) {
        err = EINTR;
        break;
      }
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    }
    const ssize_t n = ::write(fd, p, pipe_ ? std::min<size_t>(size, PIPE_BUF) : size);
    if (n < 0) {
      if (errno == EINTR && !ConsoleInterrupted()) continue;
      err = errno;
      break;
    }
    if (n == 0) {
      err = EIO;
      break;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  if (err == EPIPE && !wasPending) {
    const struct timespec none {};
    while (::sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return err;
}

// The mode a new file gets from the user's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Removes temporary files of this program in the folder whose writer has died: a live
// writer holds a lock on its file until it has renamed it.
void RemoveLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const int dfd = ::dirfd(dir);
  while (const struct dirent* e = ::readdir(dir)) {
    struct stat held {}, named {};
    // Only a plain file is opened: opening a device can itself do something.
    if (!TFileWriter::IsTempName(e->d_name) || ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode))
      continue;
    int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = ::openat(dfd, e->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      ::unlinkat(dfd, e->d_name, 0);
    ::close(fd);  // the lock goes with it, after the name
  }
  ::closedir(dir);
}

void SyncFolder(const std::string& folder) {
  const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

}  // namespace

struct TFileWriter::State {
  enum Kind { kTemp, kInPlace, kDirect } How = kTemp;
  std::string Target;  // the name written, links followed
  std::string Temp;    // kTemp: the temporary file
  int Fd = -1;         // kTemp: the temporary file; kInPlace, kDirect: the target
  std::string Pending;  // kInPlace: the whole new content

  ~State() {
    if (Fd >= 0) ::close(Fd);
  }
};

TFileWriter::TFileWriter(std::string fileName, bool dashIsStandardOutput)
    : FileName_(std::move(fileName)), DashIsStandardOutput_(dashIsStandardOutput) {}

TFileWriter::~TFileWriter() { Abandon(); }

bool TFileWriter::Open() {
  Abandon();
  Error_.clear();
  auto fail = [&](int err) {
    Error_ = Reason(err);
    S_.reset();
    return false;
  };
  if (FileName_.empty()) return fail(ENOENT);
  S_ = std::make_unique<State>();
  State& s = *S_;
  s.Target = FileName_;
  if (DashIsStandardOutput_ && FileName_ == "-") {
    s.How = State::kDirect;
    s.Fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return s.Fd >= 0 ? true : fail(errno);
  }
  if (int err = ResolveLinks(s.Target)) return fail(err);

  struct stat st {};
  const bool exists = ::stat(s.Target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
  // Opened without waiting: a pipe without a reader fails at once, a serial line does not
  // wait for its carrier. Nothing is truncated.
  int probe = -1;
  if (exists) {
    probe = ::open(s.Target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return fail(errno);
  }
  if (exists && !S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(probe, F_GETFL);
    if (flags >= 0) ::fcntl(probe, F_SETFL, flags & ~O_NONBLOCK);
    s.How = State::kDirect;
    s.Fd = probe;
    return true;
  }

  const std::string folder = FolderOf(s.Target);
  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    std::string name = folder + TFileWriter::TempNamePattern();
    fd = ::mkostemps(name.data(), static_cast<int>(TFileWriter::TempSuffixLength()), O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      break;
    }
    // Locked for as long as it is being written. Another writer's clean-up may have taken
    // the new file for a leftover in the instant before the lock: then take another name.
    // A file system that keeps no locks at all refuses them to every clean-up as well, so
    // the file is written unlocked there.
    struct stat mine {}, named {};
    const bool locked = file_writer_calls::Lock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool taken = !locked && (errno == EWOULDBLOCK || errno == EINTR);
    if (taken || ::fstat(fd, &mine) != 0 || mine.st_nlink == 0) {
      // Still under its name: removed here rather than left for a clean-up.
      if (::fstat(fd, &mine) == 0 && ::lstat(name.c_str(), &named) == 0 && named.st_ino == mine.st_ino &&
          named.st_dev == mine.st_dev)
        ::unlink(name.c_str());
      ::close(fd);
      fd = -1;
      continue;
    }
    s.Temp = name;
  }
  if (fd < 0) {
    if (err == 0) err = EAGAIN;
    // The folder takes no new file, but the file itself may be written.
    if (probe >= 0 && (err == EACCES || err == EPERM)) {
      s.How = State::kInPlace;
      s.Fd = probe;
      return true;
    }
    if (probe >= 0) ::close(probe);
    return fail(err);
  }
  if (probe >= 0) ::close(probe);
  s.Fd = fd;
  s.How = State::kTemp;
  if (exists) {
    // The owner can only be kept where the user may give files away; the mode always.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] const int kept = ::fchown(fd, st.st_uid, st.st_gid);
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  } else if (::fchmod(fd, NewFileMode()) != 0) {
    err = errno;
  }
  if (err != 0) {
    Abandon();
    return fail(err);
  }
  return true;
}

bool TFileWriter::Write(const void* data, size_t size) {
  if (!S_) {
    if (Error_.empty()) Error_ = Reason(EBADF);
    return false;
  }
  if (size == 0) return true;
  if (S_->How == State::kInPlace) {
    S_->Pending.append(static_cast<const char*>(data), size);
    return true;
  }
  if (int err = WriteAll(S_->Fd, static_cast<const char*>(data), size)) {
    Error_ = Reason(err);
    Abandon();
    return false;
  }
  return true;
}

bool TFileWriter::Commit() {
  if (!S_) {
    if (Error_.empty()) Error_ = Reason(EBADF);
    return false;
  }
  State& s = *S_;
  int err = 0;
  switch (s.How) {
    case State::kTemp:
      if (::fsync(s.Fd) != 0) err = errno;
      // Renamed while still locked, so that no clean-up can take it for a leftover.
      if (err == 0 && ::rename(s.Temp.c_str(), s.Target.c_str()) != 0) err = errno;
      if (err == 0) {
        s.Temp.clear();
        SyncFolder(FolderOf(s.Target));
      }
      break;
    case State::kInPlace: {
      // Room for the whole new content first: a disk that fills up half way through would
      // leave neither the old content nor the new. Refused, the file keeps its old content.
      // (Killed during the overwrite, the file is torn: this path alone can be.)
      struct stat st {};
      const off_t oldSize = ::fstat(s.Fd, &st) == 0 ? st.st_size : 0;
      const auto newSize = static_cast<off_t>(s.Pending.size());
      if (newSize > oldSize) {
        err = file_writer_calls::Reserve(s.Fd, oldSize, newSize - oldSize);
        // A file system that cannot reserve space is written as before.
        if (err == EINVAL || err == EOPNOTSUPP) err = 0;
        if (err != 0 && ::fstat(s.Fd, &st) == 0 && st.st_size != oldSize) (void)::ftruncate(s.Fd, oldSize);
      }
      // New content first, then the length: the file is never shorter than the new text.
      size_t done = 0;
      while (err == 0 && done < s.Pending.size()) {
        const ssize_t n = ::pwrite(s.Fd, s.Pending.data() + done, s.Pending.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
      }
      if (err == 0 && ::ftruncate(s.Fd, static_cast<off_t>(s.Pending.size())) != 0) err = errno;
      if (err == 0 && ::fsync(s.Fd) != 0) err = errno;
      break;
    }
    case State::kDirect:
      // A device or a pipe may not take fsync; what it was given has gone.
      if (::fsync(s.Fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) err = errno;
      break;
  }
  if (err == 0) {
    const int fd = s.Fd;
    s.Fd = -1;
    if (::close(fd) != 0 && errno != EINTR) err = errno;
  }
  if (err != 0) {
    Error_ = Reason(err);
    Abandon();
    return false;
  }
  const bool replaced = s.How == State::kTemp;
  const std::string folder = FolderOf(s.Target);
  S_.reset();
  if (replaced) RemoveLeftovers(folder);
  return true;
}

void TFileWriter::Abandon() {
  if (!S_) return;
  if (!S_->Temp.empty()) ::unlink(S_->Temp.c_str());
  S_.reset();  // closes the handle
}

TReadResult ReadWholeFile(const std::string& fileName, std::string& text, size_t maxSize) {
  text.clear();
  // Opened without waiting, so that a pipe in place of the file fails at once.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? TReadResult::Missing : TReadResult::Failed;
  struct stat st {};
  TReadResult r = TReadResult::Ok;
  if (::fstat(fd, &st) != 0) r = TReadResult::Failed;
  else if (S_ISDIR(st.st_mode)) r = TReadResult::Folder;
  else if (!S_ISREG(st.st_mode)) r = TReadResult::NotRegular;
  else if (static_cast<uint64_t>(st.st_size) > maxSize) r = TReadResult::TooLarge;
  char buf[8192];
  while (r == TReadResult::Ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) r = TReadResult::Failed;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > maxSize) r = TReadResult::TooLarge;  // it grew while being read
  }
  ::close(fd);
  if (r != TReadResult::Ok) text.clear();
  return r;
}

std::string InputFileProblem(const std::string& fileName) {
  struct stat st {};
  if (fileName.empty()) return "no such file";
  if (::stat(fileName.c_str(), &st) != 0) {
    const int err = errno;
    struct stat link {};
    if (err == ENOENT && ::lstat(fileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return "is a link to a missing file";
    return err == ENOENT ? "no such file" : Reason(err);
  }
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Reason(errno);
  ::close(fd);
  return {};
}

}  // namespace pinwright
