#include "ConsoleInterrupt.h"

#include <csignal>

namespace pinwright {

namespace {
ConsoleInterruptHandler g_handler = nullptr;

extern "C" void OnSignal(int) {
  if (g_handler) g_handler();
}
}  // namespace

void InstallConsoleInterrupt(ConsoleInterruptHandler handler) {
  g_handler = handler;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
}

}  // namespace pinwright
