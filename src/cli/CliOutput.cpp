/*
 * Reports to standard error and remembers the first failure of standard output, so that
 * ReportStdoutFailure can be asked repeatedly and complain only once.
 */
#include "CliOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pinwright {

void PrintDiagnostic(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kCliProgramName, text.c_str()); }

bool StdoutFailed(std::string* reason) {
  static int failure = 0;  // the first reason stays: later writes only repeat it
  if (failure == 0) {
    // An ferror flag left by an earlier write carries no errno; with errno cleared, a successful
    // flush then gives EIO, not some unrelated stale reason.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) failure = errno != 0 ? errno : EIO;
  }
  if (failure != 0 && reason) {
    std::string s = std::strerror(failure);
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
    *reason = s;
  }
  return failure != 0;
}

bool ReportStdoutFailure() {
  static bool reported = false;
  std::string why;
  if (!StdoutFailed(&why)) return false;
  if (!reported) PrintDiagnostic("cannot write standard output: " + why);
  reported = true;
  return true;
}

}  // namespace pinwright
