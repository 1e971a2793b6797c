#include <signal.h>

#include <csignal>
#include <initializer_list>

#include "ConsoleInterrupt.h"

namespace pinwright {

namespace {
ConsoleInterruptHandler g_handler = nullptr;
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnSignal(int signal) {
  g_interrupted = 1;
  if (g_handler) g_handler(signal);
}
}  // namespace

bool ConsoleInterrupted() { return g_interrupted != 0; }

void InstallConsoleInterrupt(ConsoleInterruptHandler handler) {
  g_handler = handler;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting call returns EINTR and the program looks at the flag
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace pinwright
