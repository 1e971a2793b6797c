#include "BusSettings.h"

#include <cstdint>
#include <string>
#include <vector>

#include "bus/AVRProgTool.h"
#include "platform/store/RegistryStore.h"
#include "support/IniTools.h"

namespace pinwright {

bool SettingStored(const char* name) {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  return ActiveRegistryStore().ReadValue(RegRootKey(), SettingsKey, name, type, data);
}

void LoadSaveBusSettings(TsISPBus& bus, bool Save) {
  const std::string key = SettingsKey;
  auto Int = [&](const char* name, int32_t value, int32_t def) { return RegIntValue(key, name, value, def, Save); };
  auto Bool = [&](const char* name, bool value, bool def) { return RegBoolValue(key, name, value, def, Save); };

  // Settings written before the MOSI polarity had a value of its own kept it under
  // "ResetState", and never a Reset polarity: such a store gives MOSI that value and Reset
  // its default.
  const bool oldStore = !Save && !SettingStored("MOSIState");

  // Timing and blank-page skipping.
  bus.SetResetTime(Int("ResetTime", bus.ResetTime(), 100));
  bus.SetCleverWrite(Bool("CleverWrite", bus.CleverWrite(), true));
  bus.SetSCKPulse(Int("SCKPulse", bus.SCKPulse(), 10));
  bus.SetSCKPulseDiff(Int("SCKPDiff", bus.SCKPulseDiff(), 1));

  // The lines, as ordinals (the bus ignores numbers outside its enumerations).
  bus.SetResetPIN(Int("ResetPin", bus.ResetPIN(), csTXD));
  bus.SetMOSIPin(Int("MOSIPin", bus.MOSIPin(), csDTR));
  bus.SetSCKPin(Int("SCKPin", bus.SCKPin(), csRTS));
  bus.SetMISOPin(Int("MISOPin", bus.MISOPin(), csCTS));

  // The polarities, each under its own name.
  if (oldStore) {
    bus.SetResetState(csHigh);
    bus.SetMISOState(Int("MISOState", bus.MISOState(), csLow));
    bus.SetMOSIState(Int("ResetState", bus.MOSIState(), csLow));
  } else {
    bus.SetResetState(Int("ResetState", bus.ResetState(), csHigh));
    bus.SetMISOState(Int("MISOState", bus.MISOState(), csLow));
    bus.SetMOSIState(Int("MOSIState", bus.MOSIState(), csLow));
  }
  bus.SetSCKState(Int("SCKState", bus.SCKState(), csLow));
}

bool SaveWiringSettings(const TsISPBus& bus) {
  const std::string key = SettingsKey;
  bool ok = RegStrValue(key, "Port", bus.Port(), "COM1", true) == bus.Port();
  const std::pair<const char*, int32_t> values[] = {
      {"ResetPin", bus.ResetPIN()},     {"MOSIPin", bus.MOSIPin()},     {"SCKPin", bus.SCKPin()},
      {"MISOPin", bus.MISOPin()},       {"ResetState", bus.ResetState()}, {"MISOState", bus.MISOState()},
      {"MOSIState", bus.MOSIState()}, {"SCKState", bus.SCKState()},
  };
  for (const auto& [name, value] : values) ok = RegIntValue(key, name, value, -1, true) == value && ok;
  return ok;
}

}  // namespace pinwright
