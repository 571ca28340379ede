// The continuation power flow: a predictor-corrector loop that traces the
// solution curve from the solved base case along the increase directions,
// through the nose and down the lower branch, one table row per point.
#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analyses/returning_points.h"
#include "newton/solved_state.h"
#include "text/number_text.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

constexpr int kMostVoltageSwitches = 100;

// A trace that writes this many rows equal to earlier ones goes round a cycle
// (or back along its own curve) and would not end by itself.
constexpr int kMostReturningRows = 10;

// No network runs at ten times its rated voltage: a corrected point with a
// bus above this (per unit) lies on a branch of the equations that only the
// line charging holds up, as when every generator, the slack too, holds a
// reactive limit and nothing sets the voltage level any more. (Without
// limits a generator that holds a remote voltage may itself reach twice its
// rated voltage on a trace that ends well.)
constexpr double kHighestPhysicalVoltage = 10.0;

// "%6d".
std::string rightInt(int value) {
    std::string text = std::to_string(value);
    if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
    return text;
}

}  // namespace

// What one run carries from step to step and from point to point.
struct Solver::ContinuationTrace {
    // Fixed by the set-up.
    int order = 0;                // the power-flow order N
    double eps = 0.0;             // -o
    std::ostream* table = nullptr;
    double* t = nullptr;          // the tangent t[1..order]
    int reversalLimit = 0;        // -2
    int checkVoltage = 0;         // -7
    int checkCurrent = 0;         // -8
    int maxSteps = 0;             // -z
    // Run state.
    int lastResult = 0;           // the last corrector result
    int forcedOrdering = 0;       // the next tangent or corrector orders the matrix anew
    double stopLambda = 0.0;
    int stepNumber = 1, stallCounter = 1, reversalCounter = 1, firstRow = 1, limitSwitch = 0;
    int reversalAllowed = 1, freezeSuspension = 0, beforeNose = 1, stopFlag = 0, stallReversalUsed = 0;
    int lastTangentStep = 0;
    bool lastStepStalled = false;   // the last step made no progress along the curve
    bool lastStepSwitched = false;  // the last step's landing switched limits
    int lastSwitchBus = 0, repeatedSwitches = 0, voltageSwitches = 0;
    double lastSwitchLambda = 0.0;
    double voltageDirection = -1.0;
    double referenceSum = 0.0;
    // The present point.
    double lambdaAtStart = 0.0;   // lambda where its tangent was taken
    double largestEntry = 0.0;    // max |t[i]| of that tangent before scaling
    int determinant = 1;          // the sign of det of that tangent's matrix
    // The direction of travel: the last scaled predictor over the bus angles
    // and free bus voltages (other slots hold 0). Empty before the first step.
    std::vector<double> travel;
    // The next orientation decided anew follows the direction of travel.
    bool followTravel = true;
    // The points written so far.
    ReturningPoints written{0.0};
    // The predicted point before the limits switched at its landing, with the
    // saved point (a switch gives a slot its new variable's value there) and
    // the run state the switch reset, while the switched point is being solved.
    struct Unswitched {
        SolvedState state;
        std::vector<double> savedPoint;
        int orientation, limitSwitch;
        bool followTravel;
    };
    std::optional<Unswitched> unswitched;

    void scaleTangent(double factor) {
        for (int i = 1; i <= order; ++i) t[i] *= factor;
    }
    // The step's sign reversed on purpose: the way back is the way of travel.
    void reverseTravel() {
        for (double& entry : travel) entry = -entry;
    }
};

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
    ContinuationTrace trace;
    OpenContinuationRun(trace);
    if (const std::optional<int> end = SolveContinuationStart(trace)) return *end;
    PrepareContinuationTrace(trace);
    for (;;) {
        if (const std::optional<int> end = ComputeContinuationTangent(trace)) return *end;
        if (const std::optional<int> end = WriteTangentColumns(trace)) return *end;
        ScaleContinuationPredictor(trace);
        if (const std::optional<int> end = StopDecidedByPreviousStep(trace)) return *end;
        KeepFreezingBooks(trace);
        const double ratio = PredictAndReviewFreezing(trace);
        if (SwitchParameterBeforeCorrecting(trace)) continue;
        const int refresh = CutStepAtNearestLimit(trace, ratio);
        trace.lastStepSwitched = refresh != 0;
        int result = CorrectContinuationPoint(trace, refresh);
        result = ReverseAfterLimitSwitch(trace, result);
        PassNoseAndApplyStopRules(trace);
        if (const std::optional<int> end = WriteContinuationPoint(trace, result)) return *end;
        ApplyStallRule(trace);
    }
}

// Finishes the continuation table (creating a held one) and lets it go.
void Solver::CloseContinuationTable() {
    tableOutput->finish();
    tableOutput.reset();
}

// Every variable free again, for the rest of the run.
void Solver::EndFreezing() {
    freezingActive = 0;
    freezingAllowed = 0;
    std::fill(frozen.begin(), frozen.end(), 0);
    orientation = 0;
}

// The end of a run that reached its table: the -m and -0 hooks around closing
// the table and the -O output hook. Returns the last corrector result.
int Solver::EndContinuationRun(ContinuationTrace& trace) {
    if (HasOption('m')) TableEndHook(0);
    CloseContinuationTable();
    if (HasOption('O')) OutputHook();
    if (HasOption('0')) TableEndHook(trace.lastTangentStep);
    return trace.lastResult;
}

// ---- Set-up ----
// Reads -k, -o and -U into the run's options, holds the table that -H or -c
// names until its first row, and fixes the trace's order, tolerance and table.
void Solver::OpenContinuationRun(ContinuationTrace& trace) {
    targetBus = nullptr;
    lambdaStart = lambdaIncrement = 0.0;
    stepSize = 1.0;
    DoubleOption('k', &stepSize, 1e-4, 1e4);
    degreesPerRadian = 180.0 / kPi;
    continuationTolerance = 1e-6;
    DoubleOption('o', &continuationTolerance, 1e-10, 0.1);
    trace.eps = continuationTolerance;
    trace.written = ReturningPoints(trace.eps);
    const char* tableName = HasOption('H') ? OptionText('H') : OptionText('c');
    // Created with its first row: a run that ends before leaves an earlier table in place.
    tableOutput = std::make_unique<OutputFile>(HoldOutputFile(tableName ? tableName : "", "continuation table"));
    trace.table = &tableOutput->stream();
    const int N = PowerFlowOrder();
    trace.order = N;
    reviewedUnfrozenCount = N;
    stepsSinceReview = 0;
    reviewInterval = IntOption('U', 10, 2, 100);
}

// ---- Base case and the start point ----
// Solves the base case, reads -L, -2, -7 and -8, and with a start lambda solves
// there and folds it into the loads (lambda 0 again). Returns the run's result
// (table closed) when either solve fails, else nothing; sets trace.lastResult.
std::optional<int> Solver::SolveContinuationStart(ContinuationTrace& trace) {
    const int base = SolveNewton(1, 0, 1, 1);
    if (base < 0) {
        CloseContinuationTable();
        return base;
    }
    trace.lastResult = base;
    lambda = 0.0;
    orientation = 0;
    DoubleOption('L', &lambda, -1e6, 1e6);
    baseLambda = lambda;
    trace.reversalLimit = IntOption('2', 5, 2, 100);
    trace.checkVoltage = HasOption('7');
    trace.checkCurrent = HasOption('8');
    if (lambda != 0.0) {
        const bool loadModel = IsEmptyText(OptionText('D')) == 0 || caseHasLoadModel != 0;
        const int start = SolveNewton(base, loadModel ? 1 : 0, 1, 0);
        if (start < 1) {
            CloseContinuationTable();
            return start;
        }
        trace.lastResult = start;
        FoldLambdaIntoLoads();
        lambda = 0.0;
    }
    return std::nullopt;
}

// ---- Run options, freezing and run state ----
// After the start point: puts the HVDC links back into their standard control,
// reads -O, -z and -u (freezing set up or off), and starts the run state.
void Solver::PrepareContinuationTrace(ContinuationTrace& trace) {
    const int N = trace.order;
    // A link put back into its standard control makes the first tangent order anew.
    trace.forcedOrdering = ResetDcControlModes();
    tableFieldWidth = IntOption('O', 6, 6, 10);
    trace.maxSteps = IntOption('z', -1, 1, 9999);
    trace.stopLambda = lambda;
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

    trace.referenceSum = mismatchTolerance;
    trace.t = tangent.data();
}

// ---- 1-2. Tangent at the present point ----
// Computes the tangent at the corrected point into trace.t and notes lambda
// and the tangent's largest entry there. Returns minus the last corrector
// result (table closed) when the HVDC equations have no operating point.
std::optional<int> Solver::ComputeContinuationTangent(ContinuationTrace& trace) {
    const int N = trace.order;
    double* t = trace.t;
    trace.lambdaAtStart = lambda;
    lambdaIncrement = 0.0;
    if (ComputeTangent(jacobian.get(), t, trace.forcedOrdering) < 0) {
        CloseContinuationTable();
        return -trace.lastResult;
    }
    // The sign of the determinant itself, the permutations of the pivot order
    // included: the corrector and the tangent order the matrix anew at limit
    // switches and the like, and the pivots' product alone then changes its
    // sign where the curve does not turn.
    trace.determinant = DeterminantSignWithPermutations(stepToRow.get(), stepToColumn.get());
    if (orientation == 0) {
        orientation = trace.determinant;
        if (trace.followTravel) KeepDirectionOfTravel(trace);
        trace.followTravel = true;
    }
    double m = 0.0;
    tangentSum = 0.0;
    for (int i = 1; i <= N; ++i) {
        const double a = std::fabs(t[i]);
        if (a > m) m = a;
        tangentSum += a;
    }
    trace.largestEntry = m;
    return std::nullopt;
}

// ---- 3-8. First row, sensitivity columns, line end ----
// Writes the heading and the base point's row before the first tangent, then
// the tangent's sensitivity columns (-f) and the line's end. Returns the run's
// end when the tangent is zero.
std::optional<int> Solver::WriteTangentColumns(ContinuationTrace& trace) {
    std::ostream& table = *trace.table;
    double* t = trace.t;
    if (trace.firstRow && HasOption('u') && freezeThreshold > 0.0) freezingActive = 1;
    if (HasOption('f')) ComputeVoltageSensitivity(t, trace.firstRow);
    if (trace.firstRow) {
        WriteContinuationHeading(table);
        UpdateTotalsAndCheckStops(trace.checkVoltage, trace.checkCurrent);
        WriteContinuationRow(1, table);
        NoteWrittenPoint(trace);
        tableOutput->create();
        if (HasOption('0')) TangentOutputHook(trace.lastTangentStep = trace.stepNumber, t);
        trace.firstRow = 0;
    }
    ++trace.stepNumber;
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
    if (trace.largestEntry == 0.0) return EndContinuationRun(trace);
    return std::nullopt;
}

// ---- 10. Direction and scale of the predictor ----
// Sets the direction of travel (stepSize's sign, or the voltage's under a
// voltage parameter) and lambdaIncrement, and scales the tangent by it.
void Solver::ScaleContinuationPredictor(ContinuationTrace& trace) {
    const double m = trace.largestEntry;
    if (parameterBus) {
        // The voltage moves the way the trace was travelling when it became
        // the parameter: down on the upper branch, up where the lower branch
        // turns back towards higher voltages.
        stepSize = -std::fabs(stepSize);
        orientation = 0;
        lambdaIncrement = trace.voltageDirection / m;
    } else {
        if (trace.determinant * orientation < 0) {
            stepSize = -stepSize;
            orientation = trace.determinant;
        }
        lambdaIncrement = stepSize / m;
    }
    trace.scaleTangent(lambdaIncrement);
    NoteDirectionOfTravel(trace);
}

// The slots whose meaning no limit changes: the angle of every bus but a
// system slack and the voltage of every bus whose voltage is free.
std::vector<int> Solver::BusStateSlots() const {
    std::vector<int> slots;
    for (const Bus* bus = network->busList; bus; bus = bus->next) {
        const int slot = busIndex[bus->index];
        if (!hasAnyLetter(bus->type, "S")) slots.push_back(slot);
        if (bus->voltageBus) slots.push_back(slot + 1);
    }
    return slots;
}

// Keeps the scaled predictor's bus state as the direction of travel.
void Solver::NoteDirectionOfTravel(ContinuationTrace& trace) {
    trace.travel.assign(static_cast<std::size_t>(trace.order) + 1, 0.0);
    for (const int slot : BusStateSlots()) trace.travel[slot] = trace.t[slot];
}

// Where the orientation is decided anew while lambda is the parameter (a
// limit switched, the matrix was ordered anew), the sign of the step follows
// the direction of travel rather than lambda's last direction: past a limit
// that turns the loading, the switched equations' tangent points back up the
// curve for a rising lambda. The bus angles and voltages keep moving the same
// way along the curve on both branches, lambda does not.
void Solver::KeepDirectionOfTravel(ContinuationTrace& trace) {
    if (parameterBus != 0 || trace.travel.empty()) return;
    double along = 0.0;
    for (const int slot : BusStateSlots()) along += trace.t[slot] * trace.travel[slot];
    if (along != 0.0) stepSize = std::copysign(std::fabs(stepSize), along);
}

// ---- 11. Stop decided by the previous step ----
// When the previous point met a stop rule: the -Z vector of the scaled
// tangent and the run's end. Otherwise nothing.
std::optional<int> Solver::StopDecidedByPreviousStep(ContinuationTrace& trace) {
    if (trace.stopFlag) {
        if (!IsEmptyText(OptionText('Z'))) VectorOutputHook('Z', trace.t, 1.0);
        return EndContinuationRun(trace);
    }
    return std::nullopt;
}

// ---- 12. Freezing bookkeeping ----
// While freezing is on: counts the step towards the next review, suspends
// freezing past the critical voltages' reference and allows it again later.
void Solver::KeepFreezingBooks(ContinuationTrace& trace) {
    if (freezingActive) {
        ++stepsSinceReview;
        if (predictedCriticalSum > trace.referenceSum && stepSize < 0.0) freezingAllowed = 0;
        if (freezingAllowed == 0) {
            if (predictedCriticalSum <= trace.referenceSum && stepSize < 0.0) ++trace.freezeSuspension;
            if (trace.freezeSuspension >= 5) freezingAllowed = 1;
        }
    }
}

// ---- 13-14. Predictor and freezing review ----
// Saves the point and applies the scaled tangent; a review that finds fewer
// variables free asks for a new orientation. Returns the predictor's overshoot
// ratio of the nearest limit.
double Solver::PredictAndReviewFreezing(ContinuationTrace& trace) {
    const double ratio = ApplyPredictorStep(1, 1, 1);
    if (trace.reversalCounter == 0) trace.referenceSum = referenceCriticalSum;
    if (freezingActive && freezingAllowed && stepsSinceReview >= reviewInterval) {
        stepsSinceReview = 0;
        if (unfrozenCount < reviewedUnfrozenCount) {
            reviewedUnfrozenCount = unfrozenCount;
            orientation = 0;
        }
    }
    return ratio;
}

// ---- 15. Parameter switch ----
// After the predictor (-H): switches the parameter to the candidate's voltage
// or back to lambda, keeping the direction of travel. Returns true when it
// switched (a new tangent follows); ends the run on a switch that repeats.
bool Solver::SwitchParameterBeforeCorrecting(ContinuationTrace& trace) {
    const double eps = trace.eps;
    double* t = trace.t;
    // The predicted change of the candidate's voltage slot: its voltage, or
    // lambda when the candidate is the parameter bus (the switch clears t).
    const double predictedChange = targetBus ? t[busIndex[targetBus->index] + 1] : 0.0;
    if (trace.forcedOrdering) {
        trace.forcedOrdering = 0;
    } else if (HasOption('H') && SwitchContinuationParameter()) {
        trace.forcedOrdering = 1;
        // The new parameter keeps the direction of travel: the predicted
        // change of the candidate's voltage, or of lambda when the parameter
        // bus gives the parameter back.
        if (parameterBus != 0) trace.voltageDirection = predictedChange > 0.0 ? 1.0 : -1.0;
        else if (predictedChange != 0.0) stepSize = std::copysign(std::fabs(stepSize), predictedChange);
        // A trace that keeps coming back to the same switch point would run
        // for ever: it ends with a reason instead.
        if (parameterBus != 0) {
            const bool same = parameterBus == trace.lastSwitchBus && std::fabs(lambda - trace.lastSwitchLambda) <= eps;
            trace.repeatedSwitches = same ? trace.repeatedSwitches + 1 : 0;
            trace.lastSwitchBus = parameterBus;
            trace.lastSwitchLambda = lambda;
            if (trace.repeatedSwitches >= 3)
                ErrorExit("the continuation keeps returning to lambda " + formatFixed(baseLambda + lambda, 5) +
                          " where it switches to the voltage of bus " + std::to_string(targetBus->number));
            // A trace that wanders between the two branches without ever
            // reaching a stop rule would also run for ever.
            if (++trace.voltageSwitches > kMostVoltageSwitches)
                ErrorExit("the continuation switched to a voltage parameter " +
                          std::to_string(kMostVoltageSwitches) +
                          " times without reaching a stop rule (last at lambda " +
                          formatFixed(baseLambda + lambda, 5) + ")");
        }
        return true;
    }
    return false;
}

// ---- 16. Cut at the nearest limit; limit switches at the limit ----
// With an overshoot ratio, cuts the predictor to land on the nearest limit and,
// when the step is cut to almost nothing, switches the limits there. Returns 1
// when a limit switched (the corrector refreshes); ends the run at a firing angle
// pressed against its maximum.
int Solver::CutStepAtNearestLimit(ContinuationTrace& trace, double ratio) {
    const double eps = trace.eps;
    int refresh = 0;
    trace.forcedOrdering = 0;
    trace.unswitched.reset();
    if (ratio > 0.0) {
        // The cut lands a little past the limit, so that the check there
        // sees it reached. Where the loading turns at that limit no point
        // past it solves in either state of the limit: the clamps hold the
        // corrector at a mismatch in proportion to the overshoot, which must
        // stay below the mismatch tolerance.
        const double overshoot = 0.1 * std::fmin(eps, mismatchTolerance);
        const double f = std::fabs(overshoot + (1.0 - ratio));
        lambdaIncrement *= f;
        trace.scaleTangent(f);
        ApplyPredictorStep(0, 1, 1);
        const bool skipChecks = HasOption('G') && trace.limitSwitch && trace.reversalCounter != 0;
        // Landed: the cut step is almost nothing in lambda or against the
        // full step. A long step from a variable already on its limit keeps
        // 0.1 eps of itself, which can stay above eps in lambda step after
        // step: the limit must switch there all the same. So must it where
        // the last landing made no progress: the corrector can hold the
        // variable short of its limit by the same gap step after step.
        const bool stuck = trace.lastStepStalled && !trace.lastStepSwitched;
        if (!skipChecks && (std::fabs(lambdaIncrement) <= eps || f <= eps || stuck)) {
            int deviceChanged = 0;
            // Landed in lambda alone, with much of the step left along the
            // curve (near a nose): the curve may not reach the limit there.
            if (f > eps && !stuck)
                trace.unswitched.emplace(ContinuationTrace::Unswitched{SolvedState(*this), savedState, orientation,
                                                                       trace.limitSwitch, trace.followTravel});
            if (SwitchLimitsAtPoint(&deviceChanged)) {
                refresh = 1;
                // A tap regulator at its limit hands its voltage over and the
                // loading goes on: the voltages near it may rise with lambda
                // then, which the direction of travel would read as a turn.
                trace.followTravel = !onlyTransformerControlsSwitched;
                trace.forcedOrdering = deviceChanged ? 1 : 0;
                orientation = 0;
                if (trace.reversalAllowed) trace.limitSwitch = 1;
            } else if (firingAngleAtMaximum) {
                // The trace presses a firing angle against its maximum and no
                // control mode takes over there: the link cannot carry more.
                ErrorExit("the continuation cannot go on at lambda " + formatFixed(baseLambda + lambda, 5) + ": " +
                          FiringAngleAtMaximumText(*firingAngleAtMaximum));
            }
            if (!refresh) trace.unswitched.reset();
        }
    }
    return refresh;
}

// ---- 17. Corrector, halving the predictor on failure ----
// Corrects the predicted point, up to ten times with the predictor halved after
// each failure (the last outside soft mode). Returns the corrector's result:
// at least 1 for a point on the curve, negative for none.
int Solver::CorrectContinuationPoint(ContinuationTrace& trace, int refresh) {
    const double eps = trace.eps;
    const double lambdaAtStart = trace.lambdaAtStart;
    const int lastResult = trace.lastResult;
    int& forcedOrdering = trace.forcedOrdering;
    int result = lastResult;
    // The last attempt's plain solve (limits switched inside the iteration,
    // a failure ends the run) serves that point only: every point starts
    // in soft mode, with its cuts of the step.
    softFailure = limitsRechecked = 1;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        if (attempt == 10) {
            softFailure = limitsRechecked = 0;
            // A call from iteration 1 outside soft mode orders the matrix as
            // new: it must not find the elements of the earlier steps.
            if (lastResult == 1)
                ClearMatrix(jacobian.get(), rowToStep.get(), columnToStep.get(), stepToRow.get(), stepToColumn.get());
        }
        correctorLastAttempt = attempt == 10 ? 1 : 0;
        correctorFailure.clear();
        result = SolveNewton(lastResult, forcedOrdering, refresh, 0);
        correctorLastAttempt = 0;
        if (result < 1 && !correctorFailure.empty())
            ErrorExit("the continuation corrector did not converge after ten cuts of the step from row " +
                      std::to_string(trace.stepNumber - 1) + " (lambda " +
                      formatFixed(baseLambda + lambdaAtStart, 5) + "): " + correctorFailure);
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
                EndFreezing();
                forcedOrdering = refresh = 1;
            }
        }
        // A point outside a converter's angle limits is no solution of the link.
        if (result >= 1 && DcAngleOutsideLimits()) result = -result;
        if (result >= 1 && lambda > -0.0001) break;
        if (attempt == 10) break;
        // Near a nose a landing can be short in lambda and still far from
        // the limit along the curve: the limits switched at its predicted
        // point, where the curve has not reached them yet, leave a point
        // that does not solve. The switch is taken back and the cut steps
        // go on with the limits as they were; a later landing nearer the
        // limit switches it. (A landing short along the curve keeps its
        // switch through the cuts: at a limit where the loading turns, the
        // switched state is the one that goes on.)
        if (trace.unswitched) {
            trace.unswitched->state.Restore(*this);
            savedState = trace.unswitched->savedPoint;
            orientation = trace.unswitched->orientation;
            trace.limitSwitch = trace.unswitched->limitSwitch;
            trace.followTravel = trace.unswitched->followTravel;
            trace.lastStepSwitched = false;
            trace.unswitched.reset();
            if (!forcedOrdering) refresh = 0;
        }
        lambdaIncrement *= 0.5;
        trace.scaleTangent(0.5);
        ApplyPredictorStep(0, 1, 1);
    }
    return result;
}

// ---- 18-19. Reversal after a limit switch (-G) ----
// Counts the steps past the critical voltages' reference after a limit switch;
// under -G enough of them, or a failed corrector, reverse the direction once.
// Returns the corrector result, made positive by a reversal.
int Solver::ReverseAfterLimitSwitch(ContinuationTrace& trace, int result) {
    if (trace.limitSwitch && predictedCriticalSum > trace.referenceSum && stepSize < 0.0) ++trace.reversalCounter;
    else trace.reversalCounter = 0;
    if (HasOption('G') && trace.limitSwitch &&
        (trace.reversalCounter >= trace.reversalLimit || (trace.stallCounter > 0 && result < 0))) {
        stepSize = -stepSize;
        trace.reverseTravel();
        trace.limitSwitch = 0;
        trace.reversalAllowed = 0;
        if (result < 0) result = -result;
    }
    return result;
}

// ---- 20-21. Nose and stop rules of lambda and the step count ----
// At the first fall of lambda: lambda's stop value (-S), the -E vector and the
// end of freezing. Sets trace.stopFlag when the step count (-z) or lambda's
// stop rule ends the run at the next tangent.
void Solver::PassNoseAndApplyStopRules(ContinuationTrace& trace) {
    const double lambdaAtStart = trace.lambdaAtStart;
    if (trace.beforeNose && lambda < lambdaAtStart) {
        trace.beforeNose = 0;
        double fraction = 0.0;
        DoubleOption('S', &fraction, 0.0, 1.0);
        trace.stopLambda = fraction * lambdaAtStart;
        if (!IsEmptyText(OptionText('E'))) VectorOutputHook('E', trace.t, 1.0);
        // Past the nose the reduced system of the frozen variables has a
        // fold of its own elsewhere; its tangents would lead the trace back
        // up. The lower branch is traced with every variable free, lambda
        // falling.
        if (freezingActive) {
            EndFreezing();
            trace.forcedOrdering = 1;
            if (parameterBus == 0) {
                stepSize = -std::fabs(stepSize);
                trace.travel.clear();
            }
        }
    }
    // Lambda's stop rule ends the lower branch: before the nose a step cut
    // to almost nothing at a limit leaves lambda at its start, which is no end.
    if ((trace.maxSteps > 0 && trace.stepNumber >= trace.maxSteps) ||
        (!trace.beforeNose && lambda - trace.stopLambda <= 1e-10))
        trace.stopFlag = 1;
}

// ---- 22-24. The point's row ----
// Ends the run with a reason when the corrector failed or its point has a bus
// voltage beyond any physical range; else writes the point's row (and its -0
// tangent). Returns the run's end when a voltage or current stop rule (-7, -8)
// is met at the point.
std::optional<int> Solver::WriteContinuationPoint(ContinuationTrace& trace, int result) {
    std::ostream& table = *trace.table;
    if (result < 0)
        ErrorExit("the continuation corrector did not converge after ten cuts of the step at lambda " +
                  formatFixed(baseLambda + lambda, 4));
    // A trace on a branch that only the line charging holds up follows the
    // voltages up with lambda for ever, past every stop rule: it ends at the
    // first point beyond the physical range, which gets no row.
    for (const Bus* bus = network->busList; bus; bus = bus->next)
        if (bus->voltage > kHighestPhysicalVoltage)
            ErrorExit("the continuation left the physical range at lambda " + formatFixed(baseLambda + lambda, 5) +
                      ": the voltage of bus " + std::to_string(bus->number) + " rose to " +
                      formatFixed(bus->voltage, 3) + " per unit");
    trace.lastResult = result;
    if (UpdateTotalsAndCheckStops(trace.checkVoltage, trace.checkCurrent)) {
        WriteContinuationRow(0, table);
        return EndContinuationRun(trace);
    }
    WriteContinuationRow(0, table);
    NoteWrittenPoint(trace);
    if (HasOption('0') && stepSize > 0.0) TangentOutputHook(trace.lastTangentStep = trace.stepNumber, trace.t);
    return std::nullopt;
}

// Notes the point just written; ends the run with a reason once the trace has
// come back to points it wrote before too often (the state compared is every
// bus's angle and voltage, within the trace's tolerance).
void Solver::NoteWrittenPoint(ContinuationTrace& trace) {
    std::vector<double> state;
    for (const Bus* bus = network->busList; bus; bus = bus->next) {
        state.push_back(bus->angle);
        state.push_back(bus->voltage);
    }
    if (trace.written.Returns(lambda, state) && trace.written.Count() >= kMostReturningRows)
        ErrorExit("the continuation keeps returning to points it has written: " +
                  std::to_string(kMostReturningRows) + " rows equal earlier ones (the last at lambda " +
                  formatFixed(baseLambda + lambda, 5) + ")");
}

// ---- 25. Stall rule ----
// Counts the steps that made no progress along the curve; five in a row
// reverse the direction once, and five more end the run with a reason.
void Solver::ApplyStallRule(ContinuationTrace& trace) {
    const int N = trace.order;
    const double eps = trace.eps;
    const double lambdaAtStart = trace.lambdaAtStart;
    double* t = trace.t;
    // Progress is measured along the curve: the step the corrector was given
    // (the parameter's increment and the largest state change after every
    // cut) against the full step. Near a nose lambda itself hardly moves
    // while the state moves by the whole step.
    double moved = std::fmax(std::fabs(lambda - lambdaAtStart), std::fabs(lambdaIncrement));
    for (int i = 1; i <= N; ++i) moved = std::fmax(moved, std::fabs(t[i]));
    const double fullStep = parameterBus ? 1.0 : std::fabs(stepSize);
    trace.lastStepStalled = moved <= eps * fullStep;
    if (trace.lastStepStalled) {
        ++trace.stallCounter;
    } else {
        trace.stallCounter = 0;
        return;
    }
    if (trace.stallCounter >= 5 && trace.reversalCounter == 0) {
        if (trace.stallReversalUsed)
            ErrorExit("the continuation stalled: five steps made no progress along the curve, also after "
                      "reversing (lambda " + formatFixed(baseLambda + lambda, 5) + ")");
        trace.stallReversalUsed = 1;
        stepSize = -stepSize;
        trace.reverseTravel();
        trace.stallCounter = 0;
    }
}
