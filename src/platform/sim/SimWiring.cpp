#include "SimWiring.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "SysCalls.h"

namespace pinwright {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* const kOutNames[] = {"RTS", "DTR", "TXD"};
const char* const kInNames[] = {"CTS", "DSR", "RI", "RLSD"};

bool OutputLine(const std::string& word, SimLine& line) {
  const std::string w = Lower(word);
  for (int i = 0; i < 3; ++i) {
    if (w == Lower(kOutNames[i])) {
      line = static_cast<SimLine>(i);
      return true;
    }
  }
  return false;
}

bool InputLine(const std::string& word, SimInput& line) {
  const std::string w = Lower(word);
  for (int i = 0; i < 4; ++i) {
    if (w == Lower(kInNames[i])) {
      line = static_cast<SimInput>(i);
      return true;
    }
  }
  if (w == "dcd") {
    line = SimInput::DCD;
    return true;
  }
  return false;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::stringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

}  // namespace

bool ParseSimWiring(const std::string& text, SimWiring& wiring, std::string& why) {
  SimWiring w;
  bool seen[5] = {};
  const char* const keys[5] = {"reset", "sck", "mosi", "miso", "invert"};
  for (const std::string& item : Split(text, ',')) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos) {
      why = "\"" + item + "\" is not signal:line";
      return false;
    }
    const std::string key = Lower(item.substr(0, colon));
    const std::string value = item.substr(colon + 1);
    int k = 0;
    while (k < 5 && key != keys[k]) ++k;
    if (k == 5) {
      why = "\"" + item.substr(0, colon) + "\" is none of reset, sck, mosi, miso, invert";
      return false;
    }
    if (seen[k]) {
      why = std::string(keys[k]) + " is given twice";
      return false;
    }
    seen[k] = true;
    SimLine* outs[3] = {&w.Reset, &w.Sck, &w.Mosi};
    if (k < 3) {
      if (!OutputLine(value, *outs[k])) {
        why = std::string(keys[k]) + " takes RTS, DTR or TXD, not \"" + value + "\"";
        return false;
      }
    } else if (k == 3) {
      if (!InputLine(value, w.Miso)) {
        why = "miso takes CTS, DSR, RI or RLSD, not \"" + value + "\"";
        return false;
      }
    } else {
      w.ResetInverted = w.SckInverted = w.MosiInverted = w.MisoInverted = false;
      if (Lower(value) == "none") continue;
      bool* flags[4] = {&w.ResetInverted, &w.SckInverted, &w.MosiInverted, &w.MisoInverted};
      for (const std::string& name : Split(value, '+')) {
        int s = 0;
        while (s < 4 && Lower(name) != keys[s]) ++s;
        if (s == 4) {
          why = "invert takes reset, sck, mosi and miso joined by + (or none), not \"" + name + "\"";
          return false;
        }
        *flags[s] = true;
      }
    }
  }
  const SimLine outs[3] = {w.Reset, w.Sck, w.Mosi};
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      if (outs[a] == outs[b]) {
        why = std::string(keys[a]) + " and " + keys[b] + " are both on " + kOutNames[static_cast<int>(outs[a])];
        return false;
      }
    }
  }
  wiring = w;
  return true;
}

std::string FormatSimWiring(const SimWiring& w) {
  std::string s = std::string("reset:") + kOutNames[static_cast<int>(w.Reset)] + ",sck:" +
                  kOutNames[static_cast<int>(w.Sck)] + ",mosi:" + kOutNames[static_cast<int>(w.Mosi)] +
                  ",miso:" + kInNames[static_cast<int>(w.Miso)] + ",invert:";
  std::string inverted;
  const bool flags[4] = {w.ResetInverted, w.SckInverted, w.MosiInverted, w.MisoInverted};
  const char* const names[4] = {"reset", "sck", "mosi", "miso"};
  for (int i = 0; i < 4; ++i) {
    if (!flags[i]) continue;
    if (!inverted.empty()) inverted += "+";
    inverted += names[i];
  }
  return s + (inverted.empty() ? "none" : inverted);
}

bool SimWiringFromEnvironment(SimWiring& wiring, std::string& error) {
  const char* value = sys::getenv(kSimWiringVariable);
  if (value == nullptr || *value == '\0') {
    wiring = SimWiring{};
    return true;
  }
  std::string why;
  if (!ParseSimWiring(value, wiring, why)) {
    error = std::string(kSimWiringVariable) + " is malformed: " + why;
    return false;
  }
  return true;
}

}  // namespace pinwright
