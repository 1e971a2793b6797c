#include "VersionText.h"

namespace pinwright {

std::string VersionText(const std::string& program) {
  return program + " " PINWRIGHT_VERSION
         "\n"
         "Copyright (C) 2026 the Pinwright developers\n"
         "License GPL-3.0-or-later: GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl-3.0.html>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.";
}

}  // namespace pinwright
