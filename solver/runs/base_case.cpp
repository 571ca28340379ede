// The base-case analysis of a run: device set-up, the equation layout, one
// Newton-Raphson solve and the output stage.
#include <utility>
#include <vector>

#include "solver.h"

// Driver steps 11 and 12 for the base case: the devices and the layout, then
// SolveNewton(1, 0, 1, 1) and the solution file. A failure ends the run.
void Solver::RunBaseCase(const std::string& solutionFileName) {
    InitDcLinks();
    InitSvcs();
    std::vector<double> tcscEnds = TcscEndValues();
    InitTcscs();
    InitStatcoms();
    NumberVariables();
    // TCSC power, current and angle orders that the solve leaves unmet, or
    // that keep it from converging, are searched for along the devices'
    // firing-angle ranges.
    const TcscOrderStart tcscStart = SaveTcscOrderStart(std::move(tcscEnds));
    tcscSolveFailure.clear();
    tcscOrderSearch = tcscStart.state ? 1 : 0;
    const int result = [this] {
        struct EndSearch {
            int& flag;
            ~EndSearch() { flag = 0; }
        } end{tcscOrderSearch};
        return SolveNewton(1, 0, 1, 1);
    }();
    if (result < 0 && tcscSolveFailure.empty()) ErrorExit("the HVDC equations have no valid operating point");
    if (tcscStart.state) ReachTcscOrders(tcscStart);
    WriteOutputs(solutionFileName);
}
