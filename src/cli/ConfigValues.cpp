#include "ConfigValues.h"

#include <bit>
#include <cstdio>

#include "AVRProgTool.h"
#include "CliSettings.h"
#include "ConsoleHost.h"
#include "CliOutput.h"
#include "DeviceActions.h"
#include "Format.h"

namespace pinwright {

namespace {
const char* What(bool fuses) { return fuses ? "fuse bits" : "lock bits"; }
}  // namespace

uint16_t ConfigSelection(const TsISPBus& bus, bool fuses) {
  const tAVRType& row = AVRTypes[static_cast<size_t>(bus.Device())];
  const uint32_t cmd = fuses ? row.ReadUserFusesCmd : row.ReadLockBitsCmd;
  return cmd == avrtable::kNone ? 0 : static_cast<uint16_t>(cmd & 0xFF);
}

bool CheckConfigValue(const TsISPBus& bus, bool fuses, const std::string& option, std::optional<uint16_t> value) {
  if (!value) return true;
  const uint16_t selection = ConfigSelection(bus, fuses);
  if (selection == 0) {
    std::fprintf(stderr, "%s: %s: the %s has no %s to write\n", kCliProgramName, option.c_str(), bus.DeviceName().c_str(), What(fuses));
    return false;
  }
  if ((*value & ~selection) == 0) return true;
  std::fprintf(stderr, "%s: %s takes %s from 0x00 to 0x%02X (bits 0-%d), not 0x%02X\n", kCliProgramName, option.c_str(), What(fuses),
               selection, std::bit_width(selection) - 1, *value);
  return false;
}

std::optional<uint16_t> ConfigRead(const TConsoleHost& host, bool fuses) {
  const std::string prefix = fuses ? "Fuses : " : "LockBits : ";
  const auto& lines = host.StatusLines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->compare(0, prefix.size(), prefix) == 0) return ParseBits("0x" + it->substr(prefix.size()));
  return std::nullopt;
}

bool ReadConfigBack(TDeviceActions& actions, TConsoleHost& host, bool fuses, uint16_t value) {
  host.ClearRecord();
  fuses ? actions.ReadUserFusesActExecute() : actions.ReadLockBitsActExecute();
  const std::optional<uint16_t> read = ConfigRead(host, fuses);
  if (read && *read == value) return true;
  if (read)
    host.Complain(Format("%s read back as %02X, not the %02X written", What(fuses), *read, value));
  else
    host.Complain(Format("%s written as %02X could not be read back", What(fuses), value));
  return false;
}

}  // namespace pinwright
