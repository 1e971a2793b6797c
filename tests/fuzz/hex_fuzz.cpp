// libFuzzer entry for the HEX reader: any input must parse or raise the
// component's own error, and whatever parses must survive the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/HexFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pinwright::test::CheckHexInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
