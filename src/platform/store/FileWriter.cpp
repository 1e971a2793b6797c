// The parts of the file writer that are the same on every system.
#include "FileWriter.h"

namespace pinwright {

namespace {
constexpr std::string_view kTempPrefix = ".pinwright-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kTempRandom = 6;
}  // namespace

std::string TFileWriter::TempNamePattern() {
  std::string name(kTempPrefix);
  name.append(kTempRandom, 'X');
  name += kTempSuffix;
  return name;
}

size_t TFileWriter::TempSuffixLength() { return kTempSuffix.size(); }

bool TFileWriter::IsTempName(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempRandom + kTempSuffix.size() || !name.starts_with(kTempPrefix) ||
      !name.ends_with(kTempSuffix))
    return false;
  for (char c : name.substr(kTempPrefix.size(), kTempRandom))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::string WriteWholeFile(const std::string& fileName, std::string_view content) {
  TFileWriter w(fileName);
  if (w.Open() && w.Write(content) && w.Commit()) return {};
  return w.Error();
}

}  // namespace pinwright
