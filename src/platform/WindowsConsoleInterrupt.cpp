#include <windows.h>

#include <csignal>

#include "ConsoleInterrupt.h"

namespace pinwright {

namespace {
ConsoleInterruptHandler g_handler = nullptr;
volatile std::sig_atomic_t g_interrupted = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (!g_handler) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_interrupted = 1;
      g_handler(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the program when this returns: the cancelled action has the few
      // seconds the system allows to stop after its page, reset the target and let go of
      // the port; its exit ends this thread too.
      g_interrupted = 1;
      g_handler(SIGTERM);
      ::Sleep(4500);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

bool ConsoleInterrupted() { return g_interrupted != 0; }

void InstallConsoleInterrupt(ConsoleInterruptHandler handler) {
  g_handler = handler;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace pinwright
