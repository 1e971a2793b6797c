#pragma once
// The port name to store at exit in place of the bus's port. The settings load sets it
// while a port given on the command line is in use (that port holds for this run only);
// the setup dialog's "Close" clears it, so the port the user chose there is stored.
// A room of its own, so that the setup dialog needs nothing of the settings load and save.
#include <optional>
#include <string>

namespace pinwright {

std::optional<std::string>& KeptPort();

}  // namespace pinwright
