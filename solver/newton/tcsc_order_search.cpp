// TCSC power, current and angle orders that the base case does not meet from
// its start. Such an order can be within reach and still be missed: in series
// with a line the device's flow rises to a peak a degree above its lowest angle
// and falls through zero past the resonance of the pair, so a start below the
// peak ends at the lowest angle, and the flows on the far side lie in a window
// a few hundredths of a degree wide. A device that ends on a firing-angle limit,
// or whose order keeps the solve from converging, is therefore looked for
// along its range: it holds the susceptance of one firing angle after another
// (a reactance order, which solves where the order does not), the angles whose
// flows bracket the order are narrowed, and the order is solved again from
// there. When no angle inside the range brackets the order, the device holds
// the firing-angle limit whose solution comes nearest the order (its solution
// unchanged when that is the limit the base case left it on); one whose solve
// failed and that comes nearer inside its range than at a limit ends the run
// with a reason naming it and what it carries at the angles tried. A solve
// that fails from the start at every angle is tried again from the ends as
// they were before the start of the order moved them.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "text/number_text.h"
#include "newton/solved_state.h"
#include "solver.h"

namespace {

// Angles sampled over the firing-angle range (one degree on the usual range).
constexpr int kAngleSteps = 32;
// Halvings of a bracket and the distance from the order (per unit, or radians
// for an angle order) at which the order is solved again.
constexpr int kBisections = 40;
constexpr double kBracketTolerance = 1e-3;
// A bracket narrower than this (radians) that has not reached the order lies
// across a resonance.
constexpr double kBracketWidth = 1e-9;

// The solved value that an order of `mode` fixes, in the units of the order
// (a current order fixes the size of the current only).
double orderedValue(const Tcsc& t, const std::string& mode) {
    if (mode == "P") return t.activePower;
    if (mode == "I") return std::fabs(t.current);
    return t.delta;
}

double orderTarget(const Tcsc& t, const std::string& mode) { return mode == "I" ? std::fabs(t.order) : t.order; }

// The device holds the susceptance of firing angle a (a reactance order).
void holdSusceptanceOfAngle(Tcsc* t, double a) {
    t->mode = "X";
    t->alpha = a;
    t->susceptanceOrder = Solver::TcscSusceptance(a, t->capacitorReactance, t->reactorReactance).b;
    t->susceptance = t->susceptanceOrder;
}

// How a value of an order of `mode` is written: the factor from per unit (or
// radians) to the units of the card, the unit and the decimals.
struct OrderUnits {
    double scale;
    const char* unit;
    int decimals;
};

OrderUnits orderUnits(const Tcsc& t, const std::string& mode, double mvaBase, double degreesPerRadian) {
    if (mode == "I") return {mvaBase / (std::sqrt(3.0) * t.fromBus->baseKv), " kA", 3};
    if (mode == "D") return {degreesPerRadian, " degrees", 2};
    return {mvaBase, " MW", 2};
}

// The reason of an order out of reach: the device by its buses, its order, and
// the value nearest to it at the angles tried (per unit or radians) with its
// angle, in the units of its card.
std::string outOfReachReason(const Tcsc& t, const std::string& mode, double target, double nearestValue,
                             double nearestAlpha, double mvaBase, double degreesPerRadian) {
    const auto [scale, unit, decimals] = orderUnits(t, mode, mvaBase, degreesPerRadian);
    const char* order = mode == "D" ? " cannot meet its angle order of " : " cannot meet its order of ";
    return "the TCSC between buses " + std::to_string(t.fromBus->number) + " and " +
           std::to_string(t.toBus->number) + order + formatFixed(target * scale, decimals) +
           unit + ": at the firing angles tried inside its range (" + formatFixed(t.alphaMin * degreesPerRadian, 2) +
           " to " + formatFixed(t.alphaMax * degreesPerRadian, 2) + " degrees) it comes nearest with " +
           formatFixed(nearestValue * scale, decimals) + unit + " at " +
           formatFixed(nearestAlpha * degreesPerRadian, 2) + " degrees";
}

// The flows, current and angle across a device holding its susceptance, from
// the voltages and angles of its ends.
void startFlowsFromEnds(Tcsc* t) {
    const double B = t->susceptance;
    const double Vf = t->fromBus->voltage, Vt = t->toBus->voltage;
    const double d = t->fromBus->angle - t->toBus->angle;
    t->activePower = -std::sin(d) * B * Vt * Vf;
    t->reactiveFrom = (std::cos(d) * Vt - Vf) * B * Vf;
    t->reactiveTo = (std::cos(d) * Vf - Vt) * B * Vt;
    t->current = std::sqrt(t->activePower * t->activePower + t->reactiveFrom * t->reactiveFrom) / Vf;
    if (t->activePower < 0.0) t->current = -t->current;
    t->delta = d;
}

// Whether firing angle a is one of the device's limits.
bool atAngleLimit(const Tcsc& t, double a) {
    return std::fabs(a - t.alphaMin) <= 1e-9 || std::fabs(a - t.alphaMax) <= 1e-9;
}

// One search of ReachTcscOrders: the start of the base case it returns to, and
// its steps.
struct OrderSearch {
    Solver& solver;
    const Solver::TcscOrderStart& start;

    bool solveFromPresentState(bool fullLimits = false) const;
    void restartHeldTcscsFromTheirEnds() const;
    void reachTcscOrder(Tcsc* tcsc, const std::string& orderMode, bool failed) const;
    std::string unsolvedTcscOrdersReason() const;
};

// One solve of the base case from the present state, with the load model as
// it was before the first solve (each solve refits it). False when it stalls,
// runs out of iterations or meets a singular Jacobian; the state is then where
// the solve stopped. A quick solve re-checks the control limits once, all
// together; a full one (fullLimits) switches them kind by kind as often as the
// base case does, ordering the matrix anew.
bool OrderSearch::solveFromPresentState(bool fullLimits) const {
    std::size_t k = 0;
    for (Bus* b = solver.network->busList; b != nullptr; b = b->next, k += 4) {
        b->loadImpedanceP = start.loadModel[k];
        b->loadPowerP = start.loadModel[k + 1];
        b->loadImpedanceQ = start.loadModel[k + 2];
        b->loadPowerQ = start.loadModel[k + 3];
    }
    // A solve that meets a singular Jacobian returns too (tcscOrderSearch).
    const std::string failure = solver.tcscSolveFailure;
    if (fullLimits)
        solver.ClearMatrix(solver.jacobian.get(), solver.rowToStep.get(), solver.columnToStep.get(),
                           solver.stepToRow.get(), solver.stepToColumn.get());
    solver.softFailure = fullLimits ? 0 : 1;
    solver.limitsRechecked = 0;
    solver.tcscOrderSearch = 1;
    const int result = solver.SolveNewton(1, 1, 1, 1);
    solver.softFailure = 0;
    solver.limitsRechecked = 0;
    solver.tcscOrderSearch = 0;
    solver.tcscSolveFailure = failure;
    return result > 0;
}

// Every TCSC that held an order at the start and now holds a susceptance
// takes back the voltages and angles its ends had before the start of its
// order moved them (an order far out of reach sets them far apart), with its
// flows from there.
void OrderSearch::restartHeldTcscsFromTheirEnds() const {
    std::size_t n = 0;
    for (Tcsc* t = solver.network->tcscList; t != nullptr; t = t->next, ++n) {
        if (start.modes[n] == "X" || t->mode != "X") continue;
        const double* ends = &start.endsBeforeOrders[4 * n];
        t->fromBus->voltage = ends[0];
        t->fromBus->angle = ends[1];
        t->toBus->voltage = ends[2];
        t->toBus->angle = ends[3];
    }
    n = 0;
    for (Tcsc* t = solver.network->tcscList; t != nullptr; t = t->next, ++n)
        if (start.modes[n] != "X" && t->mode == "X") startFlowsFromEnds(t);
}

// The search for one device, from its solution held at an angle (`failed`:
// the held angle is where the failed solve was restarted, not a limit).
void OrderSearch::reachTcscOrder(Tcsc* tcsc, const std::string& orderMode, bool failed) const {
    const SolvedState held(solver);
    const double heldAlpha = tcsc->alpha;
    const double target = orderTarget(*tcsc, orderMode);
    const double width = (tcsc->alphaMax - tcsc->alphaMin) / kAngleSteps;

    // The state nearest to the order found so far; none while it is the held one.
    std::optional<SolvedState> nearest;
    double nearestAlpha = heldAlpha, nearestValue = orderedValue(*tcsc, orderMode);
    // The same among the states at a firing-angle limit (where the base case
    // left the device unless its solve failed).
    std::optional<SolvedState> nearestLimit;
    double nearestLimitAlpha = heldAlpha, nearestLimitValue = nearestValue;

    // The device holds the susceptance of angle a; true when the network solves.
    auto holdAngle = [&](double a) {
        holdSusceptanceOfAngle(tcsc, a);
        if (!solveFromPresentState() || tcsc->mode != "X") return false;
        const double value = orderedValue(*tcsc, orderMode);
        if (std::fabs(value - target) < std::fabs(nearestValue - target)) {
            nearestAlpha = a;
            nearestValue = value;
            nearest.emplace(solver);
        }
        if (atAngleLimit(*tcsc, a) && std::fabs(value - target) < std::fabs(nearestLimitValue - target)) {
            nearestLimitAlpha = std::fabs(a - tcsc->alphaMin) <= 1e-9 ? tcsc->alphaMin : tcsc->alphaMax;
            nearestLimitValue = value;
            nearestLimit.emplace(solver);
        }
        return true;
    };

    // Narrows the bracket [lo, hi] of the order (lo with loValue) by halving;
    // true when an angle inside it comes within the tolerance, with the state
    // left there. A bracket across a resonance, where the value changes sign
    // through infinity, narrows onto the resonance instead.
    auto narrow = [&](double lo, double loValue, double hi) {
        for (int h = 0; h < kBisections && hi - lo > kBracketWidth; ++h) {
            if (std::fabs(orderedValue(*tcsc, orderMode) - target) <= kBracketTolerance) return true;
            const SolvedState good(solver);
            const double mid = 0.5 * (lo + hi);
            if (!holdAngle(mid)) {
                good.Restore(solver);
                return false;
            }
            if ((orderedValue(*tcsc, orderMode) - target) * (loValue - target) <= 0.0) {
                hi = mid;
            } else {
                lo = mid;
                loValue = orderedValue(*tcsc, orderMode);
            }
        }
        return std::fabs(orderedValue(*tcsc, orderMode) - target) <= kBracketTolerance;
    };

    // One leg of the march: from state `from` (at fromAlpha, with fromValue),
    // the device holds the angles first + k step (k = 0..count-1, inside the
    // range) in turn; true when two neighbours bracket the order and narrowing
    // the bracket reaches it, with the state left there.
    auto march = [&](const SolvedState& from, double fromAlpha, double fromValue, double first, double step,
                     int count) {
        from.Restore(solver);
        double lastAlpha = fromAlpha, lastValue = fromValue;
        std::optional<SolvedState> last;  // the state at lastAlpha; none for `from`
        for (int k = 0; k < count; ++k) {
            const double a = first + k * step;
            if (a < tcsc->alphaMin - 1e-12 || a > tcsc->alphaMax + 1e-12) break;
            if (!holdAngle(std::clamp(a, tcsc->alphaMin, tcsc->alphaMax))) {
                if (last) last->Restore(solver);
                else from.Restore(solver);
                continue;
            }
            const double value = orderedValue(*tcsc, orderMode);
            const double here = tcsc->alpha;
            last.emplace(solver);
            if ((value - target) * (lastValue - target) <= 0.0) {
                if (narrow(std::min(lastAlpha, here), here < lastAlpha ? value : lastValue, std::max(lastAlpha, here)))
                    return true;
                last->Restore(solver);
            }
            lastAlpha = here;
            lastValue = value;
        }
        return false;
    };

    // ---- from the held angle towards each end of the range, on a grid ----
    const double heldValue = nearestValue;
    auto gridLeg = [&](int direction) {
        // The first grid angle beyond the held one.
        const double offset = (heldAlpha - tcsc->alphaMin) / width;
        const double k = direction > 0 ? std::floor(offset + 1e-9) + 1.0 : std::ceil(offset - 1e-9) - 1.0;
        return march(held, heldAlpha, heldValue, tcsc->alphaMin + k * width, direction * width, kAngleSteps + 1);
    };
    bool bracketed = gridLeg(1) || gridLeg(-1);
    // ---- no bracket: a finer grid on both sides of the nearest angle ----
    if (!bracketed && nearest) {
        const SolvedState from = *nearest;
        const double fromAlpha = nearestAlpha, fromValue = nearestValue;
        const double fine = width / 8.0;
        bracketed = march(from, fromAlpha, fromValue, fromAlpha + fine, fine, 7) ||
                    march(from, fromAlpha, fromValue, fromAlpha - fine, -fine, 7);
    }
    if (!bracketed && nearest) nearest->Restore(solver);

    // ---- the order again, from the state found ----
    if (bracketed || nearest) {
        tcsc->mode = orderMode;
        if (orderMode == "I") tcsc->current = tcsc->order;
        if (solveFromPresentState() && tcsc->mode == orderMode && tcsc->alpha > tcsc->alphaMin &&
            tcsc->alpha < tcsc->alphaMax)
            return;
    }
    // ---- out of reach ----
    held.Restore(solver);
    if (!failed) {
        // The device holds the firing-angle limit whose solution comes nearest
        // the order: the one the base case left it on stands unless the other
        // comes nearer, which it then holds with the limits switched as in the
        // base case.
        if (!nearestLimit) return;
        nearestLimit->Restore(solver);
        holdSusceptanceOfAngle(tcsc, nearestLimitAlpha);
        if (solveFromPresentState(true) && tcsc->mode == "X") return;
        solver.ErrorExit(outOfReachReason(*tcsc, orderMode, target, nearestLimitValue, nearestLimitAlpha,
                                          solver.mvaBase, 1.0 / solver.degreeFactor) +
                         ", and the network does not solve with it held at that limit");
    }
    const std::string reason =
        outOfReachReason(*tcsc, orderMode, target, nearestValue, nearestAlpha, solver.mvaBase,
                         1.0 / solver.degreeFactor);
    // Nearest at a firing-angle limit: the device holds that limit, as one
    // driven there by its order does. Nearest inside the range (past a peak of
    // its characteristic) the order is out of reach there.
    if (!atAngleLimit(*tcsc, nearestAlpha)) solver.ErrorExit(reason);
    if (nearest) nearest->Restore(solver);
    holdSusceptanceOfAngle(tcsc, nearestAlpha);
    if (solveFromPresentState(true) && tcsc->mode == "X") return;
    solver.ErrorExit(reason + ", and the network does not solve with it held at that limit");
}

// The reason of a solve that failed with TCSC orders and that fails again with
// every ordered device held at each angle of its range: the devices, their
// orders, and what ended the first solve.
std::string OrderSearch::unsolvedTcscOrdersReason() const {
    std::string devices;
    std::size_t n = 0;
    for (const Tcsc* t = solver.network->tcscList; t != nullptr; t = t->next, ++n) {
        const std::string& mode = start.modes[n];
        if (mode == "X") continue;
        const auto [scale, unit, decimals] = orderUnits(*t, mode, solver.mvaBase, 1.0 / solver.degreeFactor);
        if (!devices.empty()) devices += ", ";
        devices += "the TCSC between buses " + std::to_string(t->fromBus->number) + " and " +
                   std::to_string(t->toBus->number) + " (" + (mode == "D" ? "angle order " : "order ") +
                   formatFixed(orderTarget(*t, mode) * scale, decimals) + unit + ")";
    }
    return "the network does not solve with " + devices +
           ", nor with each held at the firing angles of its range: " + solver.tcscSolveFailure;
}

}  // namespace

// The voltage and angle of each TCSC's from bus and to bus, 4 a device in list
// order; taken before the devices' starts move the ends of their orders.
std::vector<double> Solver::TcscEndValues() const {
    std::vector<double> ends;
    for (const Tcsc* t = network->tcscList; t != nullptr; t = t->next)
        ends.insert(ends.end(), {t->fromBus->voltage, t->fromBus->angle, t->toBus->voltage, t->toBus->angle});
    return ends;
}

// What a search needs of the start of the base case: nothing when no TCSC
// has a power, current or angle order.
Solver::TcscOrderStart Solver::SaveTcscOrderStart(std::vector<double> endsBeforeOrders) const {
    TcscOrderStart start;
    start.endsBeforeOrders = std::move(endsBeforeOrders);
    bool ordered = false;
    for (const Tcsc* t = network->tcscList; t != nullptr; t = t->next) {
        start.modes.push_back(t->mode);
        if (t->mode != "X") ordered = true;
    }
    if (!ordered) return start;
    // The ends before the starts of the orders are kept only when a start moved them.
    bool moved = false;
    std::size_t n = 0;
    for (const Tcsc* t = network->tcscList; t != nullptr; t = t->next, n += 4) {
        if (start.modes[n / 4] == "X") continue;
        const double* ends = &start.endsBeforeOrders[n];
        if (t->fromBus->voltage != ends[0] || t->fromBus->angle != ends[1] || t->toBus->voltage != ends[2] ||
            t->toBus->angle != ends[3])
            moved = true;
    }
    if (!moved) start.endsBeforeOrders.clear();
    for (const Bus* b = network->busList; b != nullptr; b = b->next)
        start.loadModel.insert(start.loadModel.end(),
                               {b->loadImpedanceP, b->loadPowerP, b->loadImpedanceQ, b->loadPowerQ});
    start.state = std::make_shared<const SolvedState>(*this);
    return start;
}

// Every TCSC whose order the base case left unmet (held at a firing-angle
// limit) is searched for along its firing-angle range, one device after
// another. When the solve failed, every TCSC with an order first holds, from
// the start of the solve, the susceptance of its starting angle or of another
// angle of its range; a network that solves at none of them ends the run with
// the reason of the failed solve.
void Solver::ReachTcscOrders(const TcscOrderStart& start) {
    const OrderSearch search{*this, start};
    const bool failed = !tcscSolveFailure.empty();
    // The starting angle first, then angles from the top of the range down
    // (where the device is nearest its capacitor alone), each from the start:
    // quick solves, then, when none solves, full ones (a large network may
    // need more rounds of limit switching than a quick solve makes); then both
    // again with the ends back where they were before the starts of the orders
    // moved them, when they did (an order far out of reach starts them so far
    // apart that the network solves from there at no angle).
    const int rounds = start.endsBeforeOrders.empty() ? 2 : 4;
    for (int k = -1, round = 0; failed; ++k) {
        if (k > kAngleSteps) {
            if (++round == rounds) ErrorExit(search.unsolvedTcscOrdersReason());
            k = -1;
        }
        start.state->Restore(*this);
        for (Tcsc* t = network->tcscList; t != nullptr; t = t->next) {
            if (t->mode == "X") continue;
            holdSusceptanceOfAngle(t, k >= 0 ? t->alphaMax - k * (t->alphaMax - t->alphaMin) / kAngleSteps : t->alpha);
        }
        if (round >= 2) search.restartHeldTcscsFromTheirEnds();
        if (search.solveFromPresentState((round & 1) != 0)) break;
    }
    std::size_t n = 0;
    for (Tcsc* t = network->tcscList; t != nullptr; t = t->next, ++n) {
        const std::string& orderMode = start.modes[n];
        if (orderMode == "X" || t->mode != "X") continue;
        search.reachTcscOrder(t, orderMode, failed);
    }
}

