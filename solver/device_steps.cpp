// Step application of the HVDC and FACTS unknowns and the FACTS limit
// switching. Not modelled yet: no device moves and no device switches.
#include "solver.h"

void Solver::ApplyDcLinkStep(double, int, int) {}

void Solver::ApplySvcStep(double, int) {}

void Solver::ApplyTcscStep(double, int) {}

void Solver::ApplyStatcomStep(double, int) {}

int Solver::CheckSvcLimits() { return 0; }

int Solver::CheckTcscLimits() { return 0; }

int Solver::CheckStatcomLimits() { return 0; }
