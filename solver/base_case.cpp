// The base-case analysis of a run: device set-up, the equation layout, one
// Newton-Raphson solve and the output stage.
#include "solver.h"

// Driver steps 11 and 12 for the base case: the devices and the layout, then
// SolveNewton(1, 0, 1, 1) and the solution file. A failure ends the run.
void Solver::RunBaseCase(const std::string& solutionFileName) {
    InitDcLinks();
    InitSvcs();
    InitTcscs();
    InitStatcoms();
    NumberVariables();
    if (SolveNewton(1, 0, 1, 1) < 0) ErrorExit("the HVDC equations have no valid operating point");
    WriteOutputs(solutionFileName);
}
