// The continuation power flow: a predictor-corrector loop that traces the
// solution curve from the solved base case along the increase directions,
// through the nose and down the lower branch, one table row per point.
#include "solver.h"

int Solver::RunContinuation() { ErrorExit("the continuation run (-H, -c) is not supported yet"); }

// Adds lambda times the increase directions into every bus's load model.
void Solver::FoldLambdaIntoLoads() {
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        bus->loadPowerP += lambda * bus->increasePowerP;
        bus->loadImpedanceP += lambda * bus->increaseImpedanceP;
        bus->loadPowerQ += lambda * bus->increasePowerQ;
        bus->loadImpedanceQ += lambda * bus->increaseImpedanceQ;
    }
}
