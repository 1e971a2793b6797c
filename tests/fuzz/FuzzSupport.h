#pragma once
// What the fuzz targets share: the input cut into fields, a private folder on a fast file
// system, and a check that fails the run with its reason.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace pinwright::fuzz {

// The input's fields, split at NUL bytes (the last one runs to the end).
inline std::vector<std::string> Fields(const uint8_t* data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      out.emplace_back();
    } else {
      out.back() += static_cast<char>(data[i]);
    }
  }
  return out;
}

// A folder of this process's own, made once; in /dev/shm when there is one, so that the
// file writer's flushes cost little.
inline const std::filesystem::path& Folder() {
  static const std::filesystem::path dir = [] {
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string tmpl = base + "/pinwright-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    // Gone when the run ends (a crash leaves it, beside the input that caused it). The
    // name outlives the statics that exit destroys first.
    static const std::string* const name = new std::string(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*name, ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

// A property that does not hold is a finding: its reason on standard error (run.sh closes
// the target's streams where a parser prints much; run the target on the kept input alone to
// read it), then the run stops as on a crash, the input kept.
[[noreturn]] inline void Fail(const std::string& why) {
  std::fprintf(stderr, "fuzz check failed: %s\n", why.c_str());
  std::abort();
}

inline void Check(bool ok, const std::string& why) {
  if (!ok) Fail(why);
}

inline void WriteFile(const std::filesystem::path& p, std::string_view text) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace pinwright::fuzz
