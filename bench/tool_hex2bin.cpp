// tool_hex2bin IN.hex OUT.bin: converts an Intel HEX file to a raw binary
// file the way "objcopy -I ihex -O binary" does: the output starts at the
// lowest address the file covers and ends after the highest; bytes no record
// covers are written as 00. A file without data gives an empty output.
#include <cstdio>
#include <exception>
#include <span>

#include "image/HexFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.hex OUT.bin\n", argv[0]);
    return 2;
  }
  try {
    pinwright::THexFile hex(nullptr);
    hex.SetUnusedBytes(0x00);
    hex.SetAutoDataSize(true);  // the buffer takes the size the file needs
    hex.SetAutoUpdate(true);
    hex.LoadFromFile(argv[1]);
    const auto used = hex.DataUsedBuffer();
    size_t lo = 0;
    while (lo < used.size() && used[lo] == 0) ++lo;
    size_t hi = used.size();
    while (hi > lo && used[hi - 1] == 0) --hi;
    const auto bytes = hex.DataBinBuffer().subspan(lo, hi - lo);
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
      std::perror(argv[2]);
      return 1;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !ok) {
      std::perror(argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
