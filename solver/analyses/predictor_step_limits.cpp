// The predictor rules of regulating branches, detailed generators, the
// reactive sharing of remotely regulated buses and the HVDC and FACTS devices:
// the parts of ApplyPredictorStep beyond the two variables of each bus. Device
// variables are never frozen and their clamps are not counted.
#include <algorithm>
#include <cmath>

#include "text/number_text.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

constexpr double kFloor = 1e-5;
constexpr double kTapMargin = 1e-5;
constexpr double kStatcomFloor = 0.0001;

bool isModeWord(const DcConverter& converter, const char* word) {
    return converter.mode1 == word || converter.mode2 == word;
}

}  // namespace

// The tap rule: limits are turns ratios, the tap their reciprocal; a tap within
// the margin of a limit lands on it. Counted as a bus-side clamp.
double Solver::PredictTap(PredictorPass& pass, int slot, Branch& branch, double predicted) {
    if (!tapLimits) return predicted;
    const double lo = 1.0 / branch.controlMax, hi = 1.0 / branch.controlMin;
    if (predicted <= lo + kTapMargin) return ClampPredicted(pass, slot, predicted, lo, true);
    if (predicted >= hi - kTapMargin) return ClampPredicted(pass, slot, predicted, hi, true);
    return predicted;
}

// Phase shift, tap or flow target of every flow regulator controlled at `bus`.
// Under -d an upper clamp of a phase or flow target is written to the log.
void Solver::PredictRegulators(PredictorPass& pass, Bus& bus) {
    if (!flowControl) return;
    const int S = busIndex[bus.index];
    const int areaRow = areaControl && hasAnyLetter(bus.type, "A") ? 1 : 0;
    for (Link<Branch>* link = bus.regulatorList; link; link = link->next) {
        Branch& branch = *link->item;
        if (!hasAnyLetter(branch.type, "PQNM")) continue;
        const int slot = S + bus.regulatorCount - branch.regulatorIndex + 1 + areaRow;
        auto upperMessage = [&](double predicted, double limit) {
            if (!HasOption('d') || tangent[slot] == 0.0) return;
            Log() << branch.type << ' ' << branch.fromBus->number << ' ' << branch.fromBus->name << ' '
                  << branch.toBus->number << ' ' << branch.toBus->name << " Max "
                  << formatFixed(std::fabs((predicted - limit) / tangent[slot]), 6) << '\n';
        };
        // A band [lo, hi] on the predicted value, the upper clamp reported.
        auto band = [&](double predicted, double lo, double hi, bool active) {
            if (!active) return predicted;
            if (predicted >= hi) {
                upperMessage(predicted, hi);
                return ClampPredicted(pass, slot, predicted, hi, true);
            }
            if (predicted <= lo) return ClampPredicted(pass, slot, predicted, lo, true);
            return predicted;
        };
        if (branch.type == "RP") {
            const double x = PredictVariable(pass, slot, branch.phase, true);
            if (pass.apply) branch.phase = band(x, branch.controlMin, branch.controlMax, tapLimits != 0);
        } else if (branch.type == "RQ") {
            const double x = PredictVariable(pass, slot, branch.tap, true);
            if (pass.apply) branch.tap = PredictTap(pass, slot, branch, x);
        } else {
            const double x = PredictVariable(pass, slot, branch.flowTarget, true);
            const bool limited = hasAnyLetter(branch.type, "MN") && flowBandLimits;
            if (pass.apply) branch.flowTarget = band(x, branch.quantityMin, branch.quantityMax, limited);
        }
    }
}

// The eleven variables of a detailed generator model.
void Solver::PredictGeneratorModel(PredictorPass& pass, Bus& bus) {
    if (!bus.generator) return;
    GeneratorData& g = *bus.generator;
    const int f = g.firstRow;
    const double held = bus.heldValue;
    const bool voltageType = hasAnyLetter(bus.type, "V");
    // QG in a generator slot: back-off on a voltage-limited bus, else its Q limits.
    auto reactive = [&](int slot, double q, bool holdUp, bool holdDown) {
        bus.reactiveGeneration = q;
        if (voltageType) {
            if (pass.backOff && ((holdUp && q >= held) || (holdDown && q <= held)))
                bus.reactiveGeneration = ClampPredicted(pass, slot, q, held, true);
        } else if (generatorQLimits) {
            if (q >= bus.qMaxEffective) bus.reactiveGeneration = ClampPredicted(pass, slot, q, bus.qMaxEffective, true);
            else if (q <= bus.qMinEffective)
                bus.reactiveGeneration = ClampPredicted(pass, slot, q, bus.qMinEffective, true);
        }
    };

    // ---- Slot 1: EMF, or QG while the EMF holds its limit ----
    if (hasAnyLetter(bus.state, "E")) {
        const double q = PredictVariable(pass, f + 1, bus.reactiveGeneration, true);
        if (pass.apply) reactive(f + 1, q, g.eq >= g.eqMax, g.eq <= g.eqMin);
    } else {
        const double x = PredictVariable(pass, f + 1, g.eq, true);
        if (pass.apply) {
            if (generatorEmfLimits && x >= g.eqMax) g.eq = ClampPredicted(pass, f + 1, x, g.eqMax, true);
            else if (generatorEmfLimits && x <= g.eqMin) g.eq = ClampPredicted(pass, f + 1, x, g.eqMin, true);
            else if (x <= 0.0) g.eq = ClampPredicted(pass, f + 1, x, kFloor, true);
            else g.eq = x;
        }
    }

    // ---- Slots 2-10: free ----
    double* free[9] = {&g.delta, &g.vr, &g.vi, &g.ir, &g.ii, &g.vq, &g.vd, &g.iq, &g.id};
    for (int k = 0; k < 9; ++k) *free[k] = PredictVariable(pass, f + 2 + k, *free[k], true);

    // ---- Slot 11: armature current, or QG while it holds its limit ----
    if (hasAnyLetter(bus.state, "I")) {
        const double q = PredictVariable(pass, f + 11, bus.reactiveGeneration, true);
        if (pass.apply) reactive(f + 11, q, g.ia >= g.iaMax, false);
    } else {
        const double x = PredictVariable(pass, f + 11, g.ia, true);
        if (pass.apply) {
            if (generatorCurrentLimits && x >= g.iaMax) g.ia = ClampPredicted(pass, f + 11, x, g.iaMax, true);
            else if (x <= 0.0) g.ia = ClampPredicted(pass, f + 11, x, kFloor, true);
            else g.ia = x;
        }
    }
}

// QG of every generator that shares the reactive power of a remotely regulated
// bus, from that bus's predicted regulated Q.
void Solver::PredictReactiveSharing(PredictorPass& pass) {
    if (!remoteVoltageControl) return;
    for (Bus* bus = network->busList; bus; bus = bus->next) {
        if (!hasAnyLetter(bus->type, "G") || !hasAnyLetter(bus->state, "V") || !bus->voltageBus) continue;
        const int k = busIndex[bus->voltageBus->index] + 1;
        const double q = (savedState[k] + tangent[k]) * bus->regulatorShare;
        bus->reactiveGeneration = q;
        if (!generatorQLimits) continue;
        if (q >= bus->qMaxEffective)
            bus->reactiveGeneration = ClampPredicted(pass, k, q, bus->qMaxEffective, true, bus->regulatorShare);
        else if (q <= bus->qMinEffective)
            bus->reactiveGeneration = ClampPredicted(pass, k, q, bus->qMinEffective, true, bus->regulatorShare);
    }
}

// The variables of every two-terminal HVDC link, in the layout of the
// continuation row: each converter's free quantities, then the link current.
void Solver::PredictDcLinks(PredictorPass& pass) {
    int link = 0;
    for (DcConverter* rectifier = network->dcConverterList; rectifier; rectifier = rectifier->next) {
        if (rectifier->kind != "R" || !rectifier->partner) continue;
        int slot = busUnknownCount + 11 * link++;
        for (DcConverter* c : {rectifier, rectifier->partner}) {
            const bool inverter = c != rectifier;
            if (!isModeWord(*c, "VD")) {
                const double x = PredictVariable(pass, ++slot, c->dcVoltage, false);
                if (pass.apply) {
                    c->dcVoltage = x;
                    const double order = c->dcVoltageOrder;
                    if (inverter && ((c->tap >= c->tapMax && x >= order) || (c->tap <= c->tapMin && x <= order) ||
                                     (hasAnyLetter(c->mode2, "IP") && c->tap > c->tapMin && x >= order)))
                        c->dcVoltage = ClampPredicted(pass, slot, x, order, false);
                }
            }
            if (!isModeWord(*c, "AT")) {
                const double x = PredictVariable(pass, ++slot, c->tap * c->bridgeFactor, false);
                if (pass.apply) {
                    c->tap = x / c->bridgeFactor;
                    if (c->tap >= c->tapMax) {
                        ClampPredicted(pass, slot, c->tap * c->bridgeFactor, c->tapMax * c->bridgeFactor, false);
                        c->tap = c->tapMax;
                    } else if (c->tap <= c->tapMin) {
                        ClampPredicted(pass, slot, c->tap * c->bridgeFactor, c->tapMin * c->bridgeFactor, false);
                        c->tap = c->tapMin;
                    }
                }
            }
            if (!isModeWord(*c, "AL")) {
                const double x = PredictVariable(pass, ++slot, std::cos(c->alpha), false);
                if (pass.apply) {
                    c->savedUnknowns[0] = x;
                    const double cosMin = std::cos(c->alphaMin), cosOrder = std::cos(c->alphaOrder);
                    if (x >= cosMin) {
                        ClampPredicted(pass, slot, x, cosMin, false);
                        c->alpha = c->alphaMin;
                    } else if (!inverter &&
                               ((c->tap >= c->tapMax && x <= cosOrder) || (c->tap <= c->tapMin && x >= cosOrder))) {
                        ClampPredicted(pass, slot, x, cosOrder, false);
                        c->alpha = c->alphaOrder;
                    } else if (x <= std::cos(c->alphaMax)) {
                        // Held at its maximum, as the corrector's step holds it,
                        // so that the step is cut to land there.
                        ClampPredicted(pass, slot, x, std::cos(c->alphaMax), false);
                        c->alpha = c->alphaMax;
                        if (!inverter) firingAngleAtMaximum = c;
                    } else {
                        c->alpha = std::acos(std::max(-1.0, x));
                    }
                }
            }
            if (!isModeWord(*c, "GA")) {
                const double x = PredictVariable(pass, ++slot, std::cos(c->gamma), false);
                if (pass.apply) {
                    c->savedUnknowns[0] = x;
                    const double cosMin = std::cos(c->gammaMin);
                    if (x >= cosMin) {
                        ClampPredicted(pass, slot, x, cosMin, false);
                        c->gamma = c->gammaMin;
                    } else {
                        c->gamma = std::acos(std::max(-1.0, x));
                    }
                }
            }
            c->apparentPower = PredictVariable(pass, ++slot, c->apparentPower, false);
            if (!isModeWord(*c, "PA")) c->activePower = PredictVariable(pass, ++slot, c->activePower, false);
            if (!isModeWord(*c, "QA")) c->reactivePower = PredictVariable(pass, ++slot, c->reactivePower, false);
        }
        if (!isModeWord(*rectifier, "ID") && !isModeWord(*rectifier->partner, "ID")) {
            const double x = PredictVariable(pass, ++slot, rectifier->dcCurrent, false);
            rectifier->dcCurrent = x;
            rectifier->partner->dcCurrent = x;
        }
    }
}

// Three variables per SVC; the third is the firing angle in mode "AL", else
// the floating voltage reference.
void Solver::PredictSvcs(PredictorPass& pass) {
    int slot = busUnknownCount + 11 * (dcConverterCount / 2);
    for (Svc* svc = network->svcList; svc; svc = svc->next) {
        svc->reactivePower = PredictVariable(pass, ++slot, svc->reactivePower, false);
        svc->susceptance = PredictVariable(pass, ++slot, svc->susceptance, false);
        ++slot;
        if (svc->mode == "AL") {
            const double x = PredictVariable(pass, slot, svc->alpha, false);
            if (!pass.apply) continue;
            svc->savedAlpha = x;
            svc->alpha = x;
            if (x >= svc->alphaMax) svc->alpha = ClampPredicted(pass, slot, x, svc->alphaMax, false);
            else if (x <= svc->alphaMin) svc->alpha = ClampPredicted(pass, slot, x, svc->alphaMin, false);
        } else {
            const double x = PredictVariable(pass, slot, svc->floatingRef, false);
            if (!pass.apply) continue;
            svc->savedAlpha = x;
            svc->floatingRef = x;
            const bool clamp = svc->mode == "MN" ? x <= svc->voltageRef : x >= svc->voltageRef;
            if (clamp) svc->floatingRef = ClampPredicted(pass, slot, x, svc->voltageRef, false);
        }
    }
}

// Seven variables per TCSC; only the firing angle has limits.
void Solver::PredictTcscs(PredictorPass& pass) {
    int slot = busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount;
    for (Tcsc* tcsc = network->tcscList; tcsc; tcsc = tcsc->next) {
        for (double* value : {&tcsc->activePower, &tcsc->reactiveFrom, &tcsc->reactiveTo, &tcsc->susceptance})
            *value = PredictVariable(pass, ++slot, *value, false);
        const double x = PredictVariable(pass, ++slot, tcsc->alpha, false);
        if (pass.apply) {
            tcsc->savedAlpha = x;
            tcsc->alpha = x;
            if (x >= tcsc->alphaMax) tcsc->alpha = ClampPredicted(pass, slot, x, tcsc->alphaMax, false);
            else if (x <= tcsc->alphaMin) tcsc->alpha = ClampPredicted(pass, slot, x, tcsc->alphaMin, false);
        }
        tcsc->current = PredictVariable(pass, ++slot, tcsc->current, false);
        tcsc->delta = PredictVariable(pass, ++slot, tcsc->delta, false);
    }
}

// Seven variables per STATCOM; the first is its current (modes "PW", "AL") or
// its floating voltage reference, with the limits of the mode.
void Solver::PredictStatcoms(PredictorPass& pass) {
    int slot = busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount + tcscUnknownCount;
    for (Statcom* s = network->statcomList; s; s = s->next) {
        ++slot;
        const bool currentMode = s->mode == "PW" || s->mode == "AL";
        const double x = PredictVariable(pass, slot, currentMode ? s->current : s->floatingRef, false);
        if (pass.apply) {
            s->savedCurrent = x;
            if (currentMode) {
                s->current = x;
                if (x <= 0.0) s->current = ClampPredicted(pass, slot, x, kStatcomFloor, false);
                else if (x >= s->currentLimitInject && s->reactivePower > 0.0)
                    s->current = ClampPredicted(pass, slot, x, s->currentLimitInject, false);
                else if (x >= s->currentLimitAbsorb && s->reactivePower < 0.0)
                    s->current = ClampPredicted(pass, slot, x, s->currentLimitAbsorb, false);
            } else {
                s->floatingRef = x;
                const bool clamp = s->mode == "MX" ? x <= s->voltageRef : x >= s->voltageRef;
                if (clamp) s->floatingRef = ClampPredicted(pass, slot, x, s->voltageRef, false);
            }
        }
        for (double* value : {&s->phi, &s->dcVoltage, &s->modulation, &s->alpha, &s->activePower, &s->reactivePower})
            *value = PredictVariable(pass, ++slot, *value, false);
    }
}

// The first converter whose free firing or extinction angle lies outside its
// limits (by more than a few roundings), else null: a corrected point is
// accepted only with every free converter angle inside its limits.
DcConverter* Solver::DcAngleOutsideLimits() const {
    constexpr double kSlack = 1e-9;
    for (DcConverter* r = network->dcConverterList; r; r = r->next) {
        if (r->kind != "R" || !r->partner) continue;
        for (DcConverter* c : {r, r->partner}) {
            if (!isModeWord(*c, "AL") && (c->alpha > c->alphaMax + kSlack || c->alpha < c->alphaMin - kSlack))
                return c;
            if (!isModeWord(*c, "GA") && c->gamma < c->gammaMin - kSlack) return c;
        }
    }
    return nullptr;
}
