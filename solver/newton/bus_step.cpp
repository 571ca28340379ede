// Application of one Newton step try to the bus-side unknowns: angles,
// voltages or reactive generations, slack generations, shared reactive power,
// regulating transformers, detailed generator models and the loading parameter,
// with the distributed slack, the effective limits, clamps, floors and back-offs.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "solver.h"
#include "records/type_codes.h"

namespace {

constexpr double kFloor = 1e-5;
constexpr double kTapMargin = 1e-5;

double withFloor(double value) { return value > 0.0 ? value : kFloor; }

// Running value of a clampable unknown: loaded from its present value on the
// first try of an iteration, then moved by t * dx on every try.
double advance(double& stepValue, double present, int tryIndex, double t, double dx) {
    if (tryIndex == 0) stepValue = present;
    stepValue += t * dx;
    return stepValue;
}

// The clamp of the step rules: hi above, lo below, else the value itself
// (which the caller may still floor).
bool clampTo(double value, double lo, double hi, bool active, double& out) {
    if (active && value > hi) {
        out = hi;
        return true;
    }
    if (active && value < lo) {
        out = lo;
        return true;
    }
    out = value;
    return false;
}

// The branch of the angle-and-second-unknown rule that a bus takes, by its
// type code and state, and the letters that the other rules test.
enum StepKind : std::uint8_t {
    kindNone,
    kindVoltage,          // "B", "BA"; "G" with remote voltage control
    kindHeldVoltage,      // "V" not holding its voltage
    kindHeldReactive,     // "V" holding its voltage
    kindLambda,           // "L"
    kindGeneratorReactive,  // "Q", "S" or "G" holding its voltage
    kindGeneratorVoltage,   // "Q", "S" or "G" otherwise
    kindShuntStepping,    // "X" in state "X"
    kindShuntAtMax,       // "X" in state "M"
    kindShuntAtMin,       // "X" otherwise
    kindLimitReactive,    // "Z" holding its voltage
    kindLimitVoltage,     // "Z" otherwise
    kindRegulated,        // "C"
    kindTapVoltage,       // "R"
    kindTapControlled,    // "T"
};
constexpr std::uint8_t flagSlack = 1, flagArea = 2, flagTypeV = 4, flagStateE = 8, flagStateI = 16;

}  // namespace

// Moves every bus-side unknown by t times the correction in `step` (see the
// file comment). tryIndex 0 loads the running step values and reads each
// bus's type code and state, which later tries reuse (so none may change
// between tries of one step); clampAllowed lets limits, tap clamps and
// back-offs act; backOffAllowed lets back-offs act. Never changes a type code
// or control state. Needs NumberVariables.
void Solver::ApplyBusStep(double t, int tryIndex, int clampAllowed, int backOffAllowed) {
    const double* dx = step.data();
    const bool clamp = clampAllowed != 0;
    const bool backOff = clamp && backOffAllowed != 0;

    // ---- 1. Slack variables and the loading parameter ----
    Bus* systemSlack = nullptr;
    for (ListNode* node = network->slackList; node; node = node->next) {
        Bus* bus = node->item;
        const int r = busIndex[bus->index];
        if (hasAnyLetter(bus->type, "S")) {
            bus->slackGeneration += t * dx[r];
            systemSlack = bus;
        } else if (areaControl) {
            bus->slackGeneration += t * dx[r + 2];
        }
    }
    // Lambda is the last unknown while it is the continuation parameter, else
    // the second unknown of the parameter bus. It moves before any bus's
    // generation, which follows it under -x.
    if (continuationRun && parameterBus == 0) lambda += t * dx[jacobianOrder()];
    else if (parameterBus) lambda += t * dx[busIndex[parameterBus] + 1];

    // Back-off rules Q, E and I for the voltage of a bus whose reactive source
    // (the bus itself, or the first generator of a regulated bus) holds a limit.
    auto backOffByState = [&](const Bus& source, double v, double h, double& V) {
        if (!backOff) return;
        if (hasAnyLetter(source.state, "Q")) {
            const double QG = source.reactiveGeneration;
            if ((QG >= source.qMaxEffective && v > h) || (QG <= source.qMinEffective && v < h)) V = h;
        } else if (hasAnyLetter(source.state, "E")) {
            if (!source.generator) return;
            const GeneratorData& g = *source.generator;
            if ((g.eq >= g.eqMax && v > h) || (g.eq <= g.eqMin && v < h)) V = h;
        } else if (hasAnyLetter(source.state, "I")) {
            if (!source.generator) return;
            const GeneratorData& g = *source.generator;
            if (g.ia >= g.iaMax && v > h) V = h;
        }
    };

    // ---- 2. Each bus's rule, read from its type and state on the first try ----
    if (tryIndex == 0) {
        for (Bus* bus = network->busList; bus; bus = bus->next) {
            const std::string& type = bus->type;
            const std::string& state = bus->state;
            StepKind kind = kindNone;
            if (type == "B" || type == "BA") kind = kindVoltage;
            else if (hasAnyLetter(type, "V")) kind = hasAnyLetter(state, "V") ? kindHeldReactive : kindHeldVoltage;
            else if (hasAnyLetter(type, "L")) kind = kindLambda;
            else if (hasAnyLetter(type, "G") && remoteVoltageControl) kind = kindVoltage;
            else if (hasAnyLetter(type, "QS") || hasAnyLetter(type, "G"))
                kind = hasAnyLetter(state, "V") ? kindGeneratorReactive : kindGeneratorVoltage;
            else if (hasAnyLetter(type, "X"))
                kind = hasAnyLetter(state, "X") ? kindShuntStepping
                       : hasAnyLetter(state, "M") ? kindShuntAtMax
                                                  : kindShuntAtMin;
            else if (hasAnyLetter(type, "Z")) kind = hasAnyLetter(state, "V") ? kindLimitReactive : kindLimitVoltage;
            else if (hasAnyLetter(type, "C")) kind = kindRegulated;
            else if (hasAnyLetter(type, "R")) kind = kindTapVoltage;
            else if (hasAnyLetter(type, "T")) kind = kindTapControlled;
            bus->stepKind = kind;
            bus->stepFlags = std::uint8_t((hasAnyLetter(type, "S") ? flagSlack : 0) |
                                          (hasAnyLetter(type, "A") ? flagArea : 0) |
                                          (hasAnyLetter(type, "V") ? flagTypeV : 0) |
                                          (hasAnyLetter(state, "E") ? flagStateE : 0) |
                                          (hasAnyLetter(state, "I") ? flagStateI : 0));
        }
    }

    for (Bus* bus = network->busList; bus; bus = bus->next) {
        const int r = busIndex[bus->index];
        const std::uint8_t flags = bus->stepFlags;

        // ---- 3. Active generation (distributed slack) ----
        Bus* s = referenceSlack(*bus, systemSlack);
        const double p = bus->participation;
        const double slackGeneration = s ? s->slackGeneration : 0.0;
        double share;
        if (generationFollowsLambda) share = s == bus ? slackGeneration : p * lambda;
        else share = p * slackGeneration;
        double PG = bus->scheduledGeneration + share;
        const double QG0 = bus->reactiveGeneration;
        const double room = bus->sMax * bus->sMax - QG0 * QG0;
        const double pAvail = room > 0.0 ? std::sqrt(room) : kNoLimit;
        double limit;
        if (noApparentPowerLimits || pAvail >= bus->pMax) limit = noPowerLimits ? kNoLimit : bus->pMax;
        else limit = pAvail;
        if (PG > limit) {
            PG = limit;
            bus->participationEffective = 0.0;
        } else {
            bus->participationEffective = p;
        }
        bus->activeGeneration = PG;
        bus->pMaxEffective = limit;

        // ---- 4. Effective reactive limits ----
        const double qRoom = bus->sMax * bus->sMax - PG * PG;
        if (noApparentPowerLimits || qRoom <= 0.0) {
            bus->qMaxEffective = bus->qMax;
            bus->qMinEffective = bus->qMin;
        } else {
            const double q = std::sqrt(qRoom);
            bus->qMaxEffective = std::min(bus->qMax, q);
            bus->qMinEffective = std::max(bus->qMin, -q);
        }

        // ---- 5. Angle and second unknown ----
        const bool slack = (flags & flagSlack) != 0;
        auto stepAngle = [&] {
            if (!slack) bus->angle += t * dx[r];
        };
        const double d2 = dx[r + 1];
        // Reactive generation as the second unknown, clamped to [lo, hi] when active.
        auto stepReactive = [&](double lo, double hi, bool active) {
            stepAngle();
            const double v = advance(bus->stepValue, bus->reactiveGeneration, tryIndex, t, d2);
            double QG;
            clampTo(v, lo, hi, active, QG);
            bus->reactiveGeneration = QG;
        };
        switch (bus->stepKind) {
        case kindVoltage:
            stepAngle();
            bus->voltage = withFloor(advance(bus->stepValue, bus->voltage, tryIndex, t, d2));
            break;
        case kindHeldVoltage: {
            stepAngle();
            const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
            double V;
            if (!clampTo(v, bus->vMin, bus->vMax, busVoltageLimits && clamp, V)) V = withFloor(V);
            bus->voltage = V;
            break;
        }
        case kindHeldReactive: {
            stepAngle();
            const double v = advance(bus->stepValue, bus->reactiveGeneration, tryIndex, t, d2);
            const double h = bus->heldValue;
            double QG = v;
            if (backOff && ((bus->voltage >= bus->vMax && v > h) || (bus->voltage <= bus->vMin && v < h))) QG = h;
            bus->reactiveGeneration = QG;
            break;
        }
        case kindLambda:  // its second unknown, lambda, moved with the slack variables
            stepAngle();
            if (continuationRun)
                bus->voltage = withFloor(advance(bus->stepValue, bus->voltage, tryIndex, t, dx[jacobianOrder()]));
            break;
        case kindGeneratorReactive:
            stepReactive(bus->qMinEffective, bus->qMaxEffective, generatorQLimits && clamp);
            break;
        case kindGeneratorVoltage: {
            stepAngle();
            const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
            if (v <= 0.0) {
                bus->voltage = kFloor;
            } else {
                double V = v;
                backOffByState(*bus, v, bus->heldValue, V);
                bus->voltage = V;
            }
            break;
        }
        case kindShuntStepping:
        case kindShuntAtMax:
        case kindShuntAtMin: {
            stepAngle();
            const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
            double V = v;
            if (v <= 0.0) {
                V = kFloor;
            } else if (bus->stepKind == kindShuntStepping) {
                clampTo(v, bus->vMin, bus->vMax, switchedShuntSteps && clamp, V);
            } else if (bus->stepKind == kindShuntAtMax) {
                if (backOff && v < bus->vMax) V = bus->vMax;
            } else {
                if (backOff && v > bus->vMin) V = bus->vMin;
            }
            bus->voltage = V;
            break;
        }
        case kindLimitReactive:
            stepReactive(bus->qMin, bus->qMax, zBusLimits && clamp);
            break;
        case kindLimitVoltage: {
            stepAngle();
            const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
            const double h = bus->heldValue;
            const double QG = bus->limitSusceptance * v * v;
            bus->reactiveGeneration = QG;
            double V = v;
            if (v <= 0.0) V = kFloor;
            else if (backOff && ((QG >= bus->qMax && v > h) || (QG <= bus->qMin && v < h))) V = h;
            bus->voltage = V;
            bus->reactiveGeneration = bus->limitSusceptance * V * V;
            break;
        }
        case kindRegulated:
            stepAngle();
            if (!remoteVoltageControl) {
                bus->voltage = withFloor(advance(bus->stepValue, bus->voltage, tryIndex, t, d2));
            } else if (bus->regulatorShare >= 1.0) {
                bus->regulatedQ += t * d2;
            } else {
                const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
                if (v <= 0.0) {
                    bus->voltage = kFloor;
                } else {
                    double V = v;
                    if (bus->regulationGroup && bus->regulationGroup->item)
                        backOffByState(*bus->regulationGroup->item, v, bus->heldValue, V);
                    bus->voltage = V;
                }
            }
            break;
        case kindTapVoltage: {
            stepAngle();
            const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
            double V;
            if (!clampTo(v, bus->vMin, bus->vMax, ltcVoltageControl && clamp, V)) V = withFloor(V);
            bus->voltage = V;
            break;
        }
        case kindTapControlled:
            stepAngle();
            if (!ltcVoltageControl) {
                bus->voltage = withFloor(advance(bus->stepValue, bus->voltage, tryIndex, t, d2));
            } else {
                for (Link<Branch>* link = bus->regulatorList; link; link = link->next) {
                    Branch& branch = *link->item;
                    if (branch.type != "R") continue;
                    branch.tap = ClampTap(branch, advance(branch.stepValue, branch.tap, tryIndex, t, d2), clamp);
                }
            }
            break;
        case kindNone:
            break;
        }

        // ---- 6. Regulating transformers ----
        if (flowControl) {
            const int areaRow = (areaControl && (flags & flagArea) != 0) ? 1 : 0;
            for (Link<Branch>* link = bus->regulatorList; link; link = link->next) {
                Branch& branch = *link->item;
                if (!hasAnyLetter(branch.type, "PQMN") || !branch.controlledBus) continue;
                const int row = r + 1 + areaRow + (branch.controlledBus->regulatorCount - branch.regulatorIndex);
                if (branch.type == "RP") {
                    const double v = advance(branch.stepValue, branch.phase, tryIndex, t, dx[row]);
                    clampTo(v, branch.controlMin, branch.controlMax, tapLimits && clamp, branch.phase);
                } else if (branch.type == "RQ") {
                    branch.tap = ClampTap(branch, advance(branch.stepValue, branch.tap, tryIndex, t, dx[row]), clamp);
                } else if (hasAnyLetter(branch.type, "MN")) {
                    const double v = advance(branch.stepValue, branch.flowTarget, tryIndex, t, dx[row]);
                    clampTo(v, branch.quantityMin, branch.quantityMax, flowBandLimits && clamp, branch.flowTarget);
                } else {
                    branch.flowTarget += t * dx[row];
                }
            }
        }

        // ---- 7. Detailed generator model ----
        if (bus->generator) {
            GeneratorData& g = *bus->generator;
            const int g0 = g.firstRow;
            const bool typeV = (flags & flagTypeV) != 0;
            if ((flags & flagStateE) == 0) {
                const double v = advance(bus->emfStepValue, g.eq, tryIndex, t, dx[g0 + 1]);
                if (!clampTo(v, g.eqMin, g.eqMax, generatorEmfLimits && clamp, g.eq)) g.eq = withFloor(g.eq);
            } else {
                const double v = advance(bus->emfStepValue, bus->reactiveGeneration, tryIndex, t, dx[g0 + 1]);
                double QG = v;
                if (!typeV) {
                    clampTo(v, bus->qMinEffective, bus->qMaxEffective, generatorQLimits && clamp, QG);
                } else if (backOff) {
                    const double h = bus->heldValue;
                    if ((g.eq >= g.eqMax && v > h) || (g.eq <= g.eqMin && v < h)) QG = h;
                }
                bus->reactiveGeneration = QG;
            }
            double* middle[] = {&g.delta, &g.vr, &g.vi, &g.ir, &g.ii, &g.vq, &g.vd, &g.iq, &g.id};
            for (int i = 0; i < 9; ++i) *middle[i] += t * dx[g0 + 2 + i];
            if ((flags & flagStateI) == 0) {
                const double v = advance(bus->currentStepValue, g.ia, tryIndex, t, dx[g0 + 11]);
                if (generatorCurrentLimits && clamp && v > g.iaMax) g.ia = g.iaMax;
                else g.ia = withFloor(v);
            } else {
                const double v = advance(bus->currentStepValue, bus->reactiveGeneration, tryIndex, t, dx[g0 + 11]);
                double QG = v;
                if (!typeV) {
                    clampTo(v, bus->qMinEffective, bus->qMaxEffective, generatorQLimits && clamp, QG);
                } else if (backOff) {
                    const double h = bus->heldValue;
                    if (g.ia >= g.iaMax && v > h) QG = h;
                }
                bus->reactiveGeneration = QG;
            }
        }
    }

    // ---- 8. Shared reactive power of remote-regulating generators ----
    if (remoteVoltageControl) {
        for (Bus* bus = network->busList; bus; bus = bus->next) {
            if (!hasAnyLetter(bus->type, "G") || !hasAnyLetter(bus->state, "V") || !bus->voltageBus) continue;
            const Bus& regulated = *bus->voltageBus;
            if (reactiveSharing) bus->regulatorShare = regulated.regulatedQ < 0.0 ? bus->qMinShare : bus->qMaxShare;
            bus->sharedQ = regulated.regulatedQ * bus->regulatorShare;
            clampTo(bus->sharedQ, bus->qMinEffective, bus->qMaxEffective, generatorQLimits && clamp,
                    bus->reactiveGeneration);
        }
    }
}

// The tap clamp: taps are inverse turns ratios and the limits turns ratios; a
// tap within the margin of a limit lands exactly on it.
double Solver::ClampTap(const Branch& branch, double value, bool clampAllowed) const {
    if (!tapLimits || !clampAllowed) return value;
    const double lo = 1.0 / branch.controlMax, hi = 1.0 / branch.controlMin;
    if (value < lo + kTapMargin) return lo;
    if (value > hi - kTapMargin) return hi;
    return value;
}
