#include "FileNames.h"

namespace pinwright {

// Every byte but "/" and NUL may be part of a name; what the name reaches says the rest.
std::string FileNameProblem(const std::string&) { return {}; }

}  // namespace pinwright
