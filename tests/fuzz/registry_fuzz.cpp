// libFuzzer entry for the settings store's file: any text is read without harm, and what
// the store would write of it reads back as the same keys and values, whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/store/RegistryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pinwright;
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool damaged = false;
  const std::string written = RegistryTextAsWritten(text, damaged);
  bool again = false;
  const std::string rewritten = RegistryTextAsWritten(written, again);
  fuzz::Check(!again, "the store's own text reads as damaged:\n" + written);
  fuzz::Check(rewritten == written, "the store's own text changes when read and written again:\n" + written +
                                        "\n---\n" + rewritten);
  return 0;
}
