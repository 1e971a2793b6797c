#pragma once
// Small pieces of POSIX file access shared by the files the program keeps.
#include <cstddef>
#include <string>

namespace pinwright {

// Writes all bytes to fd, going on after interruptions and short writes; false on an error.
bool WriteAllToFd(int fd, const void* data, size_t size);
inline bool WriteAllToFd(int fd, const std::string& text) { return WriteAllToFd(fd, text.data(), text.size()); }

}  // namespace pinwright
