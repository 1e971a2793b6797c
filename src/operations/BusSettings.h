#pragma once
// The bus's stored configuration — timing, blank-page skipping, lines and polarities —
// read or written under the settings key. The window's settings pass and the command
// line (which only reads) share it, so both give a stored value the same meaning.
namespace pinwright {

class TsISPBus;

// The key, under the root key, that holds every stored value of the program.
inline constexpr const char* SettingsKey = "SOFTWARE\\Veltmar\\Pinwright";

// Whether the key holds a value of that name, of whatever type.
bool SettingStored(const char* name);

// Save false: reads "ResetTime" to "SCKState" (missing or unreadable values give their
// defaults) and applies them to the bus. Save true: writes them and puts back what was
// written (the default where a write failed). Never throws.
void LoadSaveBusSettings(TsISPBus& bus, bool Save);
// Writes the port and the lines and polarities alone (a wiring found for the window);
// false when a value could not be written.
bool SaveWiringSettings(const TsISPBus& bus);

}  // namespace pinwright
