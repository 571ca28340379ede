// HVDC control-mode switching of the voltage-stability analyses. Not built
// yet: no link switches.
#include "solver.h"

int Solver::CheckDcLinkLimits() { return 0; }
