/*
 * Translates a cable's wiring between a TWiring, the settings of a live bus, readable text and the
 * preset sections of an ini file. OutputLineName and InputLineName are the one table of line
 * names: the texts, the presets written and the parsing of presets all use it, so a changed name
 * changes what older files mean. WiringOf and ApplyWiring mirror each other, with csLow standing
 * for inverted on both sides. Nothing is kept between calls.
 */
#include "Wiring.h"

#include <cctype>

#include "IniFile.h"

namespace pinwright {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Compares against OutputLineName in upper case, so "TxD" in a file finds csTXD. csnone is not in
// the list: "none", an empty string and a misspelling all give an empty result.
std::optional<TsDataOut> OutputLine(const std::string& name) {
  for (TsDataOut line : {csRTS, csDTR, csTXD})
    if (Upper(name) == OutputLineName(line)) return line;
  return std::nullopt;
}

// Works as OutputLine does. The word for csRing is "RI", so "ring" is not recognised.
std::optional<TsDataIn> InputLine(const std::string& name) {
  for (TsDataIn line : {csCTS, csDSR, csRing, csRLSD})
    if (Upper(name) == InputLineName(line)) return line;
  return std::nullopt;
}

}  // namespace

const char* OutputLineName(TsDataOut line) {
  switch (line) {
    case csRTS: return "RTS";
    case csDTR: return "DTR";
    case csTXD: return "TXD";
    case csnone: break;
  }
  return "none";
}

const char* InputLineName(TsDataIn line) {
  switch (line) {
    case csCTS: return "CTS";
    case csDSR: return "DSR";
    case csRing: return "RI";
    case csRLSD: return "RLSD";
  }
  return "none";
}

std::string DescribeWiring(const TWiring& w) {
  std::string inverted;
  const bool flags[4] = {w.ResetInverted, w.SCKInverted, w.MOSIInverted, w.MISOInverted};
  const char* const names[4] = {"reset", "sck", "mosi", "miso"};
  for (int i = 0; i < 4; ++i) {
    if (!flags[i]) continue;
    // The plus goes only between names: SCK and MISO inverted give "sck+miso".
    if (!inverted.empty()) inverted += "+";
    inverted += names[i];
  }
  return std::string("reset:") + OutputLineName(w.Reset) + ",sck:" + OutputLineName(w.SCK) + ",mosi:" +
         OutputLineName(w.MOSI) + ",miso:" + InputLineName(w.MISO) + ",invert:" + (inverted.empty() ? "none" : inverted);
}

std::string DescribeWiringLong(const TWiring& w) {
  auto one = [](const char* signal, const char* line, bool inverted) {
    return std::string(signal) + " on " + line + (inverted ? " (inverted)" : "");
  };
  return one("RESET", OutputLineName(w.Reset), w.ResetInverted) + ", " + one("SCK", OutputLineName(w.SCK), w.SCKInverted) +
         ", " + one("MOSI", OutputLineName(w.MOSI), w.MOSIInverted) + ", " +
         one("MISO", InputLineName(w.MISO), w.MISOInverted);
}

std::optional<TWiring> WiringOf(const TsISPBus& bus) {
  if (bus.ResetPIN() == csnone || bus.SCKPin() == csnone || bus.MOSIPin() == csnone) return std::nullopt;
  TWiring w;
  w.Reset = bus.ResetPIN();
  w.SCK = bus.SCKPin();
  w.MOSI = bus.MOSIPin();
  w.MISO = bus.MISOPin();
  // A state other than csLow counts as not inverted, and ApplyWiring would write it back as
  // csHigh.
  w.ResetInverted = bus.ResetState() == csLow;
  w.SCKInverted = bus.SCKState() == csLow;
  w.MOSIInverted = bus.MOSIState() == csLow;
  w.MISOInverted = bus.MISOState() == csLow;
  return w;
}

// The search relies on these setters driving no line: it changes the wiring this way after RESET
// has been released.
void ApplyWiring(TsISPBus& bus, const TWiring& w) {
  bus.SetResetPIN(w.Reset);
  bus.SetSCKPin(w.SCK);
  bus.SetMOSIPin(w.MOSI);
  bus.SetMISOPin(w.MISO);
  bus.SetResetState(w.ResetInverted ? csLow : csHigh);
  bus.SetSCKState(w.SCKInverted ? csLow : csHigh);
  bus.SetMOSIState(w.MOSIInverted ? csLow : csHigh);
  bus.SetMISOState(w.MISOInverted ? csLow : csHigh);
}

std::vector<TWiring> ReadPresetWirings(const std::string& iniFile) {
  std::vector<TWiring> presets;
  if (iniFile.empty()) return presets;
  TIniFile ini(iniFile);
  for (int n = 1; n <= 5; ++n) {
    const std::string section = "Button" + std::to_string(n);
    // Missing, disabled and incomplete sections are passed over, so a position in the result is
    // not a button number: with Button1 disabled, Button2 comes first.
    if (!ini.SectionExists(section)) continue;
    auto read = [&](const char* key) { return ini.ReadString(section, key, ""); };
    std::string name = read("Name");
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "disabled") continue;
    const auto reset = OutputLine(read("ResetPin"));
    const auto sck = OutputLine(read("SCKPin"));
    const auto mosi = OutputLine(read("MOSIPin"));
    const auto miso = InputLine(read("MISOPin"));
    // The optionals are tested before they are dereferenced, so the order of the conditions
    // matters. RTS, RTS, TXD is dropped at reset == sck.
    if (!reset || !sck || !mosi || !miso || *reset == *sck || *reset == *mosi || *sck == *mosi) continue;
    TWiring w;
    w.Reset = *reset;
    w.SCK = *sck;
    w.MOSI = *mosi;
    w.MISO = *miso;
    // As the setup dialog reads them: only "0" clears the Invert box.
    w.ResetInverted = read("ResetInv") != "0";
    // A missing key reads as an empty string and so counts as inverted.
    w.SCKInverted = read("SCKInv") != "0";
    w.MOSIInverted = read("MOSIInv") != "0";
    w.MISOInverted = read("MISOInv") != "0";
    presets.push_back(w);
  }
  return presets;
}

// Writes the form ReadPresetWirings reads back. An output of csnone is stored as "none" and the
// name "disabled" is stored as given, but reading skips a section with either.
std::string WritePresetWiring(const std::string& iniFile, int preset, const std::string& name, const TWiring& w) {
  if (preset < 1 || preset > 5) return "a preset is numbered 1 to 5";
  try {
    TIniFile ini(iniFile);
    const std::string section = "Button" + std::to_string(preset);
    ini.WriteString(section, "Name", name);
    ini.WriteString(section, "ResetPin", OutputLineName(w.Reset));
    ini.WriteString(section, "SCKPin", OutputLineName(w.SCK));
    ini.WriteString(section, "MOSIPin", OutputLineName(w.MOSI));
    ini.WriteString(section, "MISOPin", InputLineName(w.MISO));
    ini.WriteString(section, "ResetInv", w.ResetInverted ? "1" : "0");
    ini.WriteString(section, "SCKInv", w.SCKInverted ? "1" : "0");
    ini.WriteString(section, "MOSIInv", w.MOSIInverted ? "1" : "0");
    ini.WriteString(section, "MISOInv", w.MISOInverted ? "1" : "0");
  } catch (const EFileError& e) {
    // The exception's text becomes the result, so callers test for an empty string instead of
    // catching EFileError.
    return e.what();
  }
  return {};
}

}  // namespace pinwright
