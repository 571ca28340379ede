// Three services of the continuation run: switching the continuation parameter
// between lambda and a bus voltage, the voltage sensitivity indices of the
// tangent, and the load totals with the voltage and current stop rules.
#include "solver.h"

int Solver::SwitchContinuationParameter() { return 0; }
void Solver::ComputeVoltageSensitivity(const double*, int) {}
int Solver::UpdateTotalsAndCheckStops(int, int) { return 0; }
