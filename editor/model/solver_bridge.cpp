// Solving the drawn network through the solver library. The bridge (case
// file, library call, solution reading) is not built yet: nothing is solved.
#include "power_system.h"

namespace norvale {

bool PowerSystem::Solve() { return false; }

}  // namespace norvale
