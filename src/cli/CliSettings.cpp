/*
 * Builds the bus configuration in layers on one TsISPBus: the stored settings, then a preset
 * section, then the typed options, each overriding what came before. CheckWiring must come last,
 * because it judges the lines the layers ended up with. The steps that can fail return false with
 * the reason in error and leave printing to the caller. The two parsers at the end touch no bus;
 * they turn typed numbers into values through one shared digit reader that refuses anything but
 * digits in range.
 */
#include "CliSettings.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "AVRProgTool.h"
#include "BusSettings.h"
#include "IniFile.h"
#include "IniTools.h"
#include "StrMan.h"
#include "Tools.h"

namespace pinwright {

namespace {
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The order is the numbering: an output is its place here plus one (RTS 1, DTR 2, TXD 3), and
// CheckWiring takes the one off again to print the name.
const std::vector<std::string> kOutputs = {"RTS", "DTR", "TXD"};
const std::vector<std::string> kInputs = {"CTS", "DSR", "RI", "RLSD"};

// TsDataOut ordinal of an output line name, -1 when unknown.
int OutputLine(const std::string& name) {
  int i = IndexOfStr(Upper(name), kOutputs);
  return i < 0 ? -1 : i + 1;
}
// Inputs count from 0 (CTS), unlike outputs, so callers must accept 0 as a known line and treat
// only -1 as unknown.
int InputLine(const std::string& name) { return IndexOfStr(Upper(name), kInputs); }
}  // namespace

void ApplyStoredBusSettings(TsISPBus& bus) {
  // The port before the device, then the rest, as the window loads them.
  bus.SetPort(RegStrValue(SettingsKey, "Port", "COM1", "COM1", false));
  bus.SetDevice(RegIntValue(SettingsKey, "DeviceIndex", 9, 9, false));
  LoadSaveBusSettings(bus, false);
}

// Each setting is copied by its own call, so one added to the bus needs a line here too, or the
// targets of a parallel run keep their own value for it.
void CopyBusSettings(const TsISPBus& from, TsISPBus& to) {
  to.SetDevice(from.Device());
  to.SetResetPIN(from.ResetPIN());
  to.SetSCKPin(from.SCKPin());
  to.SetMOSIPin(from.MOSIPin());
  to.SetMISOPin(from.MISOPin());
  to.SetResetState(from.ResetState());
  to.SetSCKState(from.SCKState());
  to.SetMOSIState(from.MOSIState());
  to.SetMISOState(from.MISOState());
  to.SetSCKPulse(from.SCKPulse());
  to.SetSCKPulseDiff(from.SCKPulseDiff());
  to.SetShortStateDelay(from.ShortStateDelay());
  to.SetDataTime(from.DataTime());
  to.SetResetTime(from.ResetTime());
  to.SetCleverWrite(from.CleverWrite());
  to.SetFoldLines(from.FoldLines());
  to.SetShowErrors(from.ShowErrors());
  to.SetFixedCOMPorts(from.FixedCOMPorts());
}

bool ApplyPreset(TsISPBus& bus, const std::string& iniFile, int preset, std::string& error) {
  if (preset < 1 || preset > 5) {
    error = "--preset takes a number from 1 to 5";
    return false;
  }
  if (!FileExists(iniFile)) {
    error = "no presets file " + iniFile;
    return false;
  }
  TIniFile ini(iniFile);
  const std::string section = "Button" + std::to_string(preset);
  if (!ini.SectionExists(section)) {
    error = "no preset " + section + " in " + iniFile;
    return false;
  }
  // A section without a Name reads as empty and counts as enabled.
  if (StringManager.LowerCase(ini.ReadString(section, "Name", "")) == "disabled") {
    error = "preset " + section + " is disabled";
    return false;
  }
  // Line names that are not known leave that signal as it was, as the setup dialog does.
  if (int l = OutputLine(ini.ReadString(section, "ResetPin", "")); l > 0) bus.SetResetPIN(l);
  if (int l = OutputLine(ini.ReadString(section, "SCKPin", "")); l > 0) bus.SetSCKPin(l);
  if (int l = OutputLine(ini.ReadString(section, "MOSIPin", "")); l > 0) bus.SetMOSIPin(l);
  if (int l = InputLine(ini.ReadString(section, "MISOPin", "")); l >= 0) bus.SetMISOPin(l);
  // Only the text "0" gives csHigh; a missing key gives csLow. Unlike the line names above, the
  // polarities are therefore always overwritten, whatever the section holds.
  auto state = [&](const char* key) { return ini.ReadString(section, key, "") == "0" ? csHigh : csLow; };
  bus.SetResetState(state("ResetInv"));
  bus.SetSCKState(state("SCKInv"));
  bus.SetMOSIState(state("MOSIInv"));
  bus.SetMISOState(state("MISOInv"));
  return true;
}

// Values are set as they are checked, so a false return can leave the bus partly changed: with a
// good --reset and a bad --sck, RESET has already moved. The caller has to give up the run then.
bool ApplyWiringOptions(TsISPBus& bus, const TWiringOptions& o, std::string& error) {
  if (!o.Port.empty()) bus.SetPort(o.Port);
  struct Out {
    const std::string& name;
    void (TsISPBus::*set)(int);
    const char* option;
  };
  for (const Out& out : {Out{o.Reset, &TsISPBus::SetResetPIN, "--reset"}, Out{o.SCK, &TsISPBus::SetSCKPin, "--sck"},
                         Out{o.MOSI, &TsISPBus::SetMOSIPin, "--mosi"}}) {
    if (out.name.empty()) continue;
    int line = OutputLine(out.name);
    if (line < 0) {
      error = std::string(out.option) + " takes RTS, DTR or TXD, not " + out.name;
      return false;
    }
    (bus.*out.set)(line);
  }
  if (!o.MISO.empty()) {
    int line = InputLine(o.MISO);
    if (line < 0) {
      error = "--miso takes CTS, DSR, RI or RLSD, not " + o.MISO;
      return false;
    }
    bus.SetMISOPin(line);
  }
  // The list replaces all four polarities, a preset's included: "sck" sets SCK to csLow and the
  // other three to csHigh, and "none" sets all four to csHigh. "none" counts only alone; in a list
  // it is an unknown item.
  if (o.Invert) {
    bool reset = false, sck = false, mosi = false, miso = false;
    // Each signal once, no empty item: "sck," or "sck,sck" is a typing slip, not a wiring.
    const std::string list = *o.Invert;
    if (StringManager.LowerCase(list) != "none") {
      size_t at = 0;
      while (true) {
        const size_t comma = list.find(',', at);
        const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::string name = StringManager.LowerCase(item);
        bool* signal = name == "reset" ? &reset : name == "sck" ? &sck : name == "mosi" ? &mosi : name == "miso" ? &miso : nullptr;
        if (signal == nullptr) {
          error = item.empty() ? "--invert has an empty item in \"" + list + "\""
                               : "--invert takes reset, sck, mosi and miso, or none, not " + item;
          return false;
        }
        if (*signal) {
          error = "--invert names " + name + " twice";
          return false;
        }
        *signal = true;
        // The end is tested after the item, so a trailing comma still gets its turn: for "sck," at
        // becomes 4, the length of the text, substr gives an empty item and the list is refused.
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    }
    bus.SetResetState(reset ? csLow : csHigh);
    bus.SetSCKState(sck ? csLow : csHigh);
    bus.SetMOSIState(mosi ? csLow : csHigh);
    bus.SetMISOState(miso ? csLow : csHigh);
  }
  // An unset option keeps the value from the stored settings, while a given 0 is passed on like
  // any other number.
  if (o.SCKPulse) bus.SetSCKPulse(*o.SCKPulse);
  if (o.SCKPulseDiff) bus.SetSCKPulseDiff(*o.SCKPulseDiff);
  if (o.ResetTime) bus.SetResetTime(*o.ResetTime);
  if (o.NoCleverWrite) bus.SetCleverWrite(false);
  if (o.NoFold) bus.SetFoldLines(false);
  return true;
}

bool CheckWiring(const TsISPBus& bus, const TWiringOptions& o, bool presetGiven, std::string& error) {
  struct Signal {
    const char* name;
    int line;
    bool typed;
  };
  const Signal signals[] = {{"RESET", bus.ResetPIN(), presetGiven || !o.Reset.empty()},
                            {"SCK", bus.SCKPin(), presetGiven || !o.SCK.empty()},
                            {"MOSI", bus.MOSIPin(), presetGiven || !o.MOSI.empty()}};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = i + 1; j < 3; ++j)
      if (signals[i].line != csnone && signals[i].line == signals[j].line && (signals[i].typed || signals[j].typed)) {
        error = std::string(signals[i].name) + " and " + signals[j].name + " are both on " + kOutputs[static_cast<size_t>(signals[i].line - 1)];
        return false;
      }
  return true;
}

namespace {
// The value of digits in base, each character a digit of it; empty when one is not or the
// value passes max.
std::optional<uint32_t> DigitsValue(const std::string& digits, uint32_t base, uint32_t max) {
  if (digits.empty()) return std::nullopt;
  // Wider than the result because the range is checked after the multiplication: for "2147483648"
  // with max 2147483647, v reaches 214748364, then 2147483648, and is refused before it can grow
  // further.
  uint64_t v = 0;
  for (char c : digits) {
    uint32_t d = 0;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return std::nullopt;
    // Hex letters are decoded for every base, so this is what refuses "1F" as decimal or "2" as
    // binary.
    if (d >= base) return std::nullopt;
    v = v * base + d;
    if (v > max) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}
}  // namespace

std::optional<uint16_t> ParseBits(const std::string& text) {
  uint32_t base = 10;
  size_t at = 0;
  // A prefix counts only with something after it: "0x" alone stays decimal and fails at the x.
  // "0x1F" leaves "1F", 1 * 16 + 15 = 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    base = 2;
    at = 2;
  } else if (text.size() > 1 && text[0] == '$') {
    base = 16;
    at = 1;
  }
  const auto v = DigitsValue(text.substr(at), base, 0xFFFF);
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

std::optional<int32_t> ParseCount(const std::string& text) {
  const auto v = DigitsValue(text, 10, INT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

}  // namespace pinwright
