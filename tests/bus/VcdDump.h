#pragma once
// Reads a recorded Value Change Dump back and decodes the programming bytes in it, as a
// logic analyser would.
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pinwright::test {

struct Dump {
  struct Change {
    int64_t time;
    std::string signal;  // "isp.SCK", "port.RTS", ...
    bool level;
  };
  std::vector<Change> changes;
};

inline Dump ReadDump(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> names;  // id -> name
  Dump d;
  std::string line;
  int64_t now = 0;
  std::string scope;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tok;
    ls >> tok;
    if (tok == "$scope") {
      std::string kind;
      ls >> kind >> scope;
    } else if (tok == "$var") {
      std::string type, width, id, name;
      ls >> type >> width >> id >> name;
      names[id] = scope + "." + name;
    } else if (!tok.empty() && tok[0] == '#') {
      now = std::stoll(tok.substr(1));
    } else if (!tok.empty() && (tok[0] == '0' || tok[0] == '1') && names.count(tok.substr(1))) {
      d.changes.push_back({now, names[tok.substr(1)], tok[0] == '1'});
    }
  }
  return d;
}

// The bytes as the target sees them, from the recording: clocked in on MOSI at the rising
// edges while RESET is high, MISO as sampled, and whether MOSI ever changed while SCK was
// high (a change at the instant of a falling edge counts as SCK low, a change at the
// instant of a rising edge as high). The recording starts with RESET taken as high, SCK
// and MOSI low (a signal is written only when it changes).
struct Decoded {
  std::vector<uint8_t> sent, received;
  int mosiChangesWhileSckHigh = 0;
  int instantsWithBothModemLines = 0;  // RTS and DTR changed at one time stamp
  int misoSamplesWithSckLow = 0;        // MISO is sampled at the end of the high phase
  bool timesInOrder = true;
};

inline Decoded DecodeDump(const Dump& d) {
  Decoded out;
  bool reset = true, sck = false, mosi = false;
  uint8_t shiftOut = 0, shiftIn = 0;
  int outBits = 0, inBits = 0;
  size_t i = 0;
  while (i < d.changes.size()) {
    const int64_t t = d.changes[i].time;
    if (i > 0 && t < d.changes[i - 1].time) out.timesInOrder = false;
    bool mosiChanged = false, sckRose = false, rts = false, dtr = false;
    for (; i < d.changes.size() && d.changes[i].time == t; ++i) {
      const auto& c = d.changes[i];
      if (c.signal == "isp.RESET") reset = c.level;
      if (c.signal == "port.RTS") rts = true;
      if (c.signal == "port.DTR") dtr = true;
      if (c.signal == "isp.MOSI" && c.level != mosi) {
        mosi = c.level;
        mosiChanged = true;
        if (sck) ++out.mosiChangesWhileSckHigh;  // in the order written, too
      }
      if (c.signal == "isp.SCK" && c.level != sck) {
        sck = c.level;
        if (!sck) continue;
        sckRose = true;
        if (!reset) continue;
        shiftOut = static_cast<uint8_t>(shiftOut << 1 | mosi);
        if (++outBits == 8) out.sent.push_back(shiftOut), outBits = 0;
      }
      if (c.signal == "isp.MISO" && reset) {
        if (!sck) ++out.misoSamplesWithSckLow;
        shiftIn = static_cast<uint8_t>(shiftIn << 1 | c.level);
        if (++inBits == 8) out.received.push_back(shiftIn), inBits = 0;
      }
    }
    if (mosiChanged && (sck || sckRose)) ++out.mosiChangesWhileSckHigh;
    if (rts && dtr) ++out.instantsWithBothModemLines;
  }
  return out;
}

}  // namespace pinwright::test
