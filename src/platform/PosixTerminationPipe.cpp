#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "TerminationPipe.h"

namespace pinwright {

namespace {

// The signal handler only writes a byte into a pipe; the event loop reads it.
int SignalPipe[2] = {-1, -1};
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnTerminationSignal(int) {
  const int saved = errno;
  const char b = 1;
  const ssize_t n = ::write(SignalPipe[1], &b, 1);
  (void)n;
  errno = saved;
}

}  // namespace

int InstallTerminationPipe() {
  if (SignalPipe[0] < 0) {
    if (::pipe(SignalPipe) != 0) return -1;
    for (int fd : SignalPipe) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kTerminationSignals) sigaction(sig, &sa, nullptr);
  return SignalPipe[0];
}

void DrainTerminationPipe() {
  if (SignalPipe[0] < 0) return;
  char buffer[16];
  while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
  }
}

void RemoveTerminationPipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : kTerminationSignals) sigaction(sig, &sa, nullptr);
  DrainTerminationPipe();
}

}  // namespace pinwright
