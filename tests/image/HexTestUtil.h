#pragma once
// Small helpers shared by the HEX component tests.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/HexFile.h"

namespace pinwright::test {

inline std::string HexFixture(const std::string& name) { return std::string(PINWRIGHT_FIXTURES) + "/hex/" + name; }

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One record line as a writer of the format produces it.
inline std::string Record(unsigned addr, unsigned type, const std::vector<uint8_t>& data) {
  static const char* digits = "0123456789ABCDEF";
  std::vector<unsigned> b{static_cast<unsigned>(data.size()), (addr >> 8) & 0xFF, addr & 0xFF, type};
  b.insert(b.end(), data.begin(), data.end());
  unsigned sum = 0;
  std::string s = ":";
  for (unsigned v : b) {
    sum += v;
    s += digits[(v >> 4) & 0xF];
    s += digits[v & 0xF];
  }
  const unsigned cs = (0x100 - (sum & 0xFF)) & 0xFF;
  s += digits[cs >> 4];
  s += digits[cs & 0xF];
  return s;
}

// An image of `size` bytes with runs of used bytes separated by gaps; some
// runs are placed across 64 KiB boundaries on purpose.
struct Image {
  std::vector<uint8_t> bin;
  std::vector<uint8_t> used;
};

inline Image RandomImage(uint32_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Image img{std::vector<uint8_t>(size), std::vector<uint8_t>(size, 0)};
  auto mark = [&](int64_t from, int64_t len) {
    for (int64_t a = std::max<int64_t>(from, 0); a < from + len && a < size; ++a) {
      img.bin[static_cast<size_t>(a)] = static_cast<uint8_t>(rng());
      img.used[static_cast<size_t>(a)] = 1;
    }
  };
  for (uint32_t b = 0x10000; b < size; b += 0x10000) mark(b - 5 - static_cast<int64_t>(rng() % 20), 10 + rng() % 40);
  for (int k = 0; k < 60; ++k) mark(rng() % size, 1 + rng() % 300);
  return img;
}

}  // namespace pinwright::test
