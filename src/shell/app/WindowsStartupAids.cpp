#include "StartupAids.h"

namespace pinwright {

// The system's fonts are known to the platform plugin already, there is no session bus to
// ask, and the program carries no image plugins: nothing to overlap.
TStartupAids::TStartupAids() = default;
void TStartupAids::ApplicationMade() {}
void TStartupAids::Finish() {}

}  // namespace pinwright
