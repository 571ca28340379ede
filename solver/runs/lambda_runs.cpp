// The voltage-lambda and loading-point analyses of the run driver: a solve with
// the loading parameter lambda either as the unknown that holds one bus voltage
// at a given value, or fixed at the value of option -L. How the held voltage is
// reached from the base case when it is not reached at once is in
// held_voltage_steps.cpp.
#include "newton/solved_state.h"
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
// at that voltage and solves for lambda in its place, first from the case's start
// (with a load model from the base case, solved at constant load, to which the
// loads are then refitted). When that solve fails, the held voltage is moved to
// its value in steps from the base case; a value out of reach ends the run.
void Solver::RunVoltageLambda(const std::string& solutionFileName, bool loadModelPresent) {
    SetUpDevicesAndLayout();
    Bus& target = *targetBus;
    const double fixedVoltage = target.voltage;
    const SolvedState caseStart(*this);

    // -- One solve from the start --
    int k = 1;
    bool solved = true;
    if (loadModelPresent) {
        k = SolveHandingBack(1, 0, 1);
        solved = k > 0;
    } else {
        RescaleLoadModel();
    }
    if (solved) {
        lambda = 0.0;
        DoubleOption('L', &lambda, -1e6, 1e6);
        HoldTargetVoltage(fixedVoltage);
        solved = SolveHandingBack(k, loadModelPresent ? 1 : 0, 0) > 0;
    }

    // -- Otherwise in steps from the base case, from the case's start --
    if (!solved) {
        caseStart.Restore(*this);
        parameterBus = 0;
        lambda = 0.0;
        target.voltage = targetStartVoltage;
        ClearMatrix(jacobian.get(), rowToStep.get(), columnToStep.get(), stepToRow.get(), stepToColumn.get());
        SolveHeldVoltageBaseCase(fixedVoltage);
        ReachHeldVoltage(fixedVoltage);
    }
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
