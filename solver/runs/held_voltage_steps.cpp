// The voltage-lambda run's way to a held voltage that one solve from the case's
// start does not reach (a bus on a stiff tie, whose neighbours must follow it
// before lambda can). The base case is solved first; lambda then grows in steps,
// as the loading does along the curve of the network, until the bus voltage has
// turned toward the held value, and from there lambda takes the place of the
// bus voltage and the held voltage moves to its value in steps. Each step is
// solved from a prediction along the two points solved before it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "text/number_text.h"
#include "newton/solved_state.h"
#include "solver.h"

namespace {

// Changes of the held voltage per step (per unit): the first, the largest, and
// the smallest below which a point that does not solve ends the search. The
// lambda steps start at kFirstLambdaStep and end below kSmallestLambdaStep
// (at the nose); they stop once the bus voltage has come back toward the held
// value by kFirstStep from the farthest it went the other way, or passed it.
constexpr double kFirstStep = 0.01;
constexpr double kLargestStep = 0.05;
constexpr double kSmallestStep = 1e-6;
constexpr double kFirstLambdaStep = 0.01;
constexpr double kSmallestLambdaStep = 1e-6;
// Steps (solved or not) of either kind after which the search gives up, and
// the iterations of one step (fewer when -M says so): a step solved from a
// close prediction that needs more is taken again at half the size.
constexpr int kStepLimit = 2000;
constexpr int kStepIterations = 25;

// A solved point of the path: lambda and the target's voltage, with the state
// (every bus voltage and angle among it) to go back to when a later step fails.
struct PathPoint {
    double lambda = 0.0, held = 0.0;
    std::shared_ptr<const SolvedState> state;
};

PathPoint pointOf(const Solver& solver) {
    PathPoint p;
    p.lambda = solver.lambda;
    p.held = solver.targetBus->voltage;
    p.state = std::make_shared<const SolvedState>(solver);
    return p;
}

// Keeps the last two points of a path.
void append(std::vector<PathPoint>& path, PathPoint point) {
    path.push_back(std::move(point));
    if (path.size() > 2) path.erase(path.begin());
}

// Extends the line through the last two points of `path` by r times their
// distance: the angles, the voltages that are unknowns of the solve and lambda.
void predictAlong(Solver& solver, const std::vector<PathPoint>& path, double r) {
    if (path.size() < 2 || !std::isfinite(r)) return;
    const SolvedState& older = *path[0].state;
    const SolvedState& newer = *path[1].state;
    std::size_t k = 0;
    for (Bus* b = solver.network->busList; b != nullptr; b = b->next, ++k) {
        b->angle = newer.Angle(k) + r * (newer.Angle(k) - older.Angle(k));
        if (b->voltageBus == b) b->voltage = newer.Voltage(k) + r * (newer.Voltage(k) - older.Voltage(k));
    }
    solver.lambda = path[1].lambda + r * (path[1].lambda - path[0].lambda);
}

}  // namespace

// SolveNewton(firstIteration, force, 1, constantLoad) with a failed solve (a
// stall, the iteration limit, a singular Jacobian, a slack no generator takes
// up) handed back in heldVoltageFailure; the HVDC code -firstIteration also
// counts as a failure.
int Solver::SolveHandingBack(int firstIteration, int force, int constantLoad) {
    struct EndSearch {
        int& flag;
        ~EndSearch() { flag = 0; }
    } end{heldVoltageSearch};
    heldVoltageSearch = 1;
    heldVoltageFailure.clear();
    const int result = SolveNewton(firstIteration, force, 1, constantLoad);
    if (result < 0 && heldVoltageFailure.empty()) heldVoltageFailure = "the HVDC equations have no valid operating point";
    return result;
}

// Makes targetBus the bus whose voltage lambda holds at `voltage`: type "BL"
// ("BLA" for an area slack), parameterBus its index, its voltage no unknown.
void Solver::HoldTargetVoltage(double voltage) {
    Bus& target = *targetBus;
    target.type = "BL";
    if (target.area != nullptr && target.area->slackBus == &target) target.type += "A";
    parameterBus = target.index;
    target.voltage = voltage;
    target.voltageBus = nullptr;
}

// The base case the steps start from, at constant load with the loads then
// refitted to it, from the present state on an empty matrix. A base case that
// does not solve ends the run: `heldVoltage` is out of reach.
void Solver::SolveHeldVoltageBaseCase(double heldVoltage) {
    if (SolveHandingBack(1, 0, 1) > 0) return;
    ErrorExit("the held voltage " + formatFixed(heldVoltage, 4) + " of bus " + std::to_string(targetBus->number) +
              " could not be reached: the base case to start from does not solve (" + heldVoltageFailure + ")");
}

// From the solved base case (targetBus free, lambda 0) to targetBus held at
// `heldVoltage` with lambda solved in its place, or the end of the run with the
// voltage and lambda the path reached. A step that does not solve is taken
// again from the last solved point at half the size.
void Solver::ReachHeldVoltage(double heldVoltage) {
    Bus& target = *targetBus;
    const double baseVoltage = target.voltage;
    const double toward = heldVoltage < baseVoltage ? -1.0 : 1.0;
    const PathPoint base = pointOf(*this);
    std::vector<PathPoint> path{base};
    int steps = 0;
    struct KeepIterationLimit {
        int& limit;
        const int kept;
        ~KeepIterationLimit() { limit = kept; }
    } keep{maxIterations, maxIterations};
    maxIterations = std::min(maxIterations, kStepIterations);

    // ---- 1. Lambda steps until the voltage has turned toward the held value ----
    double farthest = baseVoltage;  // the farthest the voltage went from the held value
    bool turned = false;
    int force = 0;
    for (double size = kFirstLambdaStep; size >= kSmallestLambdaStep && steps < kStepLimit; ++steps) {
        const PathPoint& last = path.back();
        if (path.size() >= 2) predictAlong(*this, path, size / (last.lambda - path[0].lambda));
        lambda = last.lambda + size;
        // A step that moves the voltage by more than a held-voltage step may have
        // left the curve's upper branch: taken again at half the size.
        if (SolveHandingBack(2, force, 0) <= 0 || std::fabs(target.voltage - last.held) > kLargestStep) {
            last.state->Restore(*this);
            lambda = last.lambda;
            size /= 2.0;
            force = 1;
            continue;
        }
        const double moved = std::fabs(target.voltage - last.held);
        append(path, pointOf(*this));
        force = 0;
        if ((target.voltage - heldVoltage) * toward >= 0.0 || (target.voltage - farthest) * toward >= kFirstStep) {
            turned = true;
            break;
        }
        if ((target.voltage - farthest) * toward < 0.0) farthest = target.voltage;
        if (moved < kFirstStep / 2.0) size *= 2.0;
        else if (moved > 2.0 * kFirstStep) size /= 2.0;
    }
    // At the nose without having turned: on from where the voltage came closest,
    // the base case unless the steps moved it toward the held value.
    if (!turned && (path.back().held - baseVoltage) * toward <= 0.0) {
        base.state->Restore(*this);
        lambda = 0.0;
        path = {base};
    }

    // ---- 2. Held-voltage steps with lambda in the voltage's place ----
    const double start = path.back().held;
    const double direction = heldVoltage < start ? -1.0 : 1.0;
    HoldTargetVoltage(start);
    force = 1;  // the held voltage's column has changed
    for (double size = kFirstStep; path.back().held != heldVoltage; ++steps) {
        const PathPoint& last = path.back();
        const double next = std::fabs(heldVoltage - last.held) <= size ? heldVoltage : last.held + direction * size;
        if (path.size() >= 2) predictAlong(*this, path, (next - last.held) / (last.held - path[0].held));
        target.voltage = next;
        if (steps < kStepLimit && SolveHandingBack(2, force, 0) > 0) {
            append(path, pointOf(*this));
            size = std::min(2.0 * size, kLargestStep);
            force = 0;
            continue;
        }
        last.state->Restore(*this);  // a point of the lambda steps has the bus free
        HoldTargetVoltage(last.held);
        lambda = last.lambda;
        size /= 2.0;
        force = 1;
        if (size < kSmallestStep || steps >= kStepLimit)
            ErrorExit("the held voltage " + formatFixed(heldVoltage, 4) + " of bus " + std::to_string(target.number) +
                      " could not be reached: along the solutions from the base case (" +
                      formatFixed(baseVoltage, 4) + " at lambda 0) the voltage goes no further than " +
                      formatFixed(last.held, 4) + " (lambda " + formatFixed(last.lambda, 6) + ")");
    }
}
