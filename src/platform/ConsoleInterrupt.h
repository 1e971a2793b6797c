#pragma once
// The console's interrupt: Ctrl-C and SIGTERM (on Windows Ctrl-C, Ctrl-Break and closing
// the console window) call the handler, which the program treats as Cancel. It runs in a
// signal handler (on Windows on a thread the system starts for the event), so it may
// only set a flag, write with sys::write and end the process.
namespace pinwright {

using ConsoleInterruptHandler = void (*)();
void InstallConsoleInterrupt(ConsoleInterruptHandler handler);

}  // namespace pinwright
