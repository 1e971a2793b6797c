#pragma once
// What one pinwright-cli process shares among its targets: the program's data and the
// signal recording at the start; at the end, the simulated chip's file and the recording
// written out.
namespace pinwright {

struct TCliOptions;

// Returns the exit code of a failure (printed), else kDone.
int BeginCliSession(const TCliOptions& options);
// The exit code after the session's files are written: a failure to write them turns a
// kDone into a file problem.
int EndCliSession(const TCliOptions& options, int rc);

}  // namespace pinwright
