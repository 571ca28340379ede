// Application of one Newton step try to the bus-side unknowns: angles,
// voltages or reactive generations, slack generations, shared reactive power,
// regulating transformers, detailed generator models and the loading parameter,
// with the distributed slack, the effective limits, clamps, floors and back-offs.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "solver.h"
#include "records/record_walk_ahead.h"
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

// The tap clamp (when active): taps are inverse turns ratios and the limits
// turns ratios; a tap within the margin of a limit lands exactly on it.
double clampTap(const Branch& branch, double value, bool active) {
    if (!active) return value;
    const double lo = 1.0 / branch.controlMax, hi = 1.0 / branch.controlMin;
    if (value < lo + kTapMargin) return lo;
    if (value > hi - kTapMargin) return hi;
    return value;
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
constexpr std::uint8_t flagSlack = 1, flagArea = 2, flagTypeV = 4, flagStateE = 8, flagStateI = 16,
                       flagSharesReactive = 32;  // type "G" holding its voltage (state "V")

// The capital letters of a type code or a state as a set, one bit a letter, so
// that a bus's rule is read in one pass over each (other characters name no
// rule).
constexpr std::uint32_t letter(char c) { return std::uint32_t(1) << (c - 'A'); }
std::uint32_t capitalLetters(std::string_view code) {
    std::uint32_t set = 0;
    for (const char c : code)
        if (c >= 'A' && c <= 'Z') set |= letter(c);
    return set;
}

// The part of a bus record that the step reads: its fields up to the slack
// generation, asked for while the buses before it step.
std::size_t stepFieldBytes(const Bus& bus) { return bytesThrough(bus, bus.slackGeneration); }
constexpr unsigned kStepLookAhead = 4;

// One try of a Newton step and its steps, in the order ApplyBusStep runs them.
// The steps read the solver's settings and the corrections dx; only the slack
// variables' step changes the solver (lambda), the others change bus, branch
// and generator records. Internal to this file, so each step inlines into the
// loop over the buses.
struct BusStepTry {
    Solver& solver;
    const double* dx;
    double t;
    int tryIndex;
    bool clamp;    // limits, tap clamps and back-offs may act
    bool backOff;  // back-offs may act
    Bus* systemSlack = nullptr;

    Bus* stepSlackVariables();
    void readBusRule(Bus* bus) const;
    void stepActiveGeneration(Bus* bus) const;
    void setReactiveLimits(Bus* bus) const;
    void stepAngleAndSecondUnknown(Bus* bus, int r) const;
    void stepRegulatingTransformers(Bus* bus, int r) const;
    void stepGeneratorModel(Bus* bus) const;
    void shareRegulatedReactivePower(const std::vector<Bus*>& sharers) const;

    // The rules of the angle-and-second-unknown step (backOffByState, which two
    // rules call, is marked inline so that it stays in the loop over the buses).
    void stepAngle(Bus* bus, int r) const;
    void stepReactive(Bus* bus, int r, double lo, double hi, bool active) const;
    inline void backOffByState(const Bus& source, double v, double h, double& V) const;
    void stepClampedVoltage(Bus* bus, double d2, bool active) const;
    void stepGeneratorVoltage(Bus* bus, double d2) const;
    void stepShuntVoltage(Bus* bus, double d2) const;
    void stepLimitBusVoltage(Bus* bus, double d2) const;
    void stepRegulatedBus(Bus* bus, double d2) const;
    void stepTapControlledBus(Bus* bus, double d2) const;
};

// ---- Slack variables and the loading parameter ----
// Moves every slack bus's slack generation and then lambda by t times their
// corrections; returns the system slack (systemSlackOf). Runs before any bus's
// generation, which follows lambda under -x.
Bus* BusStepTry::stepSlackVariables() {
    for (ListNode* node = solver.network->slackList; node; node = node->next) {
        Bus* bus = node->item;
        if (const int c = solver.SlackVariableColumn(bus)) bus->slackGeneration += t * dx[c];
    }
    // Lambda is the last unknown while it is the continuation parameter, else
    // the second unknown of the parameter bus.
    if (solver.continuationRun && solver.parameterBus == 0) solver.lambda += t * dx[solver.jacobianOrder()];
    else if (solver.parameterBus) solver.lambda += t * dx[solver.busIndex[solver.parameterBus] + 1];
    return systemSlackOf(solver.network->slackList);
}

// ---- The bus's rule, read from its type and state on the first try ----
// Sets the bus's stepKind and stepFlags from its type code and state, which
// the later tries of the step reuse (so neither may change between tries).
// Every step reads only its own bus's rule, so each bus reads it just before
// its step, while its record is at hand.
void BusStepTry::readBusRule(Bus* bus) const {
    constexpr std::uint32_t A = letter('A'), C = letter('C'), E = letter('E'), G = letter('G'), I = letter('I'),
                            L = letter('L'), M = letter('M'), Q = letter('Q'), R = letter('R'), S = letter('S'),
                            T = letter('T'), V = letter('V'), X = letter('X'), Z = letter('Z');
    const std::string_view code = bus->type;
    const std::uint32_t type = capitalLetters(code), state = capitalLetters(bus->state);
    StepKind kind = kindNone;
    if (code == "B" || code == "BA") kind = kindVoltage;
    else if (type & V) kind = state & V ? kindHeldReactive : kindHeldVoltage;
    else if (type & L) kind = kindLambda;
    else if ((type & G) && solver.remoteVoltageControl) kind = kindVoltage;
    else if (type & (Q | S | G)) kind = state & V ? kindGeneratorReactive : kindGeneratorVoltage;
    else if (type & X) kind = state & X ? kindShuntStepping : state & M ? kindShuntAtMax : kindShuntAtMin;
    else if (type & Z) kind = state & V ? kindLimitReactive : kindLimitVoltage;
    else if (type & C) kind = kindRegulated;
    else if (type & R) kind = kindTapVoltage;
    else if (type & T) kind = kindTapControlled;
    bus->stepKind = kind;
    bus->stepFlags = std::uint8_t((type & S ? flagSlack : 0) | (type & A ? flagArea : 0) | (type & V ? flagTypeV : 0) |
                                  (state & E ? flagStateE : 0) | (state & I ? flagStateI : 0) |
                                  ((type & G) && (state & V) ? flagSharesReactive : 0));
}

// ---- Active generation (distributed slack) ----
// Sets the bus's active generation to its schedule plus its share of its
// reference slack's generation (or of lambda under -x), cut to its effective
// active limit, which it sets with its effective participation.
void BusStepTry::stepActiveGeneration(Bus* bus) const {
    Bus* s = referenceSlack(*bus, systemSlack);
    const double p = bus->participation;
    const double slackGeneration = s ? s->slackGeneration : 0.0;
    double share;
    if (solver.generationFollowsLambda) share = s == bus ? slackGeneration : p * solver.lambda;
    else share = p * slackGeneration;
    double PG = bus->scheduledGeneration + share;
    // The room the apparent-power limit leaves is only taken when that limit acts.
    double limit = solver.noPowerLimits ? kNoLimit : bus->pMax;
    if (!solver.noApparentPowerLimits) {
        const double QG0 = bus->reactiveGeneration;
        const double room = bus->sMax * bus->sMax - QG0 * QG0;
        const double pAvail = room > 0.0 ? std::sqrt(room) : kNoLimit;
        if (!(pAvail >= bus->pMax)) limit = pAvail;
    }
    if (PG > limit) {
        PG = limit;
        bus->participationEffective = 0.0;
    } else {
        bus->participationEffective = p;
    }
    bus->activeGeneration = PG;
    bus->pMaxEffective = limit;
}

// ---- Effective reactive limits ----
// Sets the bus's effective reactive limits: its limits, narrowed to the room
// its apparent-power limit leaves beside the active generation just set.
void BusStepTry::setReactiveLimits(Bus* bus) const {
    const double PG = bus->activeGeneration;
    const double qRoom = bus->sMax * bus->sMax - PG * PG;
    if (solver.noApparentPowerLimits || qRoom <= 0.0) {
        bus->qMaxEffective = bus->qMax;
        bus->qMinEffective = bus->qMin;
    } else {
        const double q = std::sqrt(qRoom);
        bus->qMaxEffective = std::min(bus->qMax, q);
        bus->qMinEffective = std::max(bus->qMin, -q);
    }
}

// ---- Angle and second unknown ----
// Moves the bus's angle (unless it is a slack) and its second unknown, r + 1,
// by the rule of its stepKind: a voltage, a reactive generation, lambda, the
// regulated reactive power or the taps of its regulators. Needs readBusRule.
void BusStepTry::stepAngleAndSecondUnknown(Bus* bus, int r) const {
    const double d2 = dx[r + 1];
    switch (bus->stepKind) {
    case kindVoltage:
        stepAngle(bus, r);
        bus->voltage = withFloor(advance(bus->stepValue, bus->voltage, tryIndex, t, d2));
        break;
    case kindHeldVoltage:
        stepAngle(bus, r);
        stepClampedVoltage(bus, d2, solver.busVoltageLimits && clamp);
        break;
    case kindHeldReactive: {
        stepAngle(bus, r);
        const double v = advance(bus->stepValue, bus->reactiveGeneration, tryIndex, t, d2);
        const double h = bus->heldValue;
        double QG = v;
        if (backOff && ((bus->voltage >= bus->vMax && v > h) || (bus->voltage <= bus->vMin && v < h))) QG = h;
        bus->reactiveGeneration = QG;
        break;
    }
    case kindLambda:  // its second unknown, lambda, moved with the slack variables
        stepAngle(bus, r);
        if (solver.continuationRun)
            bus->voltage = withFloor(advance(bus->stepValue, bus->voltage, tryIndex, t, dx[solver.jacobianOrder()]));
        break;
    case kindGeneratorReactive:
        stepReactive(bus, r, bus->qMinEffective, bus->qMaxEffective, solver.generatorQLimits && clamp);
        break;
    case kindGeneratorVoltage:
        stepAngle(bus, r);
        stepGeneratorVoltage(bus, d2);
        break;
    case kindShuntStepping:
    case kindShuntAtMax:
    case kindShuntAtMin:
        stepAngle(bus, r);
        stepShuntVoltage(bus, d2);
        break;
    case kindLimitReactive:
        stepReactive(bus, r, bus->qMin, bus->qMax, solver.zBusLimits && clamp);
        break;
    case kindLimitVoltage:
        stepAngle(bus, r);
        stepLimitBusVoltage(bus, d2);
        break;
    case kindRegulated:
        stepAngle(bus, r);
        stepRegulatedBus(bus, d2);
        break;
    case kindTapVoltage:
        stepAngle(bus, r);
        stepClampedVoltage(bus, d2, solver.ltcVoltageControl && clamp);
        break;
    case kindTapControlled:
        stepAngle(bus, r);
        stepTapControlledBus(bus, d2);
        break;
    case kindNone:
        break;
    }
}

// The angle, first unknown r, of every bus but a slack.
void BusStepTry::stepAngle(Bus* bus, int r) const {
    if ((bus->stepFlags & flagSlack) == 0) bus->angle += t * dx[r];
}

// The angle, then the reactive generation as the second unknown, clamped to
// [lo, hi] when active.
void BusStepTry::stepReactive(Bus* bus, int r, double lo, double hi, bool active) const {
    stepAngle(bus, r);
    const double v = advance(bus->stepValue, bus->reactiveGeneration, tryIndex, t, dx[r + 1]);
    double QG;
    clampTo(v, lo, hi, active, QG);
    bus->reactiveGeneration = QG;
}

// The voltage as the second unknown, clamped to the bus's voltage limits when
// active, else floored.
void BusStepTry::stepClampedVoltage(Bus* bus, double d2, bool active) const {
    const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
    double V;
    if (!clampTo(v, bus->vMin, bus->vMax, active, V)) V = withFloor(V);
    bus->voltage = V;
}

// The voltage of a generator bus at a limit, floored, with the back-off of
// the limit it holds.
void BusStepTry::stepGeneratorVoltage(Bus* bus, double d2) const {
    const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
    if (v <= 0.0) {
        bus->voltage = kFloor;
    } else {
        double V = v;
        backOffByState(*bus, v, bus->heldValue, V);
        bus->voltage = V;
    }
}

// Back-off rules Q, E and I: V becomes the held value h when the bus's reactive
// source (the bus itself, or the first generator of a regulated bus) holds a
// limit and the stepped voltage v moves past h in that limit's direction.
void BusStepTry::backOffByState(const Bus& source, double v, double h, double& V) const {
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
}

// The voltage of a switched-shunt bus: clamped to its limits while it steps,
// backed off to the limit it holds when at its last or first step.
void BusStepTry::stepShuntVoltage(Bus* bus, double d2) const {
    const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
    double V = v;
    if (v <= 0.0) {
        V = kFloor;
    } else if (bus->stepKind == kindShuntStepping) {
        clampTo(v, bus->vMin, bus->vMax, solver.switchedShuntSteps && clamp, V);
    } else if (bus->stepKind == kindShuntAtMax) {
        if (backOff && v < bus->vMax) V = bus->vMax;
    } else {
        if (backOff && v > bus->vMin) V = bus->vMin;
    }
    bus->voltage = V;
}

// The voltage of a "Z" bus at a reactive limit, and the reactive generation
// of its limit susceptance at that voltage (backed off to the held value).
void BusStepTry::stepLimitBusVoltage(Bus* bus, double d2) const {
    const double v = advance(bus->stepValue, bus->voltage, tryIndex, t, d2);
    const double h = bus->heldValue;
    const double QG = bus->limitSusceptance * v * v;
    bus->reactiveGeneration = QG;
    double V = v;
    if (v <= 0.0) V = kFloor;
    else if (backOff && ((QG >= bus->qMax && v > h) || (QG <= bus->qMin && v < h))) V = h;
    bus->voltage = V;
    bus->reactiveGeneration = bus->limitSusceptance * V * V;
}

// The second unknown of a remotely regulated bus: its voltage, or with remote
// voltage control the regulated reactive power when one generator takes all of
// it, else its voltage with its first generator's back-off.
void BusStepTry::stepRegulatedBus(Bus* bus, double d2) const {
    if (!solver.remoteVoltageControl) {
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
}

// The second unknown of a bus whose voltage transformers regulate: its voltage,
// or with LTC voltage control the tap of every "R" regulator, clamped.
void BusStepTry::stepTapControlledBus(Bus* bus, double d2) const {
    if (!solver.ltcVoltageControl) {
        bus->voltage = withFloor(advance(bus->stepValue, bus->voltage, tryIndex, t, d2));
    } else {
        for (Link<Branch>* link = bus->regulatorList; link; link = link->next) {
            Branch& branch = *link->item;
            if (branch.type != "R") continue;
            branch.tap =
                clampTap(branch, advance(branch.stepValue, branch.tap, tryIndex, t, d2), solver.tapLimits && clamp);
        }
    }
}

// ---- Regulating transformers ----
// Moves the phase, tap or flow target of every flow regulator that controls
// this bus, each by its row after the bus's own (and its area row), with the
// phase, tap and flow band clamps. The caller runs it only with flow control.
void BusStepTry::stepRegulatingTransformers(Bus* bus, int r) const {
    const int areaRow = (solver.areaControl && (bus->stepFlags & flagArea) != 0) ? 1 : 0;
    for (Link<Branch>* link = bus->regulatorList; link; link = link->next) {
        Branch& branch = *link->item;
        if (!hasAnyLetter(branch.type, "PQMN") || !branch.controlledBus) continue;
        const int row = r + 1 + areaRow + (branch.controlledBus->regulatorCount - branch.regulatorIndex);
        if (branch.type == "RP") {
            const double v = advance(branch.stepValue, branch.phase, tryIndex, t, dx[row]);
            clampTo(v, branch.controlMin, branch.controlMax, solver.tapLimits && clamp, branch.phase);
        } else if (branch.type == "RQ") {
            branch.tap = clampTap(branch, advance(branch.stepValue, branch.tap, tryIndex, t, dx[row]),
                                  solver.tapLimits && clamp);
        } else if (hasAnyLetter(branch.type, "MN")) {
            const double v = advance(branch.stepValue, branch.flowTarget, tryIndex, t, dx[row]);
            clampTo(v, branch.quantityMin, branch.quantityMax, solver.flowBandLimits && clamp, branch.flowTarget);
        } else {
            branch.flowTarget += t * dx[row];
        }
    }
}

// ---- Detailed generator model ----
// Moves the eleven unknowns of the bus's generator model: the EMF (or, at its
// limit, the reactive generation), the nine middle ones, and the armature
// current (or, at its limit, the reactive generation). Needs bus->generator.
void BusStepTry::stepGeneratorModel(Bus* bus) const {
    GeneratorData& g = *bus->generator;
    const int g0 = g.firstRow;
    const std::uint8_t flags = bus->stepFlags;
    const bool typeV = (flags & flagTypeV) != 0;
    if ((flags & flagStateE) == 0) {
        const double v = advance(bus->emfStepValue, g.eq, tryIndex, t, dx[g0 + 1]);
        if (!clampTo(v, g.eqMin, g.eqMax, solver.generatorEmfLimits && clamp, g.eq)) g.eq = withFloor(g.eq);
    } else {
        const double v = advance(bus->emfStepValue, bus->reactiveGeneration, tryIndex, t, dx[g0 + 1]);
        double QG = v;
        if (!typeV) {
            clampTo(v, bus->qMinEffective, bus->qMaxEffective, solver.generatorQLimits && clamp, QG);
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
        if (solver.generatorCurrentLimits && clamp && v > g.iaMax) g.ia = g.iaMax;
        else g.ia = withFloor(v);
    } else {
        const double v = advance(bus->currentStepValue, bus->reactiveGeneration, tryIndex, t, dx[g0 + 11]);
        double QG = v;
        if (!typeV) {
            clampTo(v, bus->qMinEffective, bus->qMaxEffective, solver.generatorQLimits && clamp, QG);
        } else if (backOff) {
            const double h = bus->heldValue;
            if (g.ia >= g.iaMax && v > h) QG = h;
        }
        bus->reactiveGeneration = QG;
    }
}

// ---- Shared reactive power of remote-regulating generators ----
// Gives every remote-regulating generator holding its voltage (`sharers`, in
// bus list order, each with its voltage bus) its share of its regulated bus's
// reactive power, clamped to its effective limits. Runs after every bus has
// moved; the caller runs it only with remote voltage control.
void BusStepTry::shareRegulatedReactivePower(const std::vector<Bus*>& sharers) const {
    for (Bus* bus : sharers) {
        const Bus& regulated = *bus->voltageBus;
        if (solver.reactiveSharing)
            bus->regulatorShare = regulated.regulatedQ < 0.0 ? bus->qMinShare : bus->qMaxShare;
        bus->sharedQ = regulated.regulatedQ * bus->regulatorShare;
        clampTo(bus->sharedQ, bus->qMinEffective, bus->qMaxEffective, solver.generatorQLimits && clamp,
                bus->reactiveGeneration);
    }
}

}  // namespace

// Moves every bus-side unknown by t times the correction in `step` (see the
// file comment). tryIndex 0 loads the running step values and reads each
// bus's type code and state, which later tries reuse (so none may change
// between tries of one step); clampAllowed lets limits, tap clamps and
// back-offs act; backOffAllowed lets back-offs act. Never changes a type code
// or control state. Needs NumberVariables.
void Solver::ApplyBusStep(double t, int tryIndex, int clampAllowed, int backOffAllowed) {
    const bool clamp = clampAllowed != 0;
    BusStepTry at{*this, step.data(), t, tryIndex, clamp, clamp && backOffAllowed != 0};
    at.systemSlack = at.stepSlackVariables();
    // The generators that share their regulated bus's reactive power, met on
    // the way, so that the sharing after the walk reads them alone.
    std::vector<Bus*> sharers;
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        prefetchRecordAhead(bus, kStepLookAhead, stepFieldBytes(*bus));
        const int r = busIndex[bus->index];
        if (tryIndex == 0) at.readBusRule(bus);
        at.stepActiveGeneration(bus);
        at.setReactiveLimits(bus);
        at.stepAngleAndSecondUnknown(bus, r);
        if (flowControl) at.stepRegulatingTransformers(bus, r);
        if (bus->generator) at.stepGeneratorModel(bus);
        if (remoteVoltageControl && (bus->stepFlags & flagSharesReactive) != 0 && bus->voltageBus)
            sharers.push_back(bus);
    }
    if (remoteVoltageControl) at.shareRegulatedReactivePower(sharers);
}
