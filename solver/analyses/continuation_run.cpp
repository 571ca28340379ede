// The continuation power flow: a predictor-corrector loop that traces the
// solution curve from the solved base case along the increase directions,
// through the nose and down the lower branch, one table row per point.
#include <algorithm>
#include <cmath>
#include <memory>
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

// What one run carries from step to step and from point to point.
struct ContinuationTrace {
    explicit ContinuationTrace(Solver& solver) : solver(solver) {}

    Solver& solver;
    // Fixed by the set-up.
    int order = 0;                // the power-flow order N
    double eps = 0.0;             // -o
    // The continuation table while the run lasts.
    std::unique_ptr<Solver::OutputFile> tableOutput;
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

    // The steps of RunContinuation, in the order it runs them; a step that can
    // end the run returns the run's result then, else nothing.
    void openContinuationRun();
    std::optional<int> solveContinuationStart();
    void prepareContinuationTrace();
    std::optional<int> computeContinuationTangent();
    std::optional<int> writeTangentColumns();
    void scaleContinuationPredictor();
    void noteDirectionOfTravel();
    void keepDirectionOfTravel();
    void noteWrittenPoint();
    std::optional<int> stopDecidedByPreviousStep();
    void keepFreezingBooks();
    double predictAndReviewFreezing();
    bool switchParameterBeforeCorrecting();
    int cutStepAtNearestLimit(double ratio);
    int correctContinuationPoint(int refresh);
    int reverseAfterLimitSwitch(int result);
    void passNoseAndApplyStopRules();
    std::optional<int> writeContinuationPoint(int result);
    void applyStallRule();
    // Their shared ends: the table finished and released; freezing over for the
    // rest of the run; the end of a run that reached its table (the last result).
    void closeContinuationTable();
    void endFreezing();
    int endContinuationRun();
};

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
    ContinuationTrace trace(*this);
    trace.openContinuationRun();
    if (const std::optional<int> end = trace.solveContinuationStart()) return *end;
    trace.prepareContinuationTrace();
    for (;;) {
        if (const std::optional<int> end = trace.computeContinuationTangent()) return *end;
        if (const std::optional<int> end = trace.writeTangentColumns()) return *end;
        trace.scaleContinuationPredictor();
        if (const std::optional<int> end = trace.stopDecidedByPreviousStep()) return *end;
        trace.keepFreezingBooks();
        const double ratio = trace.predictAndReviewFreezing();
        if (trace.switchParameterBeforeCorrecting()) continue;
        const int refresh = trace.cutStepAtNearestLimit(ratio);
        trace.lastStepSwitched = refresh != 0;
        int result = trace.correctContinuationPoint(refresh);
        result = trace.reverseAfterLimitSwitch(result);
        trace.passNoseAndApplyStopRules();
        if (const std::optional<int> end = trace.writeContinuationPoint(result)) return *end;
        trace.applyStallRule();
    }
}

// Finishes the continuation table (creating a held one) and lets it go.
void ContinuationTrace::closeContinuationTable() {
    tableOutput->finish();
    tableOutput.reset();
}

// Every variable free again, for the rest of the run.
void ContinuationTrace::endFreezing() {
    solver.freezingActive = 0;
    solver.freezingAllowed = 0;
    std::fill(solver.frozen.begin(), solver.frozen.end(), 0);
    solver.orientation = 0;
}

// The end of a run that reached its table: the -m and -0 hooks around closing
// the table and the -O output hook. Returns the last corrector result.
int ContinuationTrace::endContinuationRun() {
    if (solver.HasOption('m')) solver.TableEndHook(0);
    closeContinuationTable();
    if (solver.HasOption('O')) solver.OutputHook();
    if (solver.HasOption('0')) solver.TableEndHook(lastTangentStep);
    return lastResult;
}

// ---- Set-up ----
// Reads -k, -o and -U into the run's options, holds the table that -H or -c
// names until its first row, and fixes the trace's order, tolerance and table.
void ContinuationTrace::openContinuationRun() {
    solver.targetBus = nullptr;
    solver.lambdaStart = solver.lambdaIncrement = 0.0;
    solver.stepSize = 1.0;
    solver.DoubleOption('k', &solver.stepSize, 1e-4, 1e4);
    solver.degreesPerRadian = 180.0 / Solver::kPi;
    solver.continuationTolerance = 1e-6;
    solver.DoubleOption('o', &solver.continuationTolerance, 1e-10, 0.1);
    eps = solver.continuationTolerance;
    written = ReturningPoints(eps);
    const char* tableName = solver.HasOption('H') ? solver.OptionText('H') : solver.OptionText('c');
    // Created with its first row: a run that ends before leaves an earlier table in place.
    tableOutput =
        std::make_unique<Solver::OutputFile>(solver.HoldOutputFile(tableName ? tableName : "", "continuation table"));
    const int N = solver.PowerFlowOrder();
    order = N;
    solver.reviewedUnfrozenCount = N;
    solver.stepsSinceReview = 0;
    solver.reviewInterval = solver.IntOption('U', 10, 2, 100);
}

// ---- Base case and the start point ----
// Solves the base case, reads -L, -2, -7 and -8, and with a start lambda solves
// there and folds it into the loads (lambda 0 again). Returns the run's result
// (table closed) when either solve fails, else nothing; sets lastResult.
std::optional<int> ContinuationTrace::solveContinuationStart() {
    const int base = solver.SolveNewton(1, 0, 1, 1);
    if (base < 0) {
        closeContinuationTable();
        return base;
    }
    lastResult = base;
    solver.lambda = 0.0;
    solver.orientation = 0;
    solver.DoubleOption('L', &solver.lambda, -1e6, 1e6);
    solver.baseLambda = solver.lambda;
    reversalLimit = solver.IntOption('2', 5, 2, 100);
    checkVoltage = solver.HasOption('7');
    checkCurrent = solver.HasOption('8');
    if (solver.lambda != 0.0) {
        const bool loadModel = Solver::IsEmptyText(solver.OptionText('D')) == 0 || solver.caseHasLoadModel != 0;
        const int start = solver.SolveNewton(base, loadModel ? 1 : 0, 1, 0);
        if (start < 1) {
            closeContinuationTable();
            return start;
        }
        lastResult = start;
        solver.FoldLambdaIntoLoads();
        solver.lambda = 0.0;
    }
    return std::nullopt;
}

// ---- Run options, freezing and run state ----
// After the start point: puts the HVDC links back into their standard control,
// reads -O, -z and -u (freezing set up or off), and starts the run state.
void ContinuationTrace::prepareContinuationTrace() {
    const int N = order;
    // A link put back into its standard control makes the first tangent order anew.
    forcedOrdering = solver.ResetDcControlModes();
    solver.tableFieldWidth = solver.IntOption('O', 6, 6, 10);
    maxSteps = solver.IntOption('z', -1, 1, 9999);
    stopLambda = solver.lambda;
    if (solver.HasOption('u')) {
        solver.freezingAllowed = 1;
        solver.freezeThreshold = 0.001;
        solver.frozen.assign(static_cast<std::size_t>(N) + 2, 0);
        solver.DoubleOption('u', &solver.freezeThreshold, 0.0, 0.2);
        if (solver.stepSize < 1.0) solver.freezeThreshold *= solver.stepSize;
    } else {
        solver.freezeThreshold = 0.0;
        solver.freezingAllowed = 0;
        solver.frozen.clear();
    }
    solver.softFailure = solver.limitsRechecked = 1;

    referenceSum = solver.mismatchTolerance;
    t = solver.tangent.data();
}

// ---- 1-2. Tangent at the present point ----
// Computes the tangent at the corrected point into t and notes lambda
// and the tangent's largest entry there. Returns minus the last corrector
// result (table closed) when the HVDC equations have no operating point.
std::optional<int> ContinuationTrace::computeContinuationTangent() {
    const int N = order;
    lambdaAtStart = solver.lambda;
    solver.lambdaIncrement = 0.0;
    if (solver.ComputeTangent(solver.jacobian.get(), t, forcedOrdering) < 0) {
        closeContinuationTable();
        return -lastResult;
    }
    // The sign of the determinant itself, the permutations of the pivot order
    // included: the corrector and the tangent order the matrix anew at limit
    // switches and the like, and the pivots' product alone then changes its
    // sign where the curve does not turn.
    determinant = solver.DeterminantSignWithPermutations(solver.stepToRow.get(), solver.stepToColumn.get());
    if (solver.orientation == 0) {
        solver.orientation = determinant;
        if (followTravel) keepDirectionOfTravel();
        followTravel = true;
    }
    double m = 0.0;
    solver.tangentSum = 0.0;
    for (int i = 1; i <= N; ++i) {
        const double a = std::fabs(t[i]);
        if (a > m) m = a;
        solver.tangentSum += a;
    }
    largestEntry = m;
    return std::nullopt;
}

// ---- 3-8. First row, sensitivity columns, line end ----
// Writes the heading and the base point's row before the first tangent, then
// the tangent's sensitivity columns (-f) and the line's end. Returns the run's
// end when the tangent is zero.
std::optional<int> ContinuationTrace::writeTangentColumns() {
    std::ostream& table = tableOutput->stream();
    if (firstRow && solver.HasOption('u') && solver.freezeThreshold > 0.0) solver.freezingActive = 1;
    if (solver.HasOption('f')) solver.ComputeVoltageSensitivity(t, firstRow);
    if (firstRow) {
        solver.WriteContinuationHeading(table);
        solver.UpdateTotalsAndCheckStops(checkVoltage, checkCurrent);
        solver.WriteContinuationRow(1, table);
        noteWrittenPoint();
        tableOutput->create();
        if (solver.HasOption('0')) solver.TangentOutputHook(lastTangentStep = stepNumber, t);
        firstRow = 0;
    }
    ++stepNumber;
    if (solver.HasOption('f')) {
        if (solver.stepSize < 0.0) {
            solver.maxVoltageTangent = solver.voltageTangentSum = 0.0;
            solver.tangentSum = solver.sensitivityBusTangent = 0.0;
            solver.sensitivityRank = solver.maxVoltageTangentBus = 0;
        }
        Solver::WriteNumberField(table, 0, 6, 4, solver.maxVoltageTangent);
        table << '\t' << rightInt(solver.maxVoltageTangentBus) << '\t';
        Solver::WriteNumberField(table, 0, 6, 4, solver.voltageTangentSum);
        table << '\t';
        Solver::WriteNumberField(table, 0, 6, 4, solver.tangentSum);
        table << '\t';
        if (solver.sensitivityBusTangent != 0.0)
            Solver::WriteNumberField(table, 0, 6, 4, 1.0 / solver.sensitivityBusTangent);
        else table << rightInt(0);
        table << '\t' << rightInt(solver.sensitivityRank);
    }
    table << '\n';
    if (largestEntry == 0.0) return endContinuationRun();
    return std::nullopt;
}

// ---- 10. Direction and scale of the predictor ----
// Sets the direction of travel (stepSize's sign, or the voltage's under a
// voltage parameter) and lambdaIncrement, and scales the tangent by it.
void ContinuationTrace::scaleContinuationPredictor() {
    const double m = largestEntry;
    if (solver.parameterBus) {
        // The voltage moves the way the trace was travelling when it became
        // the parameter: down on the upper branch, up where the lower branch
        // turns back towards higher voltages.
        solver.stepSize = -std::fabs(solver.stepSize);
        solver.orientation = 0;
        solver.lambdaIncrement = voltageDirection / m;
    } else {
        if (determinant * solver.orientation < 0) {
            solver.stepSize = -solver.stepSize;
            solver.orientation = determinant;
        }
        solver.lambdaIncrement = solver.stepSize / m;
    }
    scaleTangent(solver.lambdaIncrement);
    noteDirectionOfTravel();
}

// Keeps the scaled predictor's bus state as the direction of travel.
void ContinuationTrace::noteDirectionOfTravel() {
    travel.assign(static_cast<std::size_t>(order) + 1, 0.0);
    for (const int slot : solver.BusStateSlots()) travel[slot] = t[slot];
}

// Where the orientation is decided anew while lambda is the parameter (a
// limit switched, the matrix was ordered anew), the sign of the step follows
// the direction of travel rather than lambda's last direction: past a limit
// that turns the loading, the switched equations' tangent points back up the
// curve for a rising lambda. The bus angles and voltages keep moving the same
// way along the curve on both branches, lambda does not.
void ContinuationTrace::keepDirectionOfTravel() {
    if (solver.parameterBus != 0 || travel.empty()) return;
    double along = 0.0;
    for (const int slot : solver.BusStateSlots()) along += t[slot] * travel[slot];
    if (along != 0.0) solver.stepSize = std::copysign(std::fabs(solver.stepSize), along);
}

// ---- 11. Stop decided by the previous step ----
// When the previous point met a stop rule: the -Z vector of the scaled
// tangent and the run's end. Otherwise nothing.
std::optional<int> ContinuationTrace::stopDecidedByPreviousStep() {
    if (stopFlag) {
        if (!Solver::IsEmptyText(solver.OptionText('Z'))) solver.VectorOutputHook('Z', t, 1.0);
        return endContinuationRun();
    }
    return std::nullopt;
}

// ---- 12. Freezing bookkeeping ----
// While freezing is on: counts the step towards the next review, suspends
// freezing past the critical voltages' reference and allows it again later.
void ContinuationTrace::keepFreezingBooks() {
    if (solver.freezingActive) {
        ++solver.stepsSinceReview;
        if (solver.predictedCriticalSum > referenceSum && solver.stepSize < 0.0) solver.freezingAllowed = 0;
        if (solver.freezingAllowed == 0) {
            if (solver.predictedCriticalSum <= referenceSum && solver.stepSize < 0.0) ++freezeSuspension;
            if (freezeSuspension >= 5) solver.freezingAllowed = 1;
        }
    }
}

// ---- 13-14. Predictor and freezing review ----
// Saves the point and applies the scaled tangent; a review that finds fewer
// variables free asks for a new orientation. Returns the predictor's overshoot
// ratio of the nearest limit.
double ContinuationTrace::predictAndReviewFreezing() {
    const double ratio = solver.ApplyPredictorStep(1, 1, 1);
    if (reversalCounter == 0) referenceSum = solver.referenceCriticalSum;
    if (solver.freezingActive && solver.freezingAllowed && solver.stepsSinceReview >= solver.reviewInterval) {
        solver.stepsSinceReview = 0;
        if (solver.unfrozenCount < solver.reviewedUnfrozenCount) {
            solver.reviewedUnfrozenCount = solver.unfrozenCount;
            solver.orientation = 0;
        }
    }
    return ratio;
}

// ---- 15. Parameter switch ----
// After the predictor (-H): switches the parameter to the candidate's voltage
// or back to lambda, keeping the direction of travel. Returns true when it
// switched (a new tangent follows); ends the run on a switch that repeats.
bool ContinuationTrace::switchParameterBeforeCorrecting() {
    // The predicted change of the candidate's voltage slot: its voltage, or
    // lambda when the candidate is the parameter bus (the switch clears t).
    const double predictedChange = solver.targetBus ? t[solver.busIndex[solver.targetBus->index] + 1] : 0.0;
    if (forcedOrdering) {
        forcedOrdering = 0;
    } else if (solver.HasOption('H') && solver.SwitchContinuationParameter()) {
        forcedOrdering = 1;
        // The new parameter keeps the direction of travel: the predicted
        // change of the candidate's voltage, or of lambda when the parameter
        // bus gives the parameter back.
        if (solver.parameterBus != 0) voltageDirection = predictedChange > 0.0 ? 1.0 : -1.0;
        else if (predictedChange != 0.0) solver.stepSize = std::copysign(std::fabs(solver.stepSize), predictedChange);
        // A trace that keeps coming back to the same switch point would run
        // for ever: it ends with a reason instead.
        if (solver.parameterBus != 0) {
            const bool same =
                solver.parameterBus == lastSwitchBus && std::fabs(solver.lambda - lastSwitchLambda) <= eps;
            repeatedSwitches = same ? repeatedSwitches + 1 : 0;
            lastSwitchBus = solver.parameterBus;
            lastSwitchLambda = solver.lambda;
            if (repeatedSwitches >= 3)
                solver.ErrorExit(
                    "the continuation keeps returning to lambda " + formatFixed(solver.baseLambda + solver.lambda, 5) +
                    " where it switches to the voltage of bus " + std::to_string(solver.targetBus->number));
            // A trace that wanders between the two branches without ever
            // reaching a stop rule would also run for ever.
            if (++voltageSwitches > kMostVoltageSwitches)
                solver.ErrorExit("the continuation switched to a voltage parameter " +
                                 std::to_string(kMostVoltageSwitches) +
                                 " times without reaching a stop rule (last at lambda " +
                                 formatFixed(solver.baseLambda + solver.lambda, 5) + ")");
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
int ContinuationTrace::cutStepAtNearestLimit(double ratio) {
    int refresh = 0;
    forcedOrdering = 0;
    unswitched.reset();
    if (ratio > 0.0) {
        // The cut lands a little past the limit, so that the check there
        // sees it reached. Where the loading turns at that limit no point
        // past it solves in either state of the limit: the clamps hold the
        // corrector at a mismatch in proportion to the overshoot, which must
        // stay below the mismatch tolerance.
        const double overshoot = 0.1 * std::fmin(eps, solver.mismatchTolerance);
        const double f = std::fabs(overshoot + (1.0 - ratio));
        solver.lambdaIncrement *= f;
        scaleTangent(f);
        solver.ApplyPredictorStep(0, 1, 1);
        const bool skipChecks = solver.HasOption('G') && limitSwitch && reversalCounter != 0;
        // Landed: the cut step is almost nothing in lambda or against the
        // full step. A long step from a variable already on its limit keeps
        // 0.1 eps of itself, which can stay above eps in lambda step after
        // step: the limit must switch there all the same. So must it where
        // the last landing made no progress: the corrector can hold the
        // variable short of its limit by the same gap step after step.
        const bool stuck = lastStepStalled && !lastStepSwitched;
        if (!skipChecks && (std::fabs(solver.lambdaIncrement) <= eps || f <= eps || stuck)) {
            int deviceChanged = 0;
            // Landed in lambda alone, with much of the step left along the
            // curve (near a nose): the curve may not reach the limit there.
            if (f > eps && !stuck)
                unswitched.emplace(
                    Unswitched{SolvedState(solver), solver.savedState, solver.orientation, limitSwitch, followTravel});
            if (solver.SwitchLimitsAtPoint(&deviceChanged)) {
                refresh = 1;
                // A tap regulator at its limit hands its voltage over and the
                // loading goes on: the voltages near it may rise with lambda
                // then, which the direction of travel would read as a turn.
                followTravel = !solver.onlyTransformerControlsSwitched;
                forcedOrdering = deviceChanged ? 1 : 0;
                solver.orientation = 0;
                if (reversalAllowed) limitSwitch = 1;
            } else if (solver.firingAngleAtMaximum) {
                // The trace presses a firing angle against its maximum and no
                // control mode takes over there: the link cannot carry more.
                solver.ErrorExit("the continuation cannot go on at lambda " +
                                 formatFixed(solver.baseLambda + solver.lambda, 5) + ": " +
                                 solver.FiringAngleAtMaximumText(*solver.firingAngleAtMaximum));
            }
            if (!refresh) unswitched.reset();
        }
    }
    return refresh;
}

// ---- 17. Corrector, halving the predictor on failure ----
// Corrects the predicted point, up to ten times with the predictor halved after
// each failure (the last outside soft mode). Returns the corrector's result:
// at least 1 for a point on the curve, negative for none.
int ContinuationTrace::correctContinuationPoint(int refresh) {
    int result = lastResult;
    // The last attempt's plain solve (limits switched inside the iteration,
    // a failure ends the run) serves that point only: every point starts
    // in soft mode, with its cuts of the step.
    solver.softFailure = solver.limitsRechecked = 1;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        if (attempt == 10) {
            solver.softFailure = solver.limitsRechecked = 0;
            // A call from iteration 1 outside soft mode orders the matrix as
            // new: it must not find the elements of the earlier steps.
            if (lastResult == 1)
                solver.ClearMatrix(solver.jacobian.get(), solver.rowToStep.get(), solver.columnToStep.get(),
                                   solver.stepToRow.get(), solver.stepToColumn.get());
        }
        solver.correctorLastAttempt = attempt == 10 ? 1 : 0;
        solver.correctorFailure.clear();
        result = solver.SolveNewton(lastResult, forcedOrdering, refresh, 0);
        solver.correctorLastAttempt = 0;
        if (result < 1 && !solver.correctorFailure.empty())
            solver.ErrorExit("the continuation corrector did not converge after ten cuts of the step from row " +
                             std::to_string(stepNumber - 1) + " (lambda " +
                             formatFixed(solver.baseLambda + lambdaAtStart, 5) + "): " + solver.correctorFailure);
        if (solver.limitsRechecked == 0) forcedOrdering = refresh = 1;
        // Frozen variables keep their values and their equations are left
        // out, so the corrected point solves a reduced system only: it is
        // solved again with every equation before its row is written.
        // Near the nose the two systems part: where the full one has no
        // solution on the step's plane, freezing ends for the rest of the run.
        // So do they where solving again moves lambda by more than half the
        // step did: the full system's point on the plane is then no longer
        // the frozen one's neighbour, and may lie on another branch.
        if (result >= 1 && solver.freezingActive &&
            std::find(solver.frozen.begin(), solver.frozen.end(), 1) != solver.frozen.end()) {
            const double reducedLambda = solver.lambda;
            solver.freezingActive = 0;
            result = solver.SolveNewton(result, 0, 1, 0);
            solver.freezingActive = 1;
            if (result >= 1 &&
                std::fabs(solver.lambda - reducedLambda) > 0.5 * std::fabs(reducedLambda - lambdaAtStart) + eps)
                result = -result;
            if (result < 1) {
                endFreezing();
                forcedOrdering = refresh = 1;
            }
        }
        // A point outside a converter's angle limits is no solution of the link.
        if (result >= 1 && solver.DcAngleOutsideLimits()) result = -result;
        if (result >= 1 && solver.lambda > -0.0001) break;
        if (attempt == 10) break;
        // Near a nose a landing can be short in lambda and still far from
        // the limit along the curve: the limits switched at its predicted
        // point, where the curve has not reached them yet, leave a point
        // that does not solve. The switch is taken back and the cut steps
        // go on with the limits as they were; a later landing nearer the
        // limit switches it. (A landing short along the curve keeps its
        // switch through the cuts: at a limit where the loading turns, the
        // switched state is the one that goes on.)
        if (unswitched) {
            unswitched->state.Restore(solver);
            solver.savedState = unswitched->savedPoint;
            solver.orientation = unswitched->orientation;
            limitSwitch = unswitched->limitSwitch;
            followTravel = unswitched->followTravel;
            lastStepSwitched = false;
            unswitched.reset();
            if (!forcedOrdering) refresh = 0;
        }
        solver.lambdaIncrement *= 0.5;
        scaleTangent(0.5);
        solver.ApplyPredictorStep(0, 1, 1);
    }
    return result;
}

// ---- 18-19. Reversal after a limit switch (-G) ----
// Counts the steps past the critical voltages' reference after a limit switch;
// under -G enough of them, or a failed corrector, reverse the direction once.
// Returns the corrector result, made positive by a reversal.
int ContinuationTrace::reverseAfterLimitSwitch(int result) {
    if (limitSwitch && solver.predictedCriticalSum > referenceSum && solver.stepSize < 0.0) ++reversalCounter;
    else reversalCounter = 0;
    if (solver.HasOption('G') && limitSwitch &&
        (reversalCounter >= reversalLimit || (stallCounter > 0 && result < 0))) {
        solver.stepSize = -solver.stepSize;
        reverseTravel();
        limitSwitch = 0;
        reversalAllowed = 0;
        if (result < 0) result = -result;
    }
    return result;
}

// ---- 20-21. Nose and stop rules of lambda and the step count ----
// At the first fall of lambda: lambda's stop value (-S), the -E vector and the
// end of freezing. Sets stopFlag when the step count (-z) or lambda's
// stop rule ends the run at the next tangent.
void ContinuationTrace::passNoseAndApplyStopRules() {
    if (beforeNose && solver.lambda < lambdaAtStart) {
        beforeNose = 0;
        double fraction = 0.0;
        solver.DoubleOption('S', &fraction, 0.0, 1.0);
        stopLambda = fraction * lambdaAtStart;
        if (!Solver::IsEmptyText(solver.OptionText('E'))) solver.VectorOutputHook('E', t, 1.0);
        // Past the nose the reduced system of the frozen variables has a
        // fold of its own elsewhere; its tangents would lead the trace back
        // up. The lower branch is traced with every variable free, lambda
        // falling.
        if (solver.freezingActive) {
            endFreezing();
            forcedOrdering = 1;
            if (solver.parameterBus == 0) {
                solver.stepSize = -std::fabs(solver.stepSize);
                travel.clear();
            }
        }
    }
    // Lambda's stop rule ends the lower branch: before the nose a step cut
    // to almost nothing at a limit leaves lambda at its start, which is no end.
    if ((maxSteps > 0 && stepNumber >= maxSteps) ||
        (!beforeNose && solver.lambda - stopLambda <= 1e-10))
        stopFlag = 1;
}

// ---- 22-24. The point's row ----
// Ends the run with a reason when the corrector failed or its point has a bus
// voltage beyond any physical range; else writes the point's row (and its -0
// tangent). Returns the run's end when a voltage or current stop rule (-7, -8)
// is met at the point.
std::optional<int> ContinuationTrace::writeContinuationPoint(int result) {
    std::ostream& table = tableOutput->stream();
    if (result < 0)
        solver.ErrorExit("the continuation corrector did not converge after ten cuts of the step at lambda " +
                         formatFixed(solver.baseLambda + solver.lambda, 4));
    // A trace on a branch that only the line charging holds up follows the
    // voltages up with lambda for ever, past every stop rule: it ends at the
    // first point beyond the physical range, which gets no row.
    for (const Bus* bus = solver.network->busList; bus; bus = bus->next)
        if (bus->voltage > kHighestPhysicalVoltage)
            solver.ErrorExit("the continuation left the physical range at lambda " +
                             formatFixed(solver.baseLambda + solver.lambda, 5) + ": the voltage of bus " +
                             std::to_string(bus->number) + " rose to " + formatFixed(bus->voltage, 3) + " per unit");
    lastResult = result;
    if (solver.UpdateTotalsAndCheckStops(checkVoltage, checkCurrent)) {
        solver.WriteContinuationRow(0, table);
        return endContinuationRun();
    }
    solver.WriteContinuationRow(0, table);
    noteWrittenPoint();
    if (solver.HasOption('0') && solver.stepSize > 0.0) solver.TangentOutputHook(lastTangentStep = stepNumber, t);
    return std::nullopt;
}

// Notes the point just written; ends the run with a reason once the trace has
// come back to points it wrote before too often (the state compared is every
// bus's angle and voltage, within the trace's tolerance).
void ContinuationTrace::noteWrittenPoint() {
    std::vector<double> state;
    for (const Bus* bus = solver.network->busList; bus; bus = bus->next) {
        state.push_back(bus->angle);
        state.push_back(bus->voltage);
    }
    if (written.Returns(solver.lambda, state) && written.Count() >= kMostReturningRows)
        solver.ErrorExit(
            "the continuation keeps returning to points it has written: " + std::to_string(kMostReturningRows) +
            " rows equal earlier ones (the last at lambda " + formatFixed(solver.baseLambda + solver.lambda, 5) + ")");
}

// ---- 25. Stall rule ----
// Counts the steps that made no progress along the curve; five in a row
// reverse the direction once, and five more end the run with a reason.
void ContinuationTrace::applyStallRule() {
    const int N = order;
    // Progress is measured along the curve: the step the corrector was given
    // (the parameter's increment and the largest state change after every
    // cut) against the full step. Near a nose lambda itself hardly moves
    // while the state moves by the whole step.
    double moved = std::fmax(std::fabs(solver.lambda - lambdaAtStart), std::fabs(solver.lambdaIncrement));
    for (int i = 1; i <= N; ++i) moved = std::fmax(moved, std::fabs(t[i]));
    const double fullStep = solver.parameterBus ? 1.0 : std::fabs(solver.stepSize);
    lastStepStalled = moved <= eps * fullStep;
    if (lastStepStalled) {
        ++stallCounter;
    } else {
        stallCounter = 0;
        return;
    }
    if (stallCounter >= 5 && reversalCounter == 0) {
        if (stallReversalUsed)
            solver.ErrorExit("the continuation stalled: five steps made no progress along the curve, also after "
                             "reversing (lambda " + formatFixed(solver.baseLambda + solver.lambda, 5) + ")");
        stallReversalUsed = 1;
        solver.stepSize = -solver.stepSize;
        reverseTravel();
        stallCounter = 0;
    }
}
