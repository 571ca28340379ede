// The voltage-lambda and loading-point analyses of the run driver: a solve with
// the loading parameter lambda either as the unknown that holds one bus voltage
// at a given value, or fixed at the value of option -L.
#include "solver.h"

namespace {

const char* const kNoOperatingPoint = "the HVDC equations have no valid operating point";

}  // namespace

void Solver::SetUpDevicesAndLayout() {
    InitDcLinks();
    InitSvcs();
    InitTcscs();
    InitStatcoms();
    NumberVariables();
}

// Holds targetBus (chosen by ReadAuxFiles, its voltage already set to the -v value)
// at that voltage and solves for lambda in its place. With a load model the base
// case is solved at constant load first; the loads are then refitted to it.
void Solver::RunVoltageLambda(const std::string& solutionFileName, bool loadModelPresent) {
    SetUpDevicesAndLayout();
    Bus& target = *targetBus;
    const double fixedVoltage = target.voltage;

    // -- Starting point --
    int k = 1;
    if (loadModelPresent) {
        k = SolveNewton(1, 0, 1, 1);
        if (k < 0) ErrorExit(kNoOperatingPoint);
    } else {
        RescaleLoadModel();
    }

    // -- Lambda takes the place of the target's voltage --
    lambda = 0.0;
    DoubleOption('L', &lambda, -1e6, 1e6);
    target.type = "BL";
    if (target.area != nullptr && target.area->slackBus == &target) target.type += "A";
    parameterBus = target.index;
    target.voltage = fixedVoltage;
    target.voltageBus = nullptr;
    if (SolveNewton(k, loadModelPresent ? 1 : 0, 1, 0) < 0) ErrorExit(kNoOperatingPoint);
    WriteOutputs(solutionFileName);
}

// Solves at the lambda of option -L along the increase directions. The base case
// comes first (at constant load) under -b or with a load model; otherwise the loads
// are refitted at the starting voltages. Without increase data only the base case
// is solved.
void Solver::RunLoadingPoint(const std::string& solutionFileName, bool loadModelPresent, bool increaseData) {
    SetUpDevicesAndLayout();
    int k = 1;
    const bool baseCaseFirst = HasOption('b') != 0 || loadModelPresent;
    if (baseCaseFirst) {
        k = SolveNewton(1, 0, 1, 1);
        if (k < 0) ErrorExit(kNoOperatingPoint);
    } else {
        RescaleLoadModel();
    }
    lambda = 0.0;
    DoubleOption('L', &lambda, -1e6, 1e6);
    int result = k;
    if (lambda != 0.0 && increaseData)
        result = SolveNewton(k, loadModelPresent ? 1 : 0, 1, 0);
    else if (!baseCaseFirst)
        result = SolveNewton(k, 0, 1, 1);
    if (result < 0) ErrorExit(kNoOperatingPoint);
    WriteOutputs(solutionFileName);
}
