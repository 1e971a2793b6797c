// The command-line program's console: UTF-8 while it runs, the console's own code pages
// and modes afterwards, and the progress line's erase drawn where the console allows.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "platform/SysCalls.h"

namespace pinwright {
namespace {

TEST(WindowsConsole, TheCodePagesComeBackAfterTheRun) {
  const UINT outBefore = ::GetConsoleOutputCP(), inBefore = ::GetConsoleCP();
  if (!::SetConsoleOutputCP(850) || !::SetConsoleCP(437)) GTEST_SKIP() << "no console to test with";
  sys::UseUtf8Console();
  EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
  EXPECT_EQ(::GetConsoleCP(), static_cast<UINT>(CP_UTF8));
  sys::RestoreConsole();
  EXPECT_EQ(::GetConsoleOutputCP(), 850u);
  EXPECT_EQ(::GetConsoleCP(), 437u);
  sys::RestoreConsole();  // a second time (the exit after a Ctrl-C) changes nothing
  EXPECT_EQ(::GetConsoleOutputCP(), 850u);
  ::SetConsoleOutputCP(outBefore);
  ::SetConsoleCP(inBefore);
}

TEST(WindowsConsole, AStreamWithoutAConsoleGetsTheEraseSequence) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("[####] 50% page", f);
  sys::EraseTerminalLine(f);
  std::fputs("done", f);
  std::rewind(f);
  char text[64] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(text, n), "[####] 50% page\r\033[Kdone");
}

}  // namespace
}  // namespace pinwright
