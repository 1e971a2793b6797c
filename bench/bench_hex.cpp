// HEX reader and writer throughput, in bytes of HEX text per second, on a
// fully used 1 MiB and 16 MiB image (16 data bytes per record, linear
// extended addresses).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "image/HexFile.h"

namespace {

using pinwright::THexFile;

// The HEX text of a fully used image of `size` random bytes.
const std::string& HexText(int32_t size) {
  static std::map<int32_t, std::string> cache;
  auto it = cache.find(size);
  if (it != cache.end()) return it->second;
  std::mt19937 rng(static_cast<uint32_t>(size));
  THexFile hex(nullptr);
  hex.SetHexfileVersion(pinwright::hv32Bit);
  hex.SetDataSize(size);
  for (int32_t i = 0; i < size; ++i) hex.SetDataBin(i, static_cast<uint8_t>(rng()));
  hex.Update();
  return cache.emplace(size, hex.Text()).first->second;
}

// Lines already split: the record parser alone.
void BM_Parse(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  const std::string& text = HexText(size);
  THexFile hex(nullptr);
  hex.SetDataSize(size);
  hex.LoadFromString(text);
  for (auto _ : state) {
    hex.SetPending(pinwright::hpParse);
    hex.Update();
    benchmark::DoNotOptimize(hex.DataBinBuffer().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// From a file on disk to the buffer: reading, splitting into lines, sizing, parsing.
void BM_LoadFileAndParse(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  const std::string& text = HexText(size);
  const std::string path = (std::filesystem::temp_directory_path() / ("bench_hex_" + std::to_string(size) + ".hex")).string();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    THexFile hex(nullptr);
    hex.SetAutoDataSize(true);
    hex.SetAutoUpdate(true);
    hex.LoadFromFile(path);
    benchmark::DoNotOptimize(hex.DataBinBuffer().data());
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// From the buffer to the lines (bytes processed: the HEX text produced).
void BM_Generate(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  const std::string& text = HexText(size);
  THexFile hex(nullptr);
  hex.SetHexfileVersion(pinwright::hv32Bit);
  hex.SetDataSize(size);
  hex.LoadFromString(text);
  hex.Update();
  for (auto _ : state) {
    hex.SetPending(pinwright::hpGenerate);
    hex.Update();
    benchmark::DoNotOptimize(hex.HexLines().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Generating and writing the file.
void BM_GenerateAndSave(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  const std::string& text = HexText(size);
  const std::string path = (std::filesystem::temp_directory_path() / ("bench_hex_out_" + std::to_string(size) + ".hex")).string();
  THexFile hex(nullptr);
  hex.SetHexfileVersion(pinwright::hv32Bit);
  hex.SetDataSize(size);
  hex.LoadFromString(text);
  hex.Update();
  for (auto _ : state) {
    hex.SetPending(pinwright::hpGenerate);
    hex.Update();
    hex.SaveToFile(path);
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_Parse)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFileAndParse)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateAndSave)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
