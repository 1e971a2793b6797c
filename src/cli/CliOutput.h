#pragma once
// Where the command line's texts go: results on standard output, errors and diagnostics on
// standard error after the program's name, so that a script reading the results gets
// nothing else and a log shows who complained.
#include <string>

namespace pinwright {

inline constexpr const char* kCliProgramName = "pinwright-cli";

// "pinwright-cli: <text>" and a line end on standard error.
void PrintDiagnostic(const std::string& text);

// Whether standard output took everything written to it so far (flushed now); the
// system's reason when not ("broken pipe", "no space left on device").
bool StdoutFailed(std::string* reason = nullptr);
// When standard output failed: says so on standard error (once in the run) and gives true.
bool ReportStdoutFailure();

}  // namespace pinwright
