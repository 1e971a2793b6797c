#include "TerminationPipe.h"

namespace pinwright {

int InstallTerminationPipe() { return -1; }
void DrainTerminationPipe() {}
void RemoveTerminationPipe() {}

}  // namespace pinwright
