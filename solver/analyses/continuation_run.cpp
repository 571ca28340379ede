// The continuation power flow: a predictor-corrector loop that traces the
// solution curve from the solved base case along the increase directions,
// through the nose and down the lower branch, one table row per point.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "text/number_text.h"
#include "solver.h"

namespace {

// "%6d".
std::string rightInt(int value) {
    std::string text = std::to_string(value);
    if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
    return text;
}

}  // namespace

// Adds lambda times the increase directions into every bus's load model and,
// where the generation follows lambda (-x), lambda times the participation
// into the scheduled generation, so that lambda can start again from 0.
void Solver::FoldLambdaIntoLoads() {
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        bus->loadPowerP += lambda * bus->increasePowerP;
        bus->loadImpedanceP += lambda * bus->increaseImpedanceP;
        bus->loadPowerQ += lambda * bus->increasePowerQ;
        bus->loadImpedanceQ += lambda * bus->increaseImpedanceQ;
        if (GenerationSlopeOf(*bus, ReferenceSlackOf(*bus)).followsLambda)
            bus->scheduledGeneration += lambda * bus->participation;
    }
}

// Traces the loadability curve and writes the continuation table (-H or -c
// names it; empty: standard output). Returns the last corrector result when
// the run ends by a stop rule or a zero tangent; the base solve's result when
// negative, the -L start solve's when below 1; minus the last corrector result
// when a tangent finds no HVDC operating point. A corrector that fails ten
// times, a second stall and an unallocatable freezing array end the run.
int Solver::RunContinuation() {
    // ---- Set-up ----
    targetBus = nullptr;
    lambdaStart = lambdaIncrement = 0.0;
    stepSize = 1.0;
    DoubleOption('k', &stepSize, 1e-4, 1e4);
    degreesPerRadian = 180.0 / kPi;
    continuationTolerance = 1e-6;
    DoubleOption('o', &continuationTolerance, 1e-10, 0.1);
    const double eps = continuationTolerance;
    const char* tableName = HasOption('H') ? OptionText('H') : OptionText('c');
    // Created with its first row: a run that ends before leaves an earlier table in place.
    tableOutput = std::make_unique<OutputFile>(HoldOutputFile(tableName ? tableName : "", "continuation table"));
    std::ostream& table = tableOutput->stream();
    auto closeTable = [&] {
        tableOutput->finish();
        tableOutput.reset();
    };
    const int N = PowerFlowOrder();
    reviewedUnfrozenCount = N;
    stepsSinceReview = 0;
    reviewInterval = IntOption('U', 10, 2, 100);

    const int base = SolveNewton(1, 0, 1, 1);
    if (base < 0) {
        closeTable();
        return base;
    }
    int lastResult = base;
    lambda = 0.0;
    orientation = 0;
    DoubleOption('L', &lambda, -1e6, 1e6);
    baseLambda = lambda;
    const int reversalLimit = IntOption('2', 5, 2, 100);
    const int checkVoltage = HasOption('7'), checkCurrent = HasOption('8');
    if (lambda != 0.0) {
        const bool loadModel = IsEmptyText(OptionText('D')) == 0 || caseHasLoadModel != 0;
        const int start = SolveNewton(base, loadModel ? 1 : 0, 1, 0);
        if (start < 1) {
            closeTable();
            return start;
        }
        lastResult = start;
        FoldLambdaIntoLoads();
        lambda = 0.0;
    }
    // A link put back into its standard control makes the first tangent order anew.
    int forcedOrdering = ResetDcControlModes();
    tableFieldWidth = IntOption('O', 6, 6, 10);
    const int maxSteps = IntOption('z', -1, 1, 9999);
    double stopLambda = lambda;
    if (HasOption('u')) {
        freezingAllowed = 1;
        freezeThreshold = 0.001;
        frozen.assign(static_cast<std::size_t>(N) + 2, 0);
        DoubleOption('u', &freezeThreshold, 0.0, 0.2);
        if (stepSize < 1.0) freezeThreshold *= stepSize;
    } else {
        freezeThreshold = 0.0;
        freezingAllowed = 0;
        frozen.clear();
    }
    softFailure = limitsRechecked = 1;

    // ---- Run state ----
    int stepNumber = 1, stallCounter = 1, reversalCounter = 1, firstRow = 1, limitSwitch = 0;
    int reversalAllowed = 1, freezeSuspension = 0, beforeNose = 1, stopFlag = 0, stallReversalUsed = 0;
    int lastTangentStep = 0;
    int lastSwitchBus = 0, repeatedSwitches = 0, voltageSwitches = 0;
    constexpr int kMostVoltageSwitches = 100;
    double lastSwitchLambda = 0.0;
    double voltageDirection = -1.0;
    double referenceSum = mismatchTolerance;
    double* t = tangent.data();
    auto scaleTangent = [&](double factor) {
        for (int i = 1; i <= N; ++i) t[i] *= factor;
    };
    // Every variable free again, for the rest of the run.
    auto endFreezing = [&] {
        freezingActive = 0;
        freezingAllowed = 0;
        std::fill(frozen.begin(), frozen.end(), 0);
        orientation = 0;
    };
    auto endOfRun = [&] {
        if (HasOption('m')) TableEndHook(0);
        closeTable();
        if (HasOption('O')) OutputHook();
        if (HasOption('0')) TableEndHook(lastTangentStep);
        return lastResult;
    };

    for (;;) {
        // ---- 1-2. Tangent at the present point ----
        const double lambdaAtStart = lambda;
        lambdaIncrement = 0.0;
        if (ComputeTangent(jacobian.get(), t, forcedOrdering) < 0) {
            closeTable();
            return -lastResult;
        }
        if (orientation == 0) orientation = determinantSign;
        double m = 0.0;
        tangentSum = 0.0;
        for (int i = 1; i <= N; ++i) {
            const double a = std::fabs(t[i]);
            if (a > m) m = a;
            tangentSum += a;
        }

        // ---- 3-8. First row, sensitivity columns, line end ----
        if (firstRow && HasOption('u') && freezeThreshold > 0.0) freezingActive = 1;
        if (HasOption('f')) ComputeVoltageSensitivity(t, firstRow);
        if (firstRow) {
            WriteContinuationHeading(table);
            UpdateTotalsAndCheckStops(checkVoltage, checkCurrent);
            WriteContinuationRow(1, table);
            tableOutput->create();
            if (HasOption('0')) TangentOutputHook(lastTangentStep = stepNumber, t);
            firstRow = 0;
        }
        ++stepNumber;
        if (HasOption('f')) {
            if (stepSize < 0.0) {
                maxVoltageTangent = voltageTangentSum = tangentSum = sensitivityBusTangent = 0.0;
                sensitivityRank = maxVoltageTangentBus = 0;
            }
            WriteNumberField(table, 0, 6, 4, maxVoltageTangent);
            table << '\t' << rightInt(maxVoltageTangentBus) << '\t';
            WriteNumberField(table, 0, 6, 4, voltageTangentSum);
            table << '\t';
            WriteNumberField(table, 0, 6, 4, tangentSum);
            table << '\t';
            if (sensitivityBusTangent != 0.0) WriteNumberField(table, 0, 6, 4, 1.0 / sensitivityBusTangent);
            else table << rightInt(0);
            table << '\t' << rightInt(sensitivityRank);
        }
        table << '\n';
        if (m == 0.0) return endOfRun();

        // ---- 10. Direction and scale of the predictor ----
        if (parameterBus) {
            // The voltage moves the way the trace was travelling when it became
            // the parameter: down on the upper branch, up where the lower branch
            // turns back towards higher voltages.
            stepSize = -std::fabs(stepSize);
            orientation = 0;
            lambdaIncrement = voltageDirection / m;
        } else {
            if (determinantSign * orientation < 0) {
                stepSize = -stepSize;
                orientation = determinantSign;
            }
            lambdaIncrement = stepSize / m;
        }
        scaleTangent(lambdaIncrement);

        // ---- 11. Stop decided by the previous step ----
        if (stopFlag) {
            if (!IsEmptyText(OptionText('Z'))) VectorOutputHook('Z', t, 1.0);
            return endOfRun();
        }

        // ---- 12. Freezing bookkeeping ----
        if (freezingActive) {
            ++stepsSinceReview;
            if (predictedCriticalSum > referenceSum && stepSize < 0.0) freezingAllowed = 0;
            if (freezingAllowed == 0) {
                if (predictedCriticalSum <= referenceSum && stepSize < 0.0) ++freezeSuspension;
                if (freezeSuspension >= 5) freezingAllowed = 1;
            }
        }

        // ---- 13-14. Predictor and freezing review ----
        const double ratio = ApplyPredictorStep(1, 1, 1);
        if (reversalCounter == 0) referenceSum = referenceCriticalSum;
        if (freezingActive && freezingAllowed && stepsSinceReview >= reviewInterval) {
            stepsSinceReview = 0;
            if (unfrozenCount < reviewedUnfrozenCount) {
                reviewedUnfrozenCount = unfrozenCount;
                orientation = 0;
            }
        }

        // ---- 15. Parameter switch ----
        // The predicted change of the candidate's voltage slot: its voltage, or
        // lambda when the candidate is the parameter bus (the switch clears t).
        const double predictedChange = targetBus ? t[busIndex[targetBus->index] + 1] : 0.0;
        if (forcedOrdering) {
            forcedOrdering = 0;
        } else if (HasOption('H') && SwitchContinuationParameter()) {
            forcedOrdering = 1;
            // The new parameter keeps the direction of travel: the predicted
            // change of the candidate's voltage, or of lambda when the parameter
            // bus gives the parameter back.
            if (parameterBus != 0) voltageDirection = predictedChange > 0.0 ? 1.0 : -1.0;
            else if (predictedChange != 0.0) stepSize = std::copysign(std::fabs(stepSize), predictedChange);
            // A trace that keeps coming back to the same switch point would run
            // for ever: it ends with a reason instead.
            if (parameterBus != 0) {
                const bool same = parameterBus == lastSwitchBus && std::fabs(lambda - lastSwitchLambda) <= eps;
                repeatedSwitches = same ? repeatedSwitches + 1 : 0;
                lastSwitchBus = parameterBus;
                lastSwitchLambda = lambda;
                if (repeatedSwitches >= 3)
                    ErrorExit("the continuation keeps returning to lambda " + formatFixed(baseLambda + lambda, 5) +
                              " where it switches to the voltage of bus " + std::to_string(targetBus->number));
                // A trace that wanders between the two branches without ever
                // reaching a stop rule would also run for ever.
                if (++voltageSwitches > kMostVoltageSwitches)
                    ErrorExit("the continuation switched to a voltage parameter " +
                              std::to_string(kMostVoltageSwitches) +
                              " times without reaching a stop rule (last at lambda " +
                              formatFixed(baseLambda + lambda, 5) + ")");
            }
            continue;
        }

        // ---- 16. Cut at the nearest limit; limit switches at the limit ----
        int refresh = 0;
        forcedOrdering = 0;
        if (ratio > 0.0) {
            const double f = std::fabs(0.1 * eps + (1.0 - ratio));
            lambdaIncrement *= f;
            scaleTangent(f);
            ApplyPredictorStep(0, 1, 1);
            const bool skipChecks = HasOption('G') && limitSwitch && reversalCounter != 0;
            if (!skipChecks && std::fabs(lambdaIncrement) <= eps) {
                int changed = CheckTransformerLimits();
                changed |= CheckVoltageLimits();
                changed |= CheckGeneratorLimits();
                int deviceChanged = CheckDcLinkLimits();
                deviceChanged |= CheckSvcLimits();
                deviceChanged |= CheckTcscLimits();
                deviceChanged |= CheckStatcomLimits();
                if (changed || deviceChanged) {
                    refresh = 1;
                    forcedOrdering = deviceChanged ? 1 : 0;
                    orientation = 0;
                    if (reversalAllowed) limitSwitch = 1;
                } else if (firingAngleAtMaximum) {
                    // The trace presses a firing angle against its maximum and no
                    // control mode takes over there: the link cannot carry more.
                    const DcConverter& c = *firingAngleAtMaximum;
                    const std::string name = c.name.substr(0, c.name.find_last_not_of(' ') + 1);
                    ErrorExit("the continuation cannot go on at lambda " + formatFixed(baseLambda + lambda, 5) +
                              ": the firing angle of rectifier " + name +
                              (c.acBus ? " at bus " + std::to_string(c.acBus->number) : std::string()) +
                              " is at its maximum of " + formatFixed(c.alphaMax * degreesPerRadian, 2) +
                              " degrees and no control mode of the link takes over");
                }
            }
        }

        // ---- 17. Corrector, halving the predictor on failure ----
        int result = lastResult;
        for (int attempt = 1; attempt <= 10; ++attempt) {
            if (attempt == 10) {
                softFailure = limitsRechecked = 0;
                // A call from iteration 1 outside soft mode orders the matrix as
                // new: it must not find the elements of the earlier steps.
                if (lastResult == 1)
                    ClearMatrix(jacobian.get(), rowToStep.get(), columnToStep.get(), stepToRow.get(), stepToColumn.get());
            }
            result = SolveNewton(lastResult, forcedOrdering, refresh, 0);
            if (limitsRechecked == 0) forcedOrdering = refresh = 1;
            // Frozen variables keep their values and their equations are left
            // out, so the corrected point solves a reduced system only: it is
            // solved again with every equation before its row is written.
            // Near the nose the two systems part: where the full one has no
            // solution on the step's plane, freezing ends for the rest of the run.
            // So do they where solving again moves lambda by more than half the
            // step did: the full system's point on the plane is then no longer
            // the frozen one's neighbour, and may lie on another branch.
            if (result >= 1 && freezingActive && std::find(frozen.begin(), frozen.end(), 1) != frozen.end()) {
                const double reducedLambda = lambda;
                freezingActive = 0;
                result = SolveNewton(result, 0, 1, 0);
                freezingActive = 1;
                if (result >= 1 &&
                    std::fabs(lambda - reducedLambda) > 0.5 * std::fabs(reducedLambda - lambdaAtStart) + eps)
                    result = -result;
                if (result < 1) {
                    endFreezing();
                    forcedOrdering = refresh = 1;
                }
            }
            // A point outside a converter's angle limits is no solution of the link.
            if (result >= 1 && DcAngleOutsideLimits()) result = -result;
            if (result >= 1 && lambda > -0.0001) break;
            if (attempt == 10) break;
            lambdaIncrement *= 0.5;
            scaleTangent(0.5);
            ApplyPredictorStep(0, 1, 1);
        }

        // ---- 18-19. Reversal after a limit switch (-G) ----
        if (limitSwitch && predictedCriticalSum > referenceSum && stepSize < 0.0) ++reversalCounter;
        else reversalCounter = 0;
        if (HasOption('G') && limitSwitch && (reversalCounter >= reversalLimit || (stallCounter > 0 && result < 0))) {
            stepSize = -stepSize;
            limitSwitch = 0;
            reversalAllowed = 0;
            if (result < 0) result = -result;
        }

        // ---- 20-21. Nose and stop rules of lambda and the step count ----
        if (beforeNose && lambda < lambdaAtStart) {
            beforeNose = 0;
            double fraction = 0.0;
            DoubleOption('S', &fraction, 0.0, 1.0);
            stopLambda = fraction * lambdaAtStart;
            if (!IsEmptyText(OptionText('E'))) VectorOutputHook('E', t, 1.0);
            // Past the nose the reduced system of the frozen variables has a
            // fold of its own elsewhere; its tangents would lead the trace back
            // up. The lower branch is traced with every variable free, lambda
            // falling.
            if (freezingActive) {
                endFreezing();
                forcedOrdering = 1;
                if (parameterBus == 0) stepSize = -std::fabs(stepSize);
            }
        }
        // Lambda's stop rule ends the lower branch: before the nose a step cut
        // to almost nothing at a limit leaves lambda at its start, which is no end.
        if ((maxSteps > 0 && stepNumber >= maxSteps) || (!beforeNose && lambda - stopLambda <= 1e-10)) stopFlag = 1;

        // ---- 22-24. The point's row ----
        if (result < 0)
            ErrorExit("the continuation corrector did not converge after ten cuts of the step at lambda " +
                      formatFixed(baseLambda + lambda, 4));
        lastResult = result;
        if (UpdateTotalsAndCheckStops(checkVoltage, checkCurrent)) {
            WriteContinuationRow(0, table);
            return endOfRun();
        }
        WriteContinuationRow(0, table);
        if (HasOption('0') && stepSize > 0.0) TangentOutputHook(lastTangentStep = stepNumber, t);

        // ---- 25. Stall rule ----
        // Progress is measured along the curve: the step the corrector was given
        // (the parameter's increment and the largest state change after every
        // cut) against the full step. Near a nose lambda itself hardly moves
        // while the state moves by the whole step.
        double moved = std::fmax(std::fabs(lambda - lambdaAtStart), std::fabs(lambdaIncrement));
        for (int i = 1; i <= N; ++i) moved = std::fmax(moved, std::fabs(t[i]));
        const double fullStep = parameterBus ? 1.0 : std::fabs(stepSize);
        if (moved <= eps * fullStep) {
            ++stallCounter;
        } else {
            stallCounter = 0;
            continue;
        }
        if (stallCounter >= 5 && reversalCounter == 0) {
            if (stallReversalUsed)
                ErrorExit("the continuation stalled: five steps made no progress along the curve, also after "
                          "reversing (lambda " + formatFixed(baseLambda + lambda, 5) + ")");
            stallReversalUsed = 1;
            stepSize = -stepSize;
            stallCounter = 0;
        }
    }
}
