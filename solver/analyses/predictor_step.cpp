// Application of the continuation predictor: every variable moves from the
// saved point by the scaled tangent, stays inside its limits, and the largest
// overshoot of a limit is measured so that the step can be cut to land on it.
// The first application of a step also saves the point, freezes variables that
// hardly move, sums the critical bus voltages and picks the switch candidate.
#include <cmath>

#include "solver.h"
#include "records/record_walk_ahead.h"
#include "records/type_codes.h"

namespace {

constexpr double kFloor = 1e-5;

// The steps of one ApplyPredictorStep call that only this file takes: lambda
// and the slacks, then the two variables of each bus by its type, with what
// those share.
struct PredictorSteps {
    Solver& solver;
    Solver::PredictorPass& pass;

    void predictLambdaAndSlacks();
    void predictBusVariables(Bus& bus);
    // What the steps of predictBusVariables share, then the steps: one per bus
    // type, in the order it tries the types.
    void predictBusAngle(Bus& bus);
    bool predictVoltageWithFloor(Bus& bus, double predicted);
    void addCriticalVoltages(Bus& bus, double before);
    void testSwitchCandidate(Bus& bus);
    void backOffVoltageByState(Bus& bus, const Bus& source, double V);
    double clampPredictedPair(int slot, double predicted, double lo, double hi, bool active, bool* clamped);
    void predictLoadBus(Bus& bus);
    void predictParameterBus(Bus& bus);
    void predictRemotelyRegulatedBus(Bus& bus);
    void predictTapHeldBus(Bus& bus);
    void predictTapBandBus(Bus& bus);
    void predictVoltageLimitedBus(Bus& bus);
    void predictSwitchedShuntBus(Bus& bus);
    void predictRemoteRegulatingGenerator(Bus& bus);
    void predictGeneratorBus(Bus& bus);
    void predictSusceptanceLimitedBus(Bus& bus);
};

}  // namespace

// The per-variable protocol: save into x0, freeze (bus-side variables only),
// and the predicted value x0 + t; without apply the present value.
double Solver::PredictVariable(PredictorPass& pass, int slot, double present, bool freezable) {
    double* x0 = savedState.data();
    double* t = tangent.data();
    if (pass.save) x0[slot] = present;
    if (pass.save && pass.freeze && freezable && !frozen.empty()) {
        if (frozen[slot] == 1) {
            t[slot] = 0.0;
            --unfrozenCount;
        } else if (freezingAllowed == 1 && x0[slot] != 0.0 && stepsSinceReview >= reviewInterval &&
                   std::fabs(t[slot] / x0[slot]) < freezeThreshold) {
            t[slot] = 0.0;
            frozen[slot] = 1;
            --unfrozenCount;
        }
    }
    return pass.apply ? x0[slot] + t[slot] : present;
}

// A clamp at `limit`: the overshoot ratio against the variable's step (times
// stepFactor) competes for the largest; a step of 0 gives no ratio.
double Solver::ClampPredicted(PredictorPass& pass, int slot, double predicted, double limit, bool counted,
                              double stepFactor) {
    const double tk = tangent[slot] * stepFactor;
    if (tk != 0.0) pass.ratio = std::fmax(pass.ratio, std::fabs((predicted - limit) / tk));
    if (counted) pass.clampCount += 1.0;
    return limit;
}

// Lambda and the slack generations, before any bus's generation follows them.
// While a voltage is the parameter, lambda is the parameter bus's second
// variable (never frozen), floored at 0 with its overshoot ratio.
void PredictorSteps::predictLambdaAndSlacks() {
    if (solver.parameterBus == 0) {
        if (pass.save) solver.lambdaStart = solver.lambda;
        if (pass.apply) {
            solver.lambda = solver.lambdaStart + solver.lambdaIncrement;
            if (solver.lambda <= 0.0) {
                if (solver.lambdaIncrement != 0.0)
                    pass.ratio = std::fmax(
                        pass.ratio, std::fabs((solver.lambdaStart + solver.lambdaIncrement) / solver.lambdaIncrement));
                solver.lambda = 0.0;
            }
        }
    } else {
        const int slot = solver.busIndex[solver.parameterBus] + 1;
        const double x = solver.PredictVariable(pass, slot, solver.lambda, false);
        if (pass.apply) {
            solver.lambda = x;
            if (x <= 0.0) {
                solver.lambda = 0.0;
                if (solver.tangent[slot] != 0.0)
                    pass.ratio = std::fmax(pass.ratio, std::fabs(x / solver.tangent[slot]));
            }
        }
    }
    for (ListNode* node = solver.network->slackList; node; node = node->next) {
        Bus& bus = *node->item;
        const int slot = solver.SlackVariableColumn(&bus);
        if (slot == 0) continue;
        bus.slackGeneration = solver.PredictVariable(pass, slot, bus.slackGeneration, true);
    }
}

// Active generation of `bus` at the present (in a predictor step, predicted)
// slack generation and lambda, limited by its active and apparent power limits.
void Solver::PredictGeneration(Bus& bus) {
    Bus* s = referenceSlack(bus, systemSlackOf(network->slackList));
    const double slackGeneration = s ? s->slackGeneration : 0.0;
    double increase;
    if (generationFollowsLambda) increase = s == &bus ? slackGeneration : bus.participation * lambda;
    else increase = bus.participation * slackGeneration;
    const double candidate = bus.scheduledGeneration + increase;
    const double S = bus.sMax, Qg = bus.reactiveGeneration;
    const double room = S * S - Qg * Qg;
    const double m = room > 0.0 ? std::sqrt(room) : kNoLimit;
    double limit;
    if (!noApparentPowerLimits && m < bus.pMax) limit = m;
    else limit = noPowerLimits ? kNoLimit : bus.pMax;
    if (candidate > limit) {
        bus.activeGeneration = limit;
        bus.participationEffective = 0.0;
    } else {
        bus.activeGeneration = candidate;
        bus.participationEffective = bus.participation;
    }
    bus.pMaxEffective = limit;
}

// Moves the whole state from the saved point by `tangent` (see the file
// comment). save: store the present point first; apply: set every variable;
// freeze: take part in freezing and, with save, pick the switch candidate.
// Returns the overshoot ratio capped at 1 (freeze set) or the clamp count.
double Solver::ApplyPredictorStep(int save, int apply, int freeze) {
    PredictorPass pass;
    pass.save = save;
    pass.apply = apply;
    pass.freeze = freeze;
    pass.backOff = HasOption('G') ? 0 : 1;
    unfrozenCount = PowerFlowOrder();
    if (save) referenceCriticalSum = mismatchTolerance;
    if (apply) predictedCriticalSum = 0.0;
    if (apply) firingAngleAtMaximum = nullptr;

    PredictorSteps steps{*this, pass};
    steps.predictLambdaAndSlacks();
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        // (the fields the prediction reads lie in the first 320 bytes of a record)
        prefetchRecordAhead(bus, 3, 320);
        if (apply) PredictGeneration(*bus);
        steps.predictBusVariables(*bus);
        PredictRegulators(pass, *bus);
        PredictGeneratorModel(pass, *bus);
    }
    if (apply) PredictReactiveSharing(pass);
    PredictDcLinks(pass);
    PredictSvcs(pass);
    PredictTcscs(pass);
    PredictStatcoms(pass);

    if (pass.ratio > 1.0) pass.ratio = 1.0;
    if (pass.candidate) {
        targetBus = pass.candidate;
        candidateElasticity = std::fabs(pass.candidateValue / lambdaIncrement);
    }
    return freeze ? pass.ratio : pass.clampCount;
}

// The angle of `bus` unless it is a system slack (that slot carries the slack
// generation, which the slack pass has moved already).
void PredictorSteps::predictBusAngle(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    if (!hasAnyLetter(bus.type, "S")) bus.angle = solver.PredictVariable(pass, S, bus.angle, true);
}

// Sets the voltage of `bus` to `predicted`, or to the floor with its overshoot
// ratio when `predicted` is not positive; true when the floor applied.
bool PredictorSteps::predictVoltageWithFloor(Bus& bus, double predicted) {
    const int S = solver.busIndex[bus.index];
    if (predicted <= 0.0) {
        bus.voltage = solver.ClampPredicted(pass, S + 1, predicted, kFloor, true);
        return true;
    }
    bus.voltage = predicted;
    return false;
}

// A monitored bus adds its voltage before the step (`before`, when saving) and
// its present voltage (when applying) to the critical sums.
void PredictorSteps::addCriticalVoltages(Bus& bus, double before) {
    if (!Solver::IsMonitored(&bus, solver.criticalBusList)) return;
    if (pass.save) solver.referenceCriticalSum += before;
    if (pass.apply != 0) solver.predictedCriticalSum += bus.voltage;
}

// In a pass that saves, applies and freezes, `bus` becomes the switch candidate
// when its elasticity |lambdaStart * t_k / x0_k| of the voltage slot is larger
// than every earlier bus's (elasticities are compared with elasticities).
void PredictorSteps::testSwitchCandidate(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    if (!(pass.save && pass.apply && pass.freeze)) return;
    const double elasticity = std::fabs(solver.lambdaStart * solver.tangent[S + 1] / solver.savedState[S + 1]);
    if (elasticity > pass.candidateValue) {
        pass.candidate = &bus;
        pass.candidateValue = elasticity;
    }
}

// Generator back-off: holds the voltage of `bus` (predicted V) at its held value
// when the limit state of `source` says the generator cannot follow; nothing
// under -G.
void PredictorSteps::backOffVoltageByState(Bus& bus, const Bus& source, double V) {
    const int S = solver.busIndex[bus.index];
    const double held = bus.heldValue;
    if (!pass.backOff) return;
    bool hold = false;
    if (hasAnyLetter(source.state, "Q")) {
        hold = (source.reactiveGeneration >= source.qMaxEffective && V >= held) ||
               (source.reactiveGeneration <= source.qMinEffective && V <= held);
    } else if (hasAnyLetter(source.state, "E")) {
        if (source.generator)
            hold = (source.generator->eq >= source.generator->eqMax && V >= held) ||
                   (source.generator->eq <= source.generator->eqMin && V <= held);
    } else if (hasAnyLetter(source.state, "I")) {
        if (source.generator) hold = source.generator->ia >= source.generator->iaMax && V >= held;
    }
    if (hold) bus.voltage = solver.ClampPredicted(pass, S + 1, V, held, true);
}

// A limit pair [lo, hi] on the predicted value of `slot` when `active`, the
// upper clamp first; returns the value and sets *clamped when a limit applied.
double PredictorSteps::clampPredictedPair(int slot, double predicted, double lo, double hi, bool active,
                                          bool* clamped) {
    *clamped = false;
    if (!active) return predicted;
    if (predicted >= hi) {
        *clamped = true;
        return solver.ClampPredicted(pass, slot, predicted, hi, true);
    }
    if (predicted <= lo) {
        *clamped = true;
        return solver.ClampPredicted(pass, slot, predicted, lo, true);
    }
    return predicted;
}

// The two variables of one bus by the first case of its type that applies:
// each case moves the angle and the second variable of the bus (voltage,
// reactive generation, regulated Q or a tap) and enforces that one's limits.
void PredictorSteps::predictBusVariables(Bus& bus) {
    const std::string& type = bus.type;
    if (type == "B" || type == "BA") predictLoadBus(bus);
    else if (hasAnyLetter(type, "L")) predictParameterBus(bus);
    else if (hasAnyLetter(type, "C")) predictRemotelyRegulatedBus(bus);
    else if (hasAnyLetter(type, "T")) predictTapHeldBus(bus);
    else if (hasAnyLetter(type, "R")) predictTapBandBus(bus);
    else if (hasAnyLetter(type, "V")) predictVoltageLimitedBus(bus);
    else if (hasAnyLetter(type, "X")) predictSwitchedShuntBus(bus);
    else if (solver.remoteVoltageControl && hasAnyLetter(type, "G")) predictRemoteRegulatingGenerator(bus);
    else if (hasAnyLetter(type, "Q,S") || (!solver.remoteVoltageControl && hasAnyLetter(type, "G")))
        predictGeneratorBus(bus);
    else if (hasAnyLetter(type, "Z")) predictSusceptanceLimitedBus(bus);
    // Any other type: neither saved nor moved.
}

// ---- 1. Load bus ----
// Angle and voltage (with its floor); the voltage counts in the critical sums,
// and the bus competes for the switch candidate while lambda is the parameter.
void PredictorSteps::predictLoadBus(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    predictBusAngle(bus);
    const double before = bus.voltage;
    const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
    if (pass.apply != 0) predictVoltageWithFloor(bus, v);
    addCriticalVoltages(bus, before);
    if (solver.parameterBus == 0) testSwitchCandidate(bus);
}

// ---- 2. Parameter bus: lambda in its second slot (moved with the slacks), its voltage the parameter ----
// The voltage is lambdaStart + lambdaIncrement with its floor; a step larger
// than the voltage itself gives an overshoot ratio that shortens it.
void PredictorSteps::predictParameterBus(Bus& bus) {
    predictBusAngle(bus);
    const double before = bus.voltage;
    if (pass.save) solver.lambdaStart = bus.voltage;
    if (pass.apply != 0) {
        const double predicted = solver.lambdaStart + solver.lambdaIncrement;
        bus.voltage = predicted;
        if (predicted <= 0.0) {
            bus.voltage = kFloor;
            pass.clampCount += 1.0;
            if (solver.lambdaIncrement != 0.0)
                pass.ratio = std::fmax(pass.ratio, std::fabs((predicted - kFloor) / solver.lambdaIncrement));
        }
        if (std::fabs(solver.lambdaIncrement) > solver.lambdaStart)
            pass.ratio =
                std::fmax(pass.ratio, std::fabs(1.0 - 0.125 * solver.lambdaStart / std::fabs(solver.lambdaIncrement)));
    }
    addCriticalVoltages(bus, before);
    testSwitchCandidate(bus);
}

// ---- 3. Remotely regulated bus ----
// Without remote control a load bus; with it, the voltage backed off by the
// regulating generator's state while the regulators share it, else their Q.
void PredictorSteps::predictRemotelyRegulatedBus(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    const bool apply = pass.apply != 0;
    predictBusAngle(bus);
    if (!solver.remoteVoltageControl) {
        const double before = bus.voltage;
        const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
        if (apply) predictVoltageWithFloor(bus, v);
        addCriticalVoltages(bus, before);
        testSwitchCandidate(bus);
    } else if (bus.regulatorShare < 1.0) {
        const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
        if (apply && !predictVoltageWithFloor(bus, v) && bus.regulationGroup && bus.regulationGroup->item)
            backOffVoltageByState(bus, *bus.regulationGroup->item, v);
    } else {
        bus.regulatedQ = solver.PredictVariable(pass, S + 1, bus.regulatedQ, true);
    }
}

// ---- 4. Bus held by a tap changer ----
// Under tap control, each regulator of the bus moves its tap (with the tap
// rule) or the bus voltage (with its floor) in the bus's second slot.
void PredictorSteps::predictTapHeldBus(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    const bool apply = pass.apply != 0;
    predictBusAngle(bus);
    if (!solver.ltcVoltageControl) return;
    for (Link<Branch>* link = bus.regulatorList; link; link = link->next) {
        Branch& branch = *link->item;
        if (branch.type == "R") {
            const double x = solver.PredictVariable(pass, S + 1, branch.tap, true);
            if (apply) branch.tap = solver.PredictTap(pass, S + 1, branch, x);
        } else {
            const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
            if (apply) predictVoltageWithFloor(bus, v);
        }
    }
}

// ---- 5. Voltage band of a tap changer ----
// The voltage clamped to [vMin, vMax] under tap control; inside the band (or
// without tap control) it takes its floor only.
void PredictorSteps::predictTapBandBus(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    predictBusAngle(bus);
    const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
    if (pass.apply == 0) return;
    bool clamped = false;
    const double V = clampPredictedPair(S + 1, v, bus.vMin, bus.vMax, solver.ltcVoltageControl != 0, &clamped);
    if (clamped) bus.voltage = V;
    else predictVoltageWithFloor(bus, v);
}

// ---- 6. Voltage-limited bus ----
// At a voltage limit its reactive generation moves, backed off to the held
// value; otherwise the voltage with its floor and the bus voltage limits.
void PredictorSteps::predictVoltageLimitedBus(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    const bool apply = pass.apply != 0;
    const double held = bus.heldValue;
    predictBusAngle(bus);
    if (hasAnyLetter(bus.state, "V")) {
        const double q = solver.PredictVariable(pass, S + 1, bus.reactiveGeneration, true);
        if (apply) {
            const double V = bus.voltage;
            bus.reactiveGeneration = q;
            if (pass.backOff && ((V >= bus.vMax && q >= held) || (V <= bus.vMin && q <= held)))
                bus.reactiveGeneration = solver.ClampPredicted(pass, S + 1, q, held, true);
        }
    } else {
        bool clamped = false;
        const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
        if (apply && !predictVoltageWithFloor(bus, v))
            bus.voltage = clampPredictedPair(S + 1, v, bus.vMin, bus.vMax, solver.busVoltageLimits != 0, &clamped);
    }
}

// ---- 7. Switched shunt ----
// The voltage with its floor; clamped to [vMin, vMax] while the shunt steps,
// else backed off at the limit its state names.
void PredictorSteps::predictSwitchedShuntBus(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    const std::string& state = bus.state;
    predictBusAngle(bus);
    const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
    if (pass.apply == 0 || predictVoltageWithFloor(bus, v)) return;
    if (solver.switchedShuntSteps && hasAnyLetter(state, "X")) {
        bool clamped = false;
        bus.voltage = clampPredictedPair(S + 1, v, bus.vMin, bus.vMax, true, &clamped);
    } else if (pass.backOff) {
        if (hasAnyLetter(state, "M") && v <= bus.vMax)
            bus.voltage = solver.ClampPredicted(pass, S + 1, v, bus.vMax, true);
        else if (hasAnyLetter(state, "m") && v >= bus.vMin)
            bus.voltage = solver.ClampPredicted(pass, S + 1, v, bus.vMin, true);
    }
}

// ---- 8. Generator regulating a remote bus ----
// Angle and voltage with its floor (the regulated bus carries the limits).
void PredictorSteps::predictRemoteRegulatingGenerator(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    predictBusAngle(bus);
    const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
    if (pass.apply != 0) predictVoltageWithFloor(bus, v);
}

// ---- 9. Generator bus ----
// At a reactive limit its reactive generation moves within the effective Q
// limits; otherwise the voltage with its floor, backed off by its own state.
void PredictorSteps::predictGeneratorBus(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    const bool apply = pass.apply != 0;
    predictBusAngle(bus);
    if (hasAnyLetter(bus.state, "V")) {
        const double q = solver.PredictVariable(pass, S + 1, bus.reactiveGeneration, true);
        if (!apply) return;
        bool clamped = false;
        bus.reactiveGeneration =
            clampPredictedPair(S + 1, q, bus.qMinEffective, bus.qMaxEffective, solver.generatorQLimits != 0, &clamped);
    } else {
        const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
        if (apply && !predictVoltageWithFloor(bus, v)) backOffVoltageByState(bus, bus, v);
    }
}

// ---- 10. Bus with a reactive limit by susceptance ----
// At a reactive limit its reactive generation moves within [qMin, qMax];
// otherwise the voltage, backed off when B v^2 is at a limit, sets that Q.
void PredictorSteps::predictSusceptanceLimitedBus(Bus& bus) {
    const int S = solver.busIndex[bus.index];
    const bool apply = pass.apply != 0;
    const double held = bus.heldValue;
    predictBusAngle(bus);
    if (hasAnyLetter(bus.state, "V")) {
        const double q = solver.PredictVariable(pass, S + 1, bus.reactiveGeneration, true);
        if (!apply) return;
        bool clamped = false;
        bus.reactiveGeneration = clampPredictedPair(S + 1, q, bus.qMin, bus.qMax, solver.zBusLimits != 0, &clamped);
    } else {
        const double v = solver.PredictVariable(pass, S + 1, bus.voltage, true);
        if (!apply) return;
        const double QG = bus.limitSusceptance * v * v;
        if (!predictVoltageWithFloor(bus, v) && pass.backOff &&
            ((QG >= bus.qMax && v >= held) || (QG <= bus.qMin && v <= held)))
            bus.voltage = solver.ClampPredicted(pass, S + 1, v, held, true);
        bus.reactiveGeneration = bus.limitSusceptance * bus.voltage * bus.voltage;
    }
}
