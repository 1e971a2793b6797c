#pragma once
// The few file and process calls of the operating system that the program uses, in one
// place, with file names in UTF-8 on every platform.
//
// On Linux they are the POSIX calls themselves. On Windows they go to the wide-character
// calls of the C runtime and of the system (names are converted from UTF-8, so names with
// any characters work), files are opened in binary mode, and flock is a LockFileEx on the
// whole file. Callers use them as the POSIX calls of the same names. Files are written
// through store/FileWriter.h (ReplaceFileW or MoveFileExW on Windows).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef LOCK_SH
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#endif
#ifndef W_OK
#define R_OK 4
#define W_OK 2
#define F_OK 0
#endif
#ifndef STDERR_FILENO
#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#endif
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace pinwright::sys {

int open(const char* path, int flags, int mode = 0);
ssize_t read(int fd, void* buffer, size_t size);
ssize_t write(int fd, const void* data, size_t size);
int close(int fd);
int fstat(int fd, struct stat* st);
int stat(const char* path, struct stat* st);
int access(const char* path, int mode);
int mkdir(const char* path, int mode);
int unlink(const char* path);
// A second name for a file; -1 where the file system has none.
int link(const char* from, const char* to);
int flock(int fd, int operation);
// The file's data on the disk (fsync; _commit on Windows), and its length cut or grown.
int fsync(int fd);
int ftruncate(int fd, int64_t length);
// Creates a new folder from a name ending in XXXXXX (as POSIX mkdtemp).
char* mkdtemp(char* nameTemplate);
// The full path with every link resolved, malloc'ed, or nullptr (as POSIX realpath).
char* realpath(const char* path, char* unused);
// Where the name cannot be converted or the file system refuses it: errno is set.

// fopen with "e" (close on exec) understood everywhere.
std::FILE* fopen(const char* path, const char* mode);

// A UTF-8 name as a path of the standard library, and back.
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8(const std::filesystem::path& path);

// The system's case conversion of the 256 byte values, for the named locale ("" the
// user's). A byte that is only part of a UTF-8 character (0x80 and up in a UTF-8 locale,
// and always on Windows, where the program's texts are UTF-8) maps to itself.
void CaseTables(const char* localeName, unsigned char* upper, unsigned char* lower);

int getpid();
bool isatty(int fd);
bool localtime(std::time_t t, std::tm& out);
bool gmtime(std::time_t t, std::tm& out);
// The machine's name on the network, in UTF-8; empty when it has none.
std::string hostname();

// The value of an environment variable in UTF-8, or nullptr; the pointer stays valid
// until the variable is looked up again.
const char* getenv(const char* name);
int setenv(const char* name, const char* value);
int unsetenv(const char* name);

// The folder the system keeps a user's application data in (on Windows %APPDATA%, or
// %LOCALAPPDATA% for local = true); empty elsewhere, where the XDG folders serve.
std::string UserDataFolder(bool local);
// The user's home folder (HOME when absolute, else the password database's; on Windows
// %USERPROFILE%); empty when there is none.
std::string HomeFolder();

// The separators a path may have: "/" here, "\\/" on Windows.
const char* PathSeparators();

// The machine's physical memory in bytes; 0 when unknown.
uint64_t PhysicalMemoryBytes();

// The program's own file, full path; empty when it cannot be found.
std::string ExecutablePath();
// The program's arguments in UTF-8 (on Windows from the wide command line).
std::vector<std::string> Arguments(int argc, char** argv);
// Makes the console take and show UTF-8 and understand the terminal's escape sequences
// (Windows; nothing elsewhere). The console's own code pages and modes come back at exit.
void UseUtf8Console();
// Puts back what UseUtf8Console changed, at once; for an end that skips the exit handlers
// (a second Ctrl-C). Safe in the console's interrupt and more than once.
void RestoreConsole();
// Takes the cursor to the start of its line and clears the line, on the terminal or console
// behind the stream: "\r" and the erase sequence, or the console's own calls where the
// console does not understand that sequence (older Windows).
void EraseTerminalLine(std::FILE* stream);

}  // namespace pinwright::sys
