#pragma once
// The console's interrupt: Ctrl-C, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and
// closing the console window) call the handler with the signal's number (SIGINT for Ctrl-C
// and Ctrl-Break, SIGTERM for a closing console), which the program treats as Cancel. It
// runs in a signal handler (on Windows on a thread the system starts for the event), so it
// may only set a flag, write with sys::write and end the process.
//
// A system call that waits (a write to a pipe nobody reads) returns at the signal instead
// of going on waiting, so that the program gets to see the interrupt. A write to a pipe
// whose reader has gone fails with an error instead of ending the program.
namespace pinwright {

using ConsoleInterruptHandler = void (*)(int signal);
void InstallConsoleInterrupt(ConsoleInterruptHandler handler);
// True once an interrupt has arrived: a write that waits on a pipe gives up then.
bool ConsoleInterrupted();

}  // namespace pinwright
