#pragma once
// A fresh folder for one test, removed with everything in it afterwards. Its path is
// all lower case so that a lower-cased path below it still names the same folder.
#include "platform/SysCalls.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pinwright::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    std::string base = "/tmp";
    for (int i = 0; i < 1000 && Path_.empty(); ++i) {
      std::string p = base + "/pinwright-support-" + std::to_string(pinwright::sys::getpid()) + "-" +
                      std::to_string(counter++);
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) Path_ = p;
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!Path_.empty()) std::filesystem::remove_all(Path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return Path_; }
  std::string operator/(const std::string& name) const { return Path_ + "/" + name; }

 private:
  std::string Path_;
};

inline std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace pinwright::testing
