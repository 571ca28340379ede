// Bus voltage limits and switched shunts. Not enforced yet: no bus ever switches.
#include "solver.h"

int Solver::CheckVoltageLimits() { return 0; }
