#pragma once
// Fuse and lock-bit values on the command line: refused when the chip cannot hold them,
// read back and compared after every write.
#include <cstdint>
#include <optional>
#include <string>

namespace pinwright {

class TsISPBus;
class TDeviceActions;
class TConsoleHost;

// The bits of a fuse or lock-bit value the selected device keeps (the mask of its read
// instruction); 0 when it has no such instruction.
uint16_t ConfigSelection(const TsISPBus& bus, bool fuses);

// False, with the valid range on standard error, for a value with bits outside the
// selection: the chip would be written with another value. No value is fine.
bool CheckConfigValue(const TsISPBus& bus, bool fuses, const std::string& option, std::optional<uint16_t> value);

// The value the last fuse or lock-bit read reported ("Fuses : 0A"); empty when none.
std::optional<uint16_t> ConfigRead(const TConsoleHost& host, bool fuses);

// Reads the fuse or lock bits back after a write of value; false, with both values on
// standard error, when the chip holds another value or none could be read.
bool ReadConfigBack(TDeviceActions& actions, TConsoleHost& host, bool fuses, uint16_t value);

}  // namespace pinwright
