#include "LineTest.h"

#include <cctype>
#include <sstream>

#include "ControlLinePort.h"
#include "Wiring.h"

namespace pinwright {

std::optional<TInputStates> ReadInputStates(TsISPBus& bus) {
  uint32_t status = 0;
  if (!bus.ReadPortInputs(status)) return std::nullopt;
  return TInputStates{(status & MS_CTS_ON) != 0, (status & MS_DSR_ON) != 0, (status & MS_RING_ON) != 0,
                      (status & MS_RLSD_ON) != 0};
}

std::string FormatInputStates(const TInputStates& s) {
  auto bit = [](bool on) { return on ? "1" : "0"; };
  return std::string("CTS=") + bit(s.CTS) + " DSR=" + bit(s.DSR) + " RI=" + bit(s.RI) + " DCD=" + bit(s.DCD);
}

bool ParseOutputSettings(const std::string& text, TOutputSettings& settings, std::string& why) {
  settings.clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const size_t eq = item.find('=');
    std::string name = item.substr(0, eq);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    TsDataOut line = csnone;
    for (TsDataOut l : {csRTS, csDTR, csTXD})
      if (name == OutputLineName(l)) line = l;
    if (line == csnone) {
      why = "--set takes rts, dtr and txd, not \"" + item + "\"";
      return false;
    }
    if (value != "0" && value != "1") {
      why = "--set takes 0 or 1 for each line, not \"" + item + "\"";
      return false;
    }
    for (const auto& [l, on] : settings) {
      if (l == line) {
        why = "--set names " + name + " twice";
        return false;
      }
    }
    settings.emplace_back(line, value == "1");
  }
  if (settings.empty()) {
    why = "--set needs at least one of rts=0|1, dtr=0|1, txd=0|1";
    return false;
  }
  return true;
}

bool ApplyOutputSettings(TsISPBus& bus, const TOutputSettings& settings) {
  bool ok = true;
  for (const auto& [line, on] : settings) ok = bus.SetPortLine(line, on) && ok;
  return ok;
}

}  // namespace pinwright
