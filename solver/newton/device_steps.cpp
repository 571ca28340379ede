// Step application of the HVDC and FACTS unknowns (the same try-and-retry
// scheme as the bus step: on try 0 every clampable variable loads its running
// step value, every try adds t times the correction) and the FACTS limit
// switching after a converged or stalled solve.
#include <algorithm>
#include <cmath>

#include "solver.h"

namespace {

constexpr double kPi = 3.141592654;
constexpr double kTwoPi = 6.283185308;
constexpr double kInverseTwoPi = 0.15915494307111402;
constexpr double kCurrentFloor = 0.0001;

bool holds(const DcConverter& c, const char* word) { return c.mode1 == word || c.mode2 == word; }

// Running value of a clampable unknown: loaded on try 0, moved by t * dx.
double advance(double& stepValue, double present, int tryIndex, double t, double dx) {
    if (tryIndex == 0) stepValue = present;
    stepValue += t * dx;
    return stepValue;
}

// A STATCOM's current angle moved by t * dx and wrapped into [-pi, pi].
double wrappedAngle(double v) {
    const double s = v < 0.0 ? -1.0 : 1.0;
    if (std::fabs(v) > kTwoPi) v -= std::floor(std::fabs(v) * kInverseTwoPi) * s * kTwoPi;
    if (std::fabs(v) > kPi) v -= s * kTwoPi;
    return v;
}

}  // namespace

// Moves the variables of every link (rectifier, inverter, link current) in the
// layout of the HVDC rows; taps clamp at their limits only while
// tapClampAllowed is set, angles always. Needs NumberVariables.
void Solver::ApplyDcLinkStep(double t, int tryIndex, int tapClampAllowed) {
    const double* dx = step.data();
    int row = busUnknownCount;
    for (DcConverter* r = network->dcConverterList; r != nullptr; r = r->next) {
        if (r->kind != "R" || r->partner == nullptr) continue;
        for (DcConverter* c : {r, r->partner}) {
            int slot = 0;
            if (!holds(*c, "VD")) {
                const double v = advance(c->savedUnknowns[slot++], c->dcVoltage, tryIndex, t, dx[++row]);
                const double order = c->dcVoltageOrder;
                const bool pinned =
                    order != 0.0 && ((c->tap >= c->tapMax && v > order) || (c->tap <= c->tapMin && v < order) ||
                                     ((c->mode1.find_first_of("IP") != std::string::npos) && c->tap > c->tapMin &&
                                      v > order));
                c->dcVoltage = pinned ? order : v;
            }
            if (!holds(*c, "AT")) {
                const double v =
                    advance(c->savedUnknowns[slot++], c->tap, tryIndex, t, dx[++row] / c->bridgeFactor);
                if (tapClampAllowed && v > c->tapMax) c->tap = c->tapMax;
                else if (tapClampAllowed && v < c->tapMin) c->tap = c->tapMin;
                else c->tap = v;
            }
            if (!holds(*c, "AL")) {
                const double v = advance(c->savedUnknowns[slot++], std::cos(c->alpha), tryIndex, t, dx[++row]);
                const double order = c->alphaOrder;
                if (v < std::cos(c->alphaMax)) c->alpha = c->alphaMax;
                else if (v > std::cos(c->alphaMin)) c->alpha = c->alphaMin;
                else if (order != 0.0 && ((c->tap >= c->tapMax && v < std::cos(order)) ||
                                          (c->tap <= c->tapMin && v > std::cos(order))))
                    c->alpha = order;
                else c->alpha = std::acos(v);
            }
            if (!holds(*c, "GA")) {
                const double v = advance(c->savedUnknowns[slot++], std::cos(c->gamma), tryIndex, t, dx[++row]);
                c->gamma = std::fabs(v) <= std::cos(c->gammaMin) ? std::acos(v) : c->gammaMin;
            }
            c->apparentPower += t * dx[++row];
            if (!holds(*c, "PA")) c->activePower += t * dx[++row];
            if (!holds(*c, "QA")) c->reactivePower += t * dx[++row];
        }
        if (!holds(*r, "ID") && !holds(*r->partner, "ID")) {
            r->dcCurrent += t * dx[++row];
            r->partner->dcCurrent = r->dcCurrent;
        }
    }
}

// Moves Q, B and the third variable of every SVC: the firing angle within its
// limits, or the floating reference kept on its side of the voltage reference.
void Solver::ApplySvcStep(double t, int tryIndex) {
    const double* dx = step.data();
    int s = busUnknownCount + 11 * (dcConverterCount / 2);
    for (Svc* svc = network->svcList; svc != nullptr; svc = svc->next, s += 3) {
        svc->reactivePower += t * dx[s + 1];
        svc->susceptance += t * dx[s + 2];
        if (svc->mode == "AL") {
            const double v = advance(svc->savedAlpha, svc->alpha, tryIndex, t, dx[s + 3]);
            svc->alpha = v >= svc->alphaMax ? svc->alphaMax : v <= svc->alphaMin ? svc->alphaMin : v;
        } else {
            const double v = advance(svc->savedAlpha, svc->floatingRef, tryIndex, t, dx[s + 3]);
            svc->floatingRef = svc->mode == "MN" ? std::max(v, svc->voltageRef) : std::min(v, svc->voltageRef);
        }
    }
}

// Moves the seven variables of every TCSC; the firing angle stays within its
// limits in every mode.
void Solver::ApplyTcscStep(double t, int tryIndex) {
    const double* dx = step.data();
    int q = busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount;
    for (Tcsc* tcsc = network->tcscList; tcsc != nullptr; tcsc = tcsc->next, q += 7) {
        tcsc->activePower += t * dx[q + 1];
        tcsc->reactiveFrom += t * dx[q + 2];
        tcsc->reactiveTo += t * dx[q + 3];
        tcsc->susceptance += t * dx[q + 4];
        const double v = advance(tcsc->savedAlpha, tcsc->alpha, tryIndex, t, dx[q + 5]);
        tcsc->alpha = v >= tcsc->alphaMax ? tcsc->alphaMax : v <= tcsc->alphaMin ? tcsc->alphaMin : v;
        tcsc->current += t * dx[q + 6];
        tcsc->delta += t * dx[q + 7];
    }
}

// Moves the seven variables of every STATCOM: the current floored and limited
// by the side of its reactive output, or the floating reference kept on its
// side of the voltage reference; the current angle wrapped into [-pi, pi].
void Solver::ApplyStatcomStep(double t, int tryIndex) {
    const double* dx = step.data();
    int s = busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount + tcscUnknownCount;
    for (Statcom* st = network->statcomList; st != nullptr; st = st->next, s += 7) {
        double turn = 0.0;
        if (st->mode == "PW" || st->mode == "AL") {
            // A current stepped below zero is the same phasor with the opposite
            // angle: the magnitude is kept and the angle turned by pi, so that the
            // current can pass zero when its reactive output changes sign. The
            // step value keeps its sign, so each try knows the turn of the last.
            const bool wasTurned = tryIndex > 0 && st->savedCurrent < 0.0;
            const double v = advance(st->savedCurrent, st->current, tryIndex, t, dx[s + 1]);
            const bool turned = v < 0.0;
            if (turned != wasTurned) turn = kPi;
            const double Q = turned != wasTurned ? -st->reactivePower : st->reactivePower;
            const double magnitude = std::fabs(v);
            if (magnitude == 0.0) st->current = kCurrentFloor;
            else if (magnitude >= st->currentLimitInject && Q > 0.0) st->current = st->currentLimitInject;
            else if (magnitude >= st->currentLimitAbsorb && Q < 0.0) st->current = st->currentLimitAbsorb;
            else st->current = magnitude;
        } else {
            const double v = advance(st->savedCurrent, st->floatingRef, tryIndex, t, dx[s + 1]);
            st->floatingRef = st->mode == "MX" ? std::max(v, st->voltageRef) : std::min(v, st->voltageRef);
        }
        st->phi = wrappedAngle(st->phi + t * dx[s + 2] + turn);
        st->dcVoltage += t * dx[s + 3];
        st->modulation += t * dx[s + 4];
        st->alpha += t * dx[s + 5];
        st->activePower += t * dx[s + 6];
        st->reactivePower += t * dx[s + 7];
    }
}

// An SVC at a firing-angle limit holds it (its floating reference becomes the
// variable); one whose floating reference is pinned at the voltage reference
// returns to regulation. 1 when any SVC switched.
int Solver::CheckSvcLimits() {
    int switched = 0;
    int s = busUnknownCount + 11 * (dcConverterCount / 2);
    for (Svc* svc = network->svcList; svc != nullptr; svc = svc->next, s += 3) {
        const int q3 = s + 3;
        if (svc->mode == "AL" && (svc->alpha >= svc->alphaMax || svc->alpha <= svc->alphaMin)) {
            const bool atMax = svc->alpha >= svc->alphaMax;
            svc->mode = atMax ? "MX" : "MN";
            svc->alpha = atMax ? svc->alphaMax : svc->alphaMin;
            svc->floatingRef = svc->voltageRef;
            SaveSwitchedValue(q3, svc->floatingRef);
        } else if ((svc->mode == "MX" && svc->floatingRef >= svc->voltageRef) ||
                   (svc->mode == "MN" && svc->floatingRef <= svc->voltageRef)) {
            svc->alpha = svc->mode == "MX" ? svc->alphaMax : svc->alphaMin;
            svc->mode = "AL";
            svc->floatingRef = svc->voltageRef;
            SaveSwitchedValue(q3, svc->alpha);
        } else {
            continue;
        }
        switched = 1;
    }
    return switched;
}

// A TCSC whose firing angle reaches a limit changes, once, to holding the
// susceptance that its characteristic gives at that limit, so that it can sit
// there. 1 when any TCSC switched.
int Solver::CheckTcscLimits() {
    int switched = 0;
    for (Tcsc* tcsc = network->tcscList; tcsc != nullptr; tcsc = tcsc->next) {
        if (tcsc->mode == "X") continue;
        if (tcsc->alpha < tcsc->alphaMax && tcsc->alpha > tcsc->alphaMin) continue;
        tcsc->alpha = tcsc->alpha >= tcsc->alphaMax ? tcsc->alphaMax : tcsc->alphaMin;
        tcsc->mode = "X";
        tcsc->susceptanceOrder =
            TcscSusceptance(tcsc->alpha, tcsc->capacitorReactance, tcsc->reactorReactance).b;
        switched = 1;
    }
    return switched;
}

// A STATCOM whose current reaches the limit of its side holds it (its
// floating reference becomes the variable); one whose floating reference is
// pinned at the voltage reference returns to its regulating mode, starting
// from the opposite limit. 1 when any STATCOM switched.
int Solver::CheckStatcomLimits() {
    int switched = 0;
    int s = busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount + tcscUnknownCount;
    for (Statcom* st = network->statcomList; st != nullptr; st = st->next, s += 7) {
        const int q1 = s + 1;
        const double Q = st->reactivePower;
        const bool regulating = st->mode == "PW" || st->mode == "AL";
        if (regulating && st->current >= st->currentLimitInject && Q > 0.0) {
            st->mode = "MX";
            st->current = st->currentLimitInject;
            st->floatingRef = st->voltageRef;
            SaveSwitchedValue(q1, st->floatingRef);
        } else if (regulating && st->current >= st->currentLimitAbsorb && Q < 0.0) {
            st->mode = "MN";
            st->current = st->currentLimitAbsorb;
            st->floatingRef = st->voltageRef;
            SaveSwitchedValue(q1, st->floatingRef);
        } else if (st->mode == "MN" && st->floatingRef >= st->voltageRef) {
            st->mode = st->mode2;
            st->current = st->currentLimitInject;
            st->floatingRef = st->voltageRef;
            SaveSwitchedValue(q1, st->current);
        } else if (st->mode == "MX" && st->floatingRef <= st->voltageRef) {
            st->mode = st->mode2;
            st->current = st->currentLimitAbsorb;
            st->floatingRef = st->voltageRef;
            SaveSwitchedValue(q1, st->current);
        } else {
            continue;
        }
        switched = 1;
    }
    return switched;
}
