// Generator reactive, EMF and current limits, and the HVDC tap test. Not
// enforced yet: no generator switches and no HVDC tap is at a limit.
#include "solver.h"

int Solver::CheckGeneratorLimits() { return 0; }

int Solver::IsDcTapAtLimit() { return 0; }
