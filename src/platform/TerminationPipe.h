#pragma once
// Requests from outside to end the program (SIGTERM, SIGINT, SIGHUP), for a program with
// an event loop: each writes one byte into a pipe whose read end the loop watches, so that
// the program ends through its loop (and saves its settings) instead of in the handler.
// On Windows the system asks a program's windows to end through their own messages, so
// there is no pipe: Install gives -1 there.
namespace pinwright {

// The pipe's read end (non-blocking), or -1 when there is none.
int InstallTerminationPipe();
// Reads what has arrived, so that the watch wakes again only for a new request.
void DrainTerminationPipe();
// The signals end the program by themselves again; what has arrived is dropped.
void RemoveTerminationPipe();

}  // namespace pinwright
