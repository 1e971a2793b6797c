// libFuzzer entry for pinwright-cli's options and value parsers. The input's fields (split
// at NUL bytes) are the arguments. Any arguments are parsed and checked without harm (the
// parser prints its usage errors: run.sh closes the target's streams); a wiring the checks
// let through is applied to a bus; every number the value parsers take reads the same
// when written out again. File names lose their slashes: every file is one in the private
// folder, which is the working folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "CliOptions.h"
#include "CliSettings.h"
#include "FuzzSupport.h"
#include "bus/AVRProgTool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pinwright;
  static const bool inFolder = chdir(fuzz::Folder().c_str()) == 0;
  fuzz::Check(inFolder, "cannot work in the private folder");
  std::vector<std::string> args = fuzz::Fields(data, size);
  for (std::string& a : args) std::erase_if(a, [](char c) { return c == '/' || c == '\\'; });
  if (args.size() == 1 && args[0].empty()) args.clear();

  for (const std::string& a : args) {
    if (const auto n = ParseCount(a)) {
      fuzz::Check(*n >= 0 && ParseCount(std::to_string(*n)) == n, "a count does not read back: " + a);
    }
    if (const auto b = ParseBits(a)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(*b));
      fuzz::Check(ParseBits(hex) == b && ParseBits(std::to_string(*b)) == b, "bits do not read back: " + a);
    }
  }

  TCliOptions options;
  if (ParseCliOptions(args, options)) return 0;  // help, version or a parse error
  if (!CheckCliOptions(options)) return 0;       // a usage error
  TsISPBus bus(nullptr);
  std::string error;
  if (ApplyWiringOptions(bus, options.Wiring, error)) {
    CheckWiring(bus, options.Wiring, options.Preset.has_value(), error);
  }
  return 0;
}
