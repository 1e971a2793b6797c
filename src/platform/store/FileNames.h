#pragma once
// Names the system will not take as a file: on Windows the device names (CON, NUL, COM1, ...,
// with any extension) and the characters no file name may hold. Asked before a file is
// read or written, so the user learns what is wrong with the name instead of a reason the
// system gives for something else ("invalid handle", "no such file").
#include <string>

namespace pinwright {

// Empty when the name can name a file; else what is wrong with it. Any name is taken on
// Linux.
std::string FileNameProblem(const std::string& fileName);

}  // namespace pinwright
