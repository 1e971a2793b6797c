#include <windows.h>

#include "ConsoleInterrupt.h"

namespace pinwright {

namespace {
ConsoleInterruptHandler g_handler = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (!g_handler) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_handler();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the program when this returns: the cancelled action has the few
      // seconds the system allows to stop after its page, reset the target and let go of
      // the port; its exit ends this thread too.
      g_handler();
      ::Sleep(4500);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

void InstallConsoleInterrupt(ConsoleInterruptHandler handler) {
  g_handler = handler;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace pinwright
