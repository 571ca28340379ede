// The voltage-lambda run's way to a held voltage that one solve from the case's
// start does not reach (a bus on a stiff tie, whose neighbours must follow it
// before lambda can): the base case is solved first, lambda takes the place of
// the bus voltage at its base-case value, and the held voltage is moved toward
// its value in steps, each solved from a prediction along the path behind it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "number_text.h"
#include "solved_state.h"
#include "solver.h"

namespace {

// Changes of the held voltage per step (per unit): the first, the largest, and
// the smallest below which a point that does not solve ends the search.
constexpr double kFirstStep = 0.01;
constexpr double kLargestStep = 0.05;
constexpr double kSmallestStep = 1e-6;
// Steps (solved or not) after which the search gives up.
constexpr int kStepLimit = 2000;

// A solved point of the path: every bus voltage and angle, lambda and the held voltage.
struct PathPoint {
    std::vector<double> voltages, angles;
    double lambda = 0.0, held = 0.0;
};

PathPoint pointOf(const Network& network, double lambda, double held) {
    PathPoint p;
    for (const Bus* b = network.busList; b != nullptr; b = b->next) {
        p.voltages.push_back(b->voltage);
        p.angles.push_back(b->angle);
    }
    p.lambda = lambda;
    p.held = held;
    return p;
}

// Extends the line through two solved points to the held voltage `held`: the
// angles, the voltages that are unknowns of the solve and lambda.
void predictAlong(Network& network, const PathPoint& older, const PathPoint& newer, double held, double& lambda) {
    const double r = (held - newer.held) / (newer.held - older.held);
    std::size_t k = 0;
    for (Bus* b = network.busList; b != nullptr; b = b->next, ++k) {
        b->angle = newer.angles[k] + r * (newer.angles[k] - older.angles[k]);
        if (b->voltageBus == b) b->voltage = newer.voltages[k] + r * (newer.voltages[k] - older.voltages[k]);
    }
    lambda = newer.lambda + r * (newer.lambda - older.lambda);
}

}  // namespace

// SolveNewton(firstIteration, force, 1, constantLoad) with a failed solve (a
// stall, the iteration limit, a singular Jacobian) handed back in
// heldVoltageFailure; the HVDC code -firstIteration also counts as a failure.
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

// From the solved base case, holds targetBus at its base-case voltage with
// lambda free and moves the held voltage to `heldVoltage` in steps. A step that
// does not solve is taken again from the last solved point at half the size;
// below kSmallestStep the run ends with the voltage and lambda reached.
void Solver::StepHeldVoltage(double heldVoltage) {
    Bus& target = *targetBus;
    const double baseVoltage = target.voltage;
    lambda = 0.0;
    HoldTargetVoltage(baseVoltage);
    const double direction = heldVoltage < baseVoltage ? -1.0 : 1.0;

    std::vector<PathPoint> solved{pointOf(*network, lambda, baseVoltage)};
    auto last = std::make_unique<SolvedState>(*this);
    double size = kFirstStep;
    int force = 1;  // the held voltage's column has changed from the base case's
    for (int steps = 0; solved.back().held != heldVoltage; ++steps) {
        // ---- The next held voltage, predicted along the path ----
        const double reached = solved.back().held;
        const double next = std::fabs(heldVoltage - reached) <= size ? heldVoltage : reached + direction * size;
        if (solved.size() >= 2) predictAlong(*network, solved[solved.size() - 2], solved.back(), next, lambda);
        target.voltage = next;

        // ---- Solved: go on with a larger step; else smaller from the last point ----
        if (steps < kStepLimit && SolveHandingBack(2, force, 0) > 0) {
            solved.push_back(pointOf(*network, lambda, next));
            if (solved.size() > 2) solved.erase(solved.begin());
            last = std::make_unique<SolvedState>(*this);
            size = std::min(2.0 * size, kLargestStep);
            force = 0;
            continue;
        }
        last->Restore(*this);
        lambda = solved.back().lambda;
        size /= 2.0;
        force = 1;
        if (size < kSmallestStep || steps >= kStepLimit)
            ErrorExit("the held voltage " + formatFixed(heldVoltage, 4) + " of bus " + std::to_string(target.number) +
                      " could not be reached: moved in steps from the base case's " + formatFixed(baseVoltage, 4) +
                      ", the solution goes no further than " + formatFixed(reached, 4) + " at lambda " +
                      formatFixed(lambda, 6));
    }
}
