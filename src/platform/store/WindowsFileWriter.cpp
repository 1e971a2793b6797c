// The file writer's calls on Windows: wide-character names, the temporary file opened
// without sharing (so no other writer's clean-up can take it while it is written), and
// the replacement by ReplaceFileW (the old file's attributes stay) or MoveFileExW.
#include "FileWriter.h"

#include <windows.h>

#include <random>

#include "FileNames.h"
#include "SysCalls.h"
#include "WindowsText.h"

namespace pinwright {

namespace file_writer_calls {
// The replacing call, kept in a variable so that a test can make it fail the ways the
// system's can.
BOOL(WINAPI* Replace)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) = ::ReplaceFileW;
}  // namespace file_writer_calls

namespace {

// The system's reason in lower case, in the words the other systems use where they have one.
std::string Reason(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return "permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "no such file or directory";
    case ERROR_DIRECTORY:
      return "is a folder";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on device";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "in use by another program";
    default:
      break;
  }
  std::string s = SystemErrorText(error);
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z')) s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string FolderOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

bool WriteAll(HANDLE h, const char* p, size_t size, DWORD& error) {
  while (size > 0) {
    DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size), done = 0;
    if (!::WriteFile(h, p, chunk, &done, nullptr)) {
      error = ::GetLastError();
      return false;
    }
    p += done;
    size -= done;
  }
  return true;
}

// Removes what killed writers left; a temporary file that is still being written is open
// without sharing and cannot be deleted.
void RemoveLeftovers(const std::string& folder) {
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(Widen(folder + ".pinwright-*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = Narrow(found.cFileName);
    if (TFileWriter::IsTempName(name)) ::DeleteFileW(Widen(folder + name).c_str());
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
}

std::string RandomTempName() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 gen(std::random_device{}() ^ ::GetCurrentProcessId() ^ ::GetTickCount());
  std::string name = TFileWriter::TempNamePattern();
  for (char& c : name)
    if (c == 'X') c = kChars[gen() % (sizeof kChars - 1)];
  return name;
}

}  // namespace

struct TFileWriter::State {
  enum Kind { kTemp, kInPlace, kDirect } How = kTemp;
  std::string Target;  // the name written, links followed
  std::string Temp;    // kTemp: the temporary file
  HANDLE H = INVALID_HANDLE_VALUE;  // kTemp: the temporary file; kInPlace, kDirect: the target
  std::string Pending;  // kInPlace: the whole new content
  bool Exists = false;

  ~State() {
    if (H != INVALID_HANDLE_VALUE) ::CloseHandle(H);
  }
};

TFileWriter::TFileWriter(std::string fileName, bool dashIsStandardOutput)
    : FileName_(std::move(fileName)), DashIsStandardOutput_(dashIsStandardOutput) {}

TFileWriter::~TFileWriter() { Abandon(); }

bool TFileWriter::Open() {
  Abandon();
  Error_.clear();
  auto fail = [&](DWORD error) {
    Error_ = Reason(error);
    S_.reset();
    return false;
  };
  if (FileName_.empty() || Widen(FileName_).empty()) return fail(ERROR_FILE_NOT_FOUND);
  if (std::string problem = FileNameProblem(FileName_); !problem.empty()) {
    Error_ = problem;
    return false;
  }
  S_ = std::make_unique<State>();
  State& s = *S_;
  s.Target = FileName_;
  if (DashIsStandardOutput_ && FileName_ == "-") {
    s.How = State::kDirect;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, ::GetStdHandle(STD_OUTPUT_HANDLE), process, &s.H, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return fail(::GetLastError());
    return true;
  }
  // A link is followed: the file it names is written and the link stays.
  if (char* real = sys::realpath(FileName_.c_str(), nullptr)) {
    s.Target = real;
    std::free(real);
  }
  const std::wstring target = Widen(s.Target);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  s.Exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!s.Exists && ::GetLastError() != ERROR_FILE_NOT_FOUND) return fail(::GetLastError());
  if (s.Exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(ERROR_DIRECTORY);
  // A protected file is refused before anything changes.
  if (s.Exists && (attributes & FILE_ATTRIBUTE_READONLY)) return fail(ERROR_ACCESS_DENIED);
  HANDLE probe = INVALID_HANDLE_VALUE;
  if (s.Exists) {
    probe = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return fail(::GetLastError());
    if (::GetFileType(probe) != FILE_TYPE_DISK) {
      s.How = State::kDirect;
      s.H = probe;
      return true;
    }
  }
  const std::string folder = FolderOf(s.Target);
  DWORD error = 0;
  for (int attempt = 0; attempt < 8 && s.H == INVALID_HANDLE_VALUE; ++attempt) {
    std::string name = folder + RandomTempName();
    HANDLE h = ::CreateFileW(Widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS) continue;
      break;
    }
    s.H = h;
    s.Temp = name;
  }
  if (s.H == INVALID_HANDLE_VALUE) {
    // The folder takes no new file, but the file itself may be written.
    if (probe != INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
      s.How = State::kInPlace;
      s.H = probe;
      return true;
    }
    if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
    return fail(error ? error : ERROR_FILE_EXISTS);
  }
  if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
  s.How = State::kTemp;
  return true;
}

bool TFileWriter::Write(const void* data, size_t size) {
  if (!S_) {
    if (Error_.empty()) Error_ = Reason(ERROR_INVALID_HANDLE);
    return false;
  }
  if (size == 0) return true;
  if (S_->How == State::kInPlace) {
    S_->Pending.append(static_cast<const char*>(data), size);
    return true;
  }
  DWORD error = 0;
  if (!WriteAll(S_->H, static_cast<const char*>(data), size, error)) {
    Error_ = Reason(error);
    Abandon();
    return false;
  }
  return true;
}

bool TFileWriter::Commit() {
  if (!S_) {
    if (Error_.empty()) Error_ = Reason(ERROR_INVALID_HANDLE);
    return false;
  }
  State& s = *S_;
  DWORD error = 0;
  switch (s.How) {
    case State::kTemp:
      if (!::FlushFileBuffers(s.H)) error = ::GetLastError();
      break;
    case State::kInPlace: {
      // New content first, then the length: the file is never shorter than the new text.
      LARGE_INTEGER zero{};
      if (!::SetFilePointerEx(s.H, zero, nullptr, FILE_BEGIN)) error = ::GetLastError();
      if (error == 0) WriteAll(s.H, s.Pending.data(), s.Pending.size(), error);
      if (error == 0 && !::SetEndOfFile(s.H)) error = ::GetLastError();
      if (error == 0 && !::FlushFileBuffers(s.H)) error = ::GetLastError();
      break;
    }
    case State::kDirect:
      ::FlushFileBuffers(s.H);  // a device may not take it; what it was given has gone
      break;
  }
  if (error == 0) {
    HANDLE h = s.H;
    s.H = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(h)) error = ::GetLastError();
  }
  if (error == 0 && s.How == State::kTemp) {
    const std::wstring target = Widen(s.Target), temp = Widen(s.Temp);
    bool done = false;
    DWORD replaceError = 0;
    if (s.Exists) {
      done = file_writer_calls::Replace(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                        nullptr);
      if (!done) replaceError = ::GetLastError();
    }
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT: the old file is gone already and the new one still
    // has its temporary name. It is moved in by name, as is a file for a missing target.
    const bool oldGone = replaceError == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    if (!done && (!s.Exists || replaceError == ERROR_FILE_NOT_FOUND || oldGone))
      done = ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done) error = ::GetLastError();
    // Moved in, or the new content is all that is left of the file: not deleted.
    if (done || oldGone) s.Temp.clear();
  }
  if (error != 0) {
    Error_ = Reason(error);
    Abandon();
    return false;
  }
  const bool replaced = s.How == State::kTemp;
  const std::string folder = FolderOf(s.Target);
  S_.reset();
  if (replaced) RemoveLeftovers(folder);
  return true;
}

void TFileWriter::Abandon() {
  if (!S_) return;
  if (S_->H != INVALID_HANDLE_VALUE) {
    ::CloseHandle(S_->H);
    S_->H = INVALID_HANDLE_VALUE;
  }
  if (!S_->Temp.empty()) ::DeleteFileW(Widen(S_->Temp).c_str());
  S_.reset();
}

TReadResult ReadWholeFile(const std::string& fileName, std::string& text, size_t maxSize) {
  text.clear();
  const std::wstring name = Widen(fileName);
  if (name.empty()) return TReadResult::Missing;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TReadResult::Missing : TReadResult::Failed;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return TReadResult::Folder;
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return TReadResult::Failed;
  TReadResult r = TReadResult::Ok;
  LARGE_INTEGER size{};
  if (::GetFileType(h) != FILE_TYPE_DISK) r = TReadResult::NotRegular;
  else if (!::GetFileSizeEx(h, &size)) r = TReadResult::Failed;
  else if (static_cast<uint64_t>(size.QuadPart) > maxSize) r = TReadResult::TooLarge;
  char buf[8192];
  while (r == TReadResult::Ok) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) r = TReadResult::Failed;
    if (r != TReadResult::Ok || n == 0) break;
    text.append(buf, n);
    if (text.size() > maxSize) r = TReadResult::TooLarge;  // it grew while being read
  }
  ::CloseHandle(h);
  if (r != TReadResult::Ok) text.clear();
  return r;
}

std::string InputFileProblem(const std::string& fileName) {
  if (fileName.empty()) return "no such file";
  const std::wstring name = Widen(fileName);
  if (name.empty()) return "no such file";
  if (std::string problem = FileNameProblem(fileName); !problem.empty()) return problem;
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "no such file" : Reason(error);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "is a folder";
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Reason(::GetLastError());
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  ::CloseHandle(h);
  return disk ? std::string() : "is not a regular file";
}

}  // namespace pinwright
