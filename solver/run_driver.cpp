// The life of one solver invocation: options into settings, case input, the
// analysis and the release of the run's storage.
#include <cmath>
#include <exception>
#include <ostream>
#include <new>

#include "text/number_text.h"
#include "solver.h"

namespace {

// The analysis chosen writes no file for -C beside a continuation, and none for
// -y beside a collapse or voltage-lambda run: each is said before the run.
void warnOfOutputsNotWritten(Solver& solver, bool voltageLambdaRun) {
    if (solver.continuationRun != 0 && solver.HasOption('C') != 0) {
        const char* by = solver.HasOption('H') != 0 ? "-H" : "-c";
        solver.Warn(std::string("the continuation run (") + by +
                    ") writes no point-of-collapse file: -C is passed over");
    }
    if (Solver::IsEmptyText(solver.OptionText('y')) != 0) return;
    if (solver.collapseRun != 0)
        solver.Warn("the point-of-collapse run (-C) writes no eigenvector file: -y is passed over");
    else if (solver.continuationRun == 0 && voltageLambdaRun)
        solver.Warn("the voltage-lambda run (-v) writes no eigenvector file: -y is passed over");
}

}  // namespace

// Runs one invocation from its argument vector. Returns 1 when the selected
// analysis reached its output stage, 0 when the run ended through ErrorExit
// (the reason is then in the log) or ran out of memory.
int Solver::RunFromArguments(int argc, char** argv) {
    try {
        // ---- 1-3: arguments and log; no output may replace an input or another output ----
        SetArguments(argc, argv);
        const std::optional<FileClash> clash = FindFileClash();
        if (!clash || !clash->logInvolved) OpenLogFile();
        if (clash) ErrorExit(clash->reason);
        WarnOfNumberTextsNotWhollyRead();
        WarnOfWordsPassedOver();

        // ---- 4: model switches ----
        ReadModelSwitches();

        // ---- 5: the case ----
        ReadNetwork(PositionalArgument(1).value_or(""));

        // ---- 6: numeric settings ----
        ReadNumericSettings();

        // ---- 7-8: which analysis, and whether a load model is present ----
        const bool increaseData = IsEmptyText(OptionText('K')) == 0 || caseHasIncreaseData != 0;
        continuationRun = (HasOption('H') != 0 || HasOption('c') != 0) && increaseData ? 1 : 0;
        // One analysis runs: with a continuation the collapse rows never take part.
        collapseRun = HasOption('C') != 0 && increaseData && continuationRun == 0 ? 1 : 0;
        const bool loadModelPresent = IsEmptyText(OptionText('D')) == 0 || caseHasLoadModel != 0;

        // ---- 9: auxiliary files ----
        const int voltageLambdaRun = ReadAuxFiles();

        // ---- 10: analysis state ----
        freezingActive = 0;
        generationFollowsLambda = HasOption('x');
        dcReactanceFactor = 3.0 / kPi;
        dcVoltageFactor = 3.0 * std::sqrt(2.0) / kPi;
        lambda = 0.0;

        // ---- 11-12: device set-up, layout and the one analysis ----
        warnOfOutputsNotWritten(*this, voltageLambdaRun != 0);
        const std::string solutionFileName = PositionalArgument(2).value_or("");
        if (continuationRun != 0) {
            SetUpDevicesAndLayout();
            const int result = RunContinuation();
            if (result < 0)
                ErrorExit("the continuation run found no operating point (result " + std::to_string(result) + ")");
            WriteEigenvectorOutputs();
        } else if (collapseRun != 0) {
            SetUpDevicesAndLayout();
            if (RunPointOfCollapse() < 0) ErrorExit("the HVDC equations have no valid operating point");
            WriteOutputs(solutionFileName);
            Log() << "POC Sol: lambda = " << lambdaText(lambda) << '\n';
            Log().flush();
        } else if (voltageLambdaRun != 0) {
            RunVoltageLambda(solutionFileName, loadModelPresent);
        } else if (HasOption('L') != 0 && (HasOption('K') != 0 || caseHasIncreaseData != 0)) {
            RunLoadingPoint(solutionFileName, loadModelPresent, increaseData);
            WriteEigenvectorOutputs();
        } else {
            RunBaseCase(solutionFileName);
            WriteEigenvectorOutputs();
        }

        // ---- 13: release ----
        ReleaseAll();
        return 1;
    } catch (const SolverExit&) {
        return 0;
    } catch (const std::bad_alloc&) {
        ReportFailure("out of memory");
        return 0;
    } catch (const std::exception& failure) {
        ReportFailure(std::string("internal failure: ") + failure.what());
        return 0;
    }
}

// Writes the reason of a failure that did not pass through ErrorExit.
void Solver::ReportFailure(const std::string& reason) {
    if (errorReported) return;
    errorReported = true;
    Log() << "Solvra: error: " << reason << '\n';
    Log().flush();
}

// Turns the options into the model switches and analysis flags, in the order in
// which later options override earlier ones (-N and -n last).
void Solver::ReadModelSwitches() {
    const char* qText = OptionText('q');
    const char* capitalQText = OptionText('Q');
    areaControl = HasOption('A') || HasOption('6') ? 0 : 1;
    flowControl = HasOption('P') ? 0 : 1;
    remoteVoltageControl = 1;
    localReactanceControl = capitalQText != nullptr && std::string(capitalQText) == "X" ? 0 : 1;
    ltcVoltageControl = HasOption('R') ? 0 : 1;
    if (HasOption('N')) {
        localReactanceControl = 0;
        ltcVoltageControl = 0;
        remoteVoltageControl = 0;
        flowControl = 0;
        areaControl = 0;
    }
    tapLimits = HasOption('a') ? 0 : 1;
    flowBandLimits = HasOption('P') || HasOption('p') ? 0 : 1;
    generatorQLimits = 1;
    zBusLimits = qText != nullptr && std::string(qText) == "z" ? 0 : 1;
    switchedShuntSteps = qText != nullptr && std::string(qText) == "x" ? 0 : 1;
    busVoltageLimits = HasOption('r') ? 0 : 1;
    if (HasOption('3')) {
        generatorEmfLimits = HasOption('4') ? 0 : 1;
        generatorCurrentLimits = HasOption('5') ? 0 : 1;
    } else {
        generatorEmfLimits = 0;
        generatorCurrentLimits = 0;
    }
    noPowerLimits = HasOption('X');
    noApparentPowerLimits = HasOption('9');
    if (HasOption('n')) {
        flowBandLimits = 0;
        zBusLimits = 0;
        switchedShuntSteps = 0;
        generatorCurrentLimits = 0;
        generatorEmfLimits = 0;
        busVoltageLimits = 0;
        generatorQLimits = 0;
        tapLimits = 0;
        noApparentPowerLimits = 1;
        noPowerLimits = 1;
    }
    caseHasIncreaseData = 0;
    caseHasLoadModel = 0;
}

// Tolerances, pivot threshold and iteration limit, after the reader has set its
// iteration default. The stagnation clamp starts at the mismatch tolerance.
void Solver::ReadNumericSettings() {
    mismatchTolerance = 1e-4;
    DoubleOption('T', &mismatchTolerance, 1e-10, 0.001);
    stagnationTolerance = 1e-4;
    DoubleOption('t', &stagnationTolerance, mismatchTolerance, 0.1);
    pivotThreshold = 0.01;
    DoubleOption('F', &pivotThreshold, 0.001, 1.0);
    maxIterations = IntOption('M', maxIterations, 0, 1000);
    softFailure = 0;
    limitsRechecked = 0;
}

// Frees the storage of a completed run: work and analysis vectors, monitored
// lists and the network with all its records. The settings stay.
void Solver::ReleaseAll() {
    // The sparse package's matrix and pivot order are released with their owners.
    busIndex.clear();
    tangent.clear();
    savedState.clear();
    energyState.clear();
    step.clear();
    mismatch.clear();
    frozen.clear();
    monitoredList = nullptr;
    criticalBusList = nullptr;
    monitoredNodes.clear();
    network.reset();
    if (caseFile.is_open()) caseFile.close();
}
