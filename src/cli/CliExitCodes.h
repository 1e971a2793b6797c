#pragma once
// The exit codes of pinwright-cli: 0 done; 1 verify differences, "Programming fails !", page
// errors or a fuse or lock-bit value read back different; 2 usage; 3 port, programming mode
// or signature; 4 a file problem; 128 + the signal's number when interrupted (130 Ctrl-C,
// 143 SIGTERM, 129 SIGHUP).
namespace pinwright {

enum ExitCode : int { kDone = 0, kDeviceErrors = 1, kUsage = 2, kNoTarget = 3, kFileProblem = 4, kSignalBase = 128 };

}  // namespace pinwright
