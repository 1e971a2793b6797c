#pragma once
// What "--version" prints, the same for both programs: the name and version, then the
// copyright and the licence.
#include <string>

namespace pinwright {

// "<program> <version>" on the first line (scripts read that one), the licence after it.
std::string VersionText(const std::string& program);

}  // namespace pinwright
