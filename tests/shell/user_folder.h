#pragma once
// Points the user's folder of the program (its settings files and its copies of the INI
// files) at `base`/pinwright for as long as it lives: through XDG_CONFIG_HOME on Linux, and
// on Windows through APPDATA (whose file names ignore case: "Pinwright" there), with the
// XDG_CONFIG_HOME of the test run out of the way.
#include <optional>
#include <string>

#include "platform/SysCalls.h"

namespace pinwright::test {

class TUserFolderAt {
 public:
  explicit TUserFolderAt(const std::string& base) {
    for (int i = 0; i < 2; ++i)
      if (const char* v = sys::getenv(kNames[i])) Old_[i] = v;
#ifdef _WIN32
    sys::unsetenv("XDG_CONFIG_HOME");
#endif
    Move(base);
  }
  // Points it elsewhere while it lives.
  void Move(const std::string& base) { sys::setenv(kNames[0], base.c_str()); }
  ~TUserFolderAt() {
    for (int i = 0; i < 2; ++i) {
      if (Old_[i]) {
        sys::setenv(kNames[i], Old_[i]->c_str());
      } else {
        sys::unsetenv(kNames[i]);
      }
    }
  }
  TUserFolderAt(const TUserFolderAt&) = delete;
  TUserFolderAt& operator=(const TUserFolderAt&) = delete;

 private:
#ifdef _WIN32
  static constexpr const char* kNames[2] = {"APPDATA", "XDG_CONFIG_HOME"};
#else
  static constexpr const char* kNames[2] = {"XDG_CONFIG_HOME", "XDG_CONFIG_HOME"};
#endif
  std::optional<std::string> Old_[2];
};

}  // namespace pinwright::test
