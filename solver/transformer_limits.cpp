// Control limits of the regulating transformers. Not enforced yet: no
// regulator ever switches.
#include "solver.h"

int Solver::CheckTransformerLimits() { return 0; }
