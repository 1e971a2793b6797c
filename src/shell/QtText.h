#pragma once
// The program keeps its texts as std::string; Qt shows QStrings.
#include <QString>

#include <string>

namespace pinwright {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace pinwright
