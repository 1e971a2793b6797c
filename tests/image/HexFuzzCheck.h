#pragma once
// One robustness check of the HEX reader on arbitrary input, shared by the
// random-input test and the libFuzzer target. The first byte of the input
// picks the settings, the rest is the file text.
//
// The input must either parse or raise EHexFileError; anything else escapes
// to the caller, and a broken invariant raises std::logic_error. An input that parses must come back unchanged through the
// writer: lines -> image -> lines -> image.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image/HexFile.h"

namespace pinwright::test {

// Largest buffer the check lets the reader size for itself; beyond that it
// parses into a small fixed buffer instead (keeps every run quick).
inline constexpr int32_t kFuzzMaxAutoSize = 1 << 20;

// The state a load leaves, as text and bytes.
inline std::vector<std::string> HexState(const THexFile& hex) {
  std::vector<std::string> v = hex.HexLines();
  const auto bin = hex.DataBinBuffer();
  const auto used = hex.DataUsedBuffer();
  v.emplace_back(bin.begin(), bin.end());
  v.emplace_back(used.begin(), used.end());
  v.push_back(std::to_string(hex.Pending()) + std::to_string(hex.HexfileVersion()));
  return v;
}

// A component that sizes and parses at once reads a file twice and keeps records as
// references to its buffer: it must end as the same text loaded from memory, and its
// lines must not follow a later change of the buffer.
inline void CheckFileLoad(std::string_view text, uint8_t cfg) {
  static const struct TempFile {
    std::filesystem::path path;
    ~TempFile() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } temp{std::filesystem::temp_directory_path() / ("pinwright-fuzz-" + std::to_string(std::random_device{}()) + ".hex")};
  const std::filesystem::path& path = temp.path;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
  THexFile file(nullptr), string(nullptr);
  std::string errors[2];
  THexFile* sides[2] = {&file, &string};
  for (int k = 0; k < 2; ++k) {
    sides[k]->SetIgnoreCRC((cfg & 1) != 0);
    sides[k]->SetUnusedBytes(static_cast<uint8_t>(cfg & 0xF0));
    sides[k]->SetAutoDataSize(true);
    sides[k]->SetAutoUpdate(true);
    try {
      if (k == 0) {
        sides[k]->LoadFromFile(path.string());
      } else {
        sides[k]->LoadFromString(text);
      }
    } catch (const EHexFileError& e) {
      errors[k] = e.what();
    }
  }
  if (errors[0] != errors[1]) throw std::logic_error("a file loads otherwise than its text: " + errors[0] + " / " + errors[1]);
  if (HexState(file) != HexState(string)) throw std::logic_error("a file loads otherwise than its text");
  if (file.DataSize() == 0) return;
  const std::vector<std::string> lines = string.HexLines();
  file.SetAutoUpdate(false);
  file.SetDataBin(0, static_cast<uint8_t>(file.DataBin(0) ^ 0xFF));
  if (static_cast<std::vector<std::string>>(file.HexLines()) != lines) throw std::logic_error("lines follow the buffer");
}

inline bool CheckHexInput(std::string_view data) {
  if (data.empty()) return true;
  const uint8_t cfg = static_cast<uint8_t>(data[0]);
  const std::string_view text = data.substr(1);
  THexFile hex(nullptr);
  hex.SetIgnoreCRC((cfg & 1) != 0);
  hex.SetUnusedBytes(static_cast<uint8_t>(cfg & 0xF0));
  const int32_t fixedSize = 1 + ((cfg >> 1) & 7) * 0x2400;  // 1 .. 0xFC01: below and across 64 KiB
  bool parsed = false;
  try {
    hex.LoadFromString(text);
    int32_t needed = -1;
    try {
      needed = hex.ScanDataSize();
    } catch (const EHexFileError&) {
    }
    if ((cfg & 0x08) != 0 && needed >= 0 && needed <= kFuzzMaxAutoSize) {
      CheckFileLoad(text, cfg);
      hex.SetAutoUpdate(true);
      hex.SetAutoDataSize(true);  // sizes and parses
      hex.Update();
    } else {
      hex.SetDataSize(fixedSize);
      hex.Update();
    }
    parsed = true;
  } catch (const EHexFileError&) {
  }
  if (hex.Updating()) throw std::logic_error("update lock left set");
  if (!parsed) return false;
  if (hex.Pending() != hpNone) throw std::logic_error("parsed but still pending");

  // Write the image out and read it back: the same bytes and flags.
  const auto bin = hex.DataBinBuffer();
  const auto used = hex.DataUsedBuffer();
  const std::vector<uint8_t> bin0(bin.begin(), bin.end()), used0(used.begin(), used.end());
  hex.SetAutoUpdate(false);
  hex.SetHexfileVersion((cfg & 0x20) != 0 ? hv32Bit : hv16Bit);
  hex.SetHexLineLen(1 + cfg % 37);
  hex.SetPending(hpGenerate);
  hex.Update();
  THexFile back(nullptr);
  back.SetUnusedBytes(hex.UnusedBytes());
  back.SetDataSize(hex.DataSize());
  back.LoadFromString(hex.Text());
  back.Update();  // a file the writer made always parses
  const auto bin1 = back.DataBinBuffer();
  const auto used1 = back.DataUsedBuffer();
  if (std::vector<uint8_t>(bin1.begin(), bin1.end()) != bin0) throw std::logic_error("bytes changed on the way back");
  if (std::vector<uint8_t>(used1.begin(), used1.end()) != used0) throw std::logic_error("used flags changed on the way back");
  return true;
}

}  // namespace pinwright::test
