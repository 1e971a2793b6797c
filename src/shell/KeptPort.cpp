#include "KeptPort.h"

namespace pinwright {

std::optional<std::string>& KeptPort() {
  static std::optional<std::string> kept;
  return kept;
}

}  // namespace pinwright
