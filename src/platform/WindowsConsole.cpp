// The console of the command-line program on Windows: UTF-8 in and out, the escape
// sequences of the progress line understood where the console can, and the console left
// as the program found it (the code pages belong to the console, not to the program: a
// program that leaves 65001 behind changes what the next one in that console shows).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "SysCalls.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace pinwright::sys {

namespace {

struct TSavedConsole {
  UINT OutputCP = 0, InputCP = 0;
  HANDLE Out[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};  // stdout, stderr
  DWORD OutMode[2] = {0, 0};
  bool ModeChanged[2] = {false, false};
};
TSavedConsole g_saved;
std::atomic<bool> g_changed{false};

// At exit what is still buffered goes out in UTF-8 first, then the console is put back.
void RestoreAtExit() {
  std::fflush(stdout);
  std::fflush(stderr);
  RestoreConsole();
}

}  // namespace

void UseUtf8Console() {
  if (g_changed.load()) return;
  g_saved.OutputCP = ::GetConsoleOutputCP();
  g_saved.InputCP = ::GetConsoleCP();
  const DWORD ids[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i) {
    HANDLE h = ::GetStdHandle(ids[i]);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || !::GetConsoleMode(h, &mode)) continue;  // no console
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) continue;
    // Refused by consoles older than Windows 10; EraseTerminalLine draws for those.
    if (::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      g_saved.Out[i] = h;
      g_saved.OutMode[i] = mode;
      g_saved.ModeChanged[i] = true;
    }
  }
  if (g_saved.OutputCP != 0) ::SetConsoleOutputCP(CP_UTF8);
  if (g_saved.InputCP != 0) ::SetConsoleCP(CP_UTF8);
  g_changed.store(true);
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(RestoreAtExit);
  }
}

void RestoreConsole() {
  if (!g_changed.exchange(false)) return;
  if (g_saved.OutputCP != 0) ::SetConsoleOutputCP(g_saved.OutputCP);
  if (g_saved.InputCP != 0) ::SetConsoleCP(g_saved.InputCP);
  for (int i = 0; i < 2; ++i) {
    if (g_saved.ModeChanged[i]) ::SetConsoleMode(g_saved.Out[i], g_saved.OutMode[i]);
    g_saved.ModeChanged[i] = false;
  }
}

void EraseTerminalLine(std::FILE* stream) {
  std::fflush(stream);
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  // A console that takes the sequence, or no console at all (a terminal or a file behind
  // the stream): the sequence.
  if (h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
      !::GetConsoleScreenBufferInfo(h, &info)) {
    std::fputs("\r\033[K", stream);
    return;
  }
  const COORD start{0, info.dwCursorPosition.Y};
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(h, L' ', static_cast<DWORD>(info.dwSize.X), start, &done);
  ::FillConsoleOutputAttribute(h, info.wAttributes, static_cast<DWORD>(info.dwSize.X), start, &done);
  ::SetConsoleCursorPosition(h, start);
}

}  // namespace pinwright::sys
