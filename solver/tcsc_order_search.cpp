// TCSC power, current and angle orders that the base case does not meet from
// its start. Such an order can be within reach and still be missed: in series
// with a line the device's flow rises to a peak a degree above its lowest angle
// and falls through zero past the resonance of the pair, so a start below the
// peak ends at the lowest angle, and the flows on the far side lie in a window
// a few hundredths of a degree wide. A device that ends on a firing-angle limit,
// or that stalls the solve, is therefore looked for along its range: it holds
// the susceptance of one firing angle after another (a reactance order, which
// solves where the order does not), the angles whose flows bracket the order
// are narrowed, and the order is solved again from there. When no angle
// inside the range brackets the order, a device on a limit keeps its solution
// there unchanged, and one that stalled ends the run with the range it found.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "number_text.h"
#include "solved_state.h"
#include "solver.h"

namespace {

// Angles sampled over the firing-angle range (one degree on the usual range).
constexpr int kAngleSteps = 32;
// Halvings of a bracket and the distance from the order at which the order is
// solved again.
constexpr int kBisections = 40;
constexpr double kBracketTolerance = 1e-3;

// The solved value that an order of `mode` fixes, in the units of the order
// (a current order fixes the size of the current only).
double orderedValue(const Tcsc& t, const std::string& mode) {
    if (mode == "P") return t.activePower;
    if (mode == "I") return std::fabs(t.current);
    return t.delta;
}

double orderTarget(const Tcsc& t, const std::string& mode) { return mode == "I" ? std::fabs(t.order) : t.order; }

}  // namespace

// What a search needs of the start of the base case: nothing when no TCSC
// has a power, current or angle order.
Solver::TcscOrderStart Solver::SaveTcscOrderStart() const {
    TcscOrderStart start;
    bool ordered = false;
    for (const Tcsc* t = network->tcscList; t != nullptr; t = t->next) {
        start.modes.push_back(t->mode);
        if (t->mode != "X") ordered = true;
    }
    if (!ordered) return start;
    for (const Bus* b = network->busList; b != nullptr; b = b->next)
        start.loadModel.insert(start.loadModel.end(),
                               {b->loadImpedanceP, b->loadPowerP, b->loadImpedanceQ, b->loadPowerQ});
    start.state = std::make_shared<const SolvedState>(*network, voltageControlCount);
    return start;
}

// One solve of the base case from the present state, with the load model as
// it was before the first solve (each solve refits it); a failure that the
// solve can report leaves 0 and the state where the solve stopped.
bool Solver::SolveFromPresentState(const TcscOrderStart& start) {
    std::size_t k = 0;
    for (Bus* b = network->busList; b != nullptr; b = b->next, k += 4) {
        b->loadImpedanceP = start.loadModel[k];
        b->loadPowerP = start.loadModel[k + 1];
        b->loadImpedanceQ = start.loadModel[k + 2];
        b->loadPowerQ = start.loadModel[k + 3];
    }
    softFailure = 1;
    limitsRechecked = 0;
    const int result = SolveNewton(1, 1, 1, 1);
    softFailure = 0;
    limitsRechecked = 0;
    return result > 0;
}

// Every TCSC whose order the base case left unmet (held at a firing-angle
// limit) is searched for along its firing-angle range, one device after
// another. When the solve failed, every TCSC with an order first holds the
// susceptance of its starting angle from the start of the solve; a network
// that does not solve so ends the run with the reason of the failed solve.
void Solver::ReachTcscOrders(const TcscOrderStart& start) {
    const bool failed = !tcscSolveFailure.empty();
    // The starting angle first, then angles from the top of the range down
    // (where the device is nearest its capacitor alone), each from the start.
    for (int k = -1; failed; ++k) {
        if (k > kAngleSteps) ErrorExit(tcscSolveFailure);
        start.state->Restore(*network, &voltageControlCount);
        for (Tcsc* t = network->tcscList; t != nullptr; t = t->next) {
            if (t->mode == "X") continue;
            t->mode = "X";
            if (k >= 0) t->alpha = t->alphaMax - k * (t->alphaMax - t->alphaMin) / kAngleSteps;
            t->susceptanceOrder = TcscSusceptance(t->alpha, t->capacitorReactance, t->reactorReactance).b;
            t->susceptance = t->susceptanceOrder;
        }
        if (SolveFromPresentState(start)) break;
    }
    std::size_t n = 0;
    for (Tcsc* t = network->tcscList; t != nullptr; t = t->next, ++n) {
        const std::string& orderMode = start.modes[n];
        if (orderMode == "X" || t->mode != "X") continue;
        ReachTcscOrder(t, orderMode, failed, start);
    }
}

void Solver::ReachTcscOrder(Tcsc* tcsc, const std::string& orderMode, bool failed, const TcscOrderStart& start) {
    const SolvedState held(*network, voltageControlCount);
    const double heldAlpha = tcsc->alpha;
    const double target = orderTarget(*tcsc, orderMode);
    const double Xc = tcsc->capacitorReactance, XL = tcsc->reactorReactance;
    const double width = (tcsc->alphaMax - tcsc->alphaMin) / kAngleSteps;
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;

    // The device holds the susceptance of angle a; 1 when the network solves.
    auto holdAngle = [&](double a) {
        tcsc->mode = "X";
        tcsc->alpha = a;
        tcsc->susceptanceOrder = TcscSusceptance(a, Xc, XL).b;
        tcsc->susceptance = tcsc->susceptanceOrder;
        if (!SolveFromPresentState(start) || tcsc->mode != "X") return false;
        const double value = orderedValue(*tcsc, orderMode);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        return true;
    };

    // ---- march from the held angle towards each end of the range ----
    std::optional<SolvedState> nearest;
    double nearestGap = std::fabs(orderedValue(*tcsc, orderMode) - target);
    bool bracketed = false;
    for (const int direction : {1, -1}) {
        held.Restore(*network, &voltageControlCount);
        double lastAlpha = heldAlpha, lastValue = orderedValue(*tcsc, orderMode);
        lowest = std::min(lowest, lastValue);
        highest = std::max(highest, lastValue);
        std::optional<SolvedState> last;  // the state at lastAlpha; none for the held one
        for (int k = 0; k <= kAngleSteps && !bracketed; ++k) {
            const double a = tcsc->alphaMin + (direction > 0 ? k : kAngleSteps - k) * width;
            if (direction * (a - heldAlpha) <= 1e-12) continue;
            if (!holdAngle(a)) {
                if (last) last->Restore(*network, &voltageControlCount);
                else held.Restore(*network, &voltageControlCount);
                continue;
            }
            const double value = orderedValue(*tcsc, orderMode);
            if (std::fabs(value - target) < nearestGap) {
                nearestGap = std::fabs(value - target);
                nearest.emplace(*network, voltageControlCount);
            }
            if ((value - target) * (lastValue - target) <= 0.0) {
                // ---- narrow the bracket [lastAlpha, a] ----
                double lo = lastAlpha, loValue = lastValue, hi = a;
                for (int h = 0; h < kBisections && std::fabs(orderedValue(*tcsc, orderMode) - target) >
                                                       kBracketTolerance; ++h) {
                    const SolvedState good(*network, voltageControlCount);
                    const double mid = 0.5 * (lo + hi);
                    if (!holdAngle(mid)) {
                        good.Restore(*network, &voltageControlCount);
                        break;
                    }
                    if ((orderedValue(*tcsc, orderMode) - target) * (loValue - target) <= 0.0) {
                        hi = mid;
                    } else {
                        lo = mid;
                        loValue = orderedValue(*tcsc, orderMode);
                    }
                }
                bracketed = true;
                break;
            }
            lastAlpha = a;
            lastValue = value;
            last.emplace(*network, voltageControlCount);
        }
        if (bracketed) break;
    }
    if (!bracketed && nearest) nearest->Restore(*network, &voltageControlCount);

    // ---- the order again, from the state found ----
    if (bracketed || nearest) {
        tcsc->mode = orderMode;
        if (orderMode == "I") tcsc->current = tcsc->order;
        if (SolveFromPresentState(start) && tcsc->mode == orderMode && tcsc->alpha > tcsc->alphaMin &&
            tcsc->alpha < tcsc->alphaMax)
            return;
    }
    // ---- out of reach ----
    held.Restore(*network, &voltageControlCount);
    if (!failed) return;  // the solution on the limit stands
    const double degrees = 1.0 / degreeFactor;
    double scale = mvaBase;
    const char* what = "flows";
    const char* unit = " MW";
    int decimals = 2;
    if (orderMode == "I") {
        scale = mvaBase / (std::sqrt(3.0) * tcsc->fromBus->baseKv);
        what = "currents";
        unit = " kA";
        decimals = 3;
    } else if (orderMode == "D") {
        scale = degrees;
        what = "angles across it";
        unit = " degrees";
    }
    std::string reason = "the TCSC between buses " + std::to_string(tcsc->fromBus->number) + " and " +
                         std::to_string(tcsc->toBus->number) + " cannot carry its order of " +
                         formatFixed(target * scale, decimals) + unit;
    if (std::isfinite(lowest))
        reason += ": the " + std::string(what) + " found inside its firing-angle range (" +
                  formatFixed(tcsc->alphaMin * degrees, 2) + " to " + formatFixed(tcsc->alphaMax * degrees, 2) +
                  " degrees) lie between " + formatFixed(lowest * scale, decimals) + " and " +
                  formatFixed(highest * scale, decimals) + unit;
    ErrorExit(reason);
}
