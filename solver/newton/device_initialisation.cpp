// Initialisation of the HVDC links and FACTS devices: conversion of the card
// values to per unit on the system base with angles in radians, and starting
// values of every device unknown from the starting bus voltages and angles.
// Runs once per run, after the case and the auxiliary files are read and before
// the equations are numbered.
#include <algorithm>
#include <cmath>
#include <optional>

#include "newton/dc_transfer_estimate.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

constexpr double kPi = 3.141592654;
constexpr double kTwoPi = 6.283185308;
constexpr double kHalfPi = 1.570796327;

// The SVC's firing angle at which its susceptance carries the regulating
// current: a damped Newton iteration on x = 2 alpha for
// sin(x) - x + 2 pi = c, started at x = pi.
double svcFiringAngle(double c) {
    double x = kPi;
    double previous = 0.0;
    for (int iteration = 0; iteration <= 10; ++iteration) {
        const double f = std::sin(x) - x + kTwoPi - c;
        if (std::fabs(f) <= 0.001) break;
        const double d = std::cos(x) - 1.0;
        if (d == 0.0) break;
        double dx = -f / d;
        double w = 0.5;
        if (iteration > 0 && std::fabs(dx) > std::fabs(previous)) {
            for (int k = 0; k < 11; ++k) {
                dx *= w;
                if (std::fabs(dx) < std::fabs(previous)) break;
                w *= 0.5;
            }
        }
        x += dx;
        previous = dx;
        if (w < 0.001) break;
    }
    return x / 2.0;
}

// The sign of Vf - Vt that the reactive balance of the two ends of a series
// device of susceptance B (capacitive positive) gives when every other bus
// keeps its starting voltage: a linear estimate with the voltages near one, in
// which a bus of type "B" is free and every other bus holds its voltage.
// Returns 0 when neither end is free or the estimate is singular.
double seriesVoltageSideEstimate(const Bus* f, const Bus* t, double B) {
    const bool freeF = f->type == "B", freeT = t->type == "B";
    if (!freeF && !freeT) return 0.0;
    // Row of end e against the other end o: a Ve + c Vo = r.
    auto row = [B](const Bus* e, const Bus* o, double& a, double& c, double& r) {
        a = -B;
        c = B;
        r = -(e->loadQ0 - e->reactiveGeneration);
        for (const Link<Branch>* l = e->branchList; l != nullptr; l = l->next) {
            const Branch* br = l->item;
            const Bus* j = br->fromBus == e ? br->toBus : br->fromBus;
            a -= br->b;
            if (j == o) c += br->b;
            else r -= br->b * j->voltage;
        }
    };
    double aF = 0.0, cF = 0.0, rF = 0.0, aT = 0.0, cT = 0.0, rT = 0.0;
    row(f, t, aF, cF, rF);
    row(t, f, aT, cT, rT);
    double Vf = f->voltage, Vt = t->voltage;
    if (freeF && freeT) {
        const double det = aF * aT - cF * cT;
        if (std::fabs(det) < 1e-9 * (std::fabs(aF * aT) + std::fabs(cF * cT))) return 0.0;
        Vf = (rF * aT - cF * rT) / det;
        Vt = (aF * rT - cT * rF) / det;
    } else if (freeF) {
        if (aF == 0.0) return 0.0;
        Vf = (rF - cF * Vt) / aF;
    } else {
        if (aT == 0.0) return 0.0;
        Vt = (rT - cT * Vf) / aT;
    }
    return Vf > Vt ? 1.0 : Vf < Vt ? -1.0 : 0.0;
}

// True when a branch joins buses a and b.
bool joinedByBranch(const Bus* a, const Bus* b) {
    for (const Link<Branch>* l = a->branchList; l != nullptr; l = l->next)
        if ((l->item->fromBus == a && l->item->toBus == b) || (l->item->fromBus == b && l->item->toBus == a)) return true;
    return false;
}

// The firing angle in [amin, amax] at which a TCSC has susceptance B; needs
// B(amin) < B < B(amax) (the susceptance rises with the angle above resonance).
double tcscAngleOfSusceptance(double B, double amin, double amax, double Xc, double XL) {
    double lo = amin, hi = amax;
    for (int step = 0; step < 60; ++step) {
        const double mid = 0.5 * (lo + hi);
        if (Solver::TcscSusceptance(mid, Xc, XL).b < B) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

// The starting firing angle of a power order P (pu, from k to m) on a TCSC
// that resonates with the network between its ends inside its angle range, or
// none when it does not. `dc` is the network between the ends with no device.
// In the DC estimate the device of susceptance B carries
//     P(B) = -B openAngle / (1 - B reactance),
// which runs to infinity at B = 1/reactance: there the capacitive device and
// the inductive network around it circulate power, and each side of that
// resonance carries flows the other cannot (no one starting angle serves
// both). The start takes the susceptance whose estimated flow is the order,
// 3 % of the angle range farther from the resonance: the estimate leaves out
// the voltage rise that the circulating flow brings, so the solution lies
// farther from the resonance than the estimate (5 to 10 % of the range with a
// line in parallel), and a start on the near side can cross to the
// resonance's other side. An order the estimate finds out of reach gets none
// and keeps the start just above the lowest angle: near the resonance the AC
// network may still carry it (the end voltages swing, a generator reaches a
// reactive limit), and a start at a limit would hold that limit instead.
std::optional<double> resonantPowerOrderStart(double P, const DcTransfer& dc, double amin, double amax, double Xc,
                                              double XL) {
    if (!(dc.reactance > 0.0) || !(amax > amin)) return std::nullopt;
    const double lowest = Solver::TcscSusceptance(amin, Xc, XL).b;
    const double highest = Solver::TcscSusceptance(amax, Xc, XL).b;
    const double resonance = 1.0 / dc.reactance;
    if (!(lowest < resonance && resonance < highest)) return std::nullopt;
    const double range = amax - amin;
    const double inside = 0.01 * range;
    const double denominator = P * dc.reactance - dc.openAngle;
    const double B = denominator != 0.0 ? P / denominator : -1.0;
    if (!(lowest < B && B < highest)) return std::nullopt;
    const double resonant = tcscAngleOfSusceptance(resonance, amin, amax, Xc, XL);
    double alpha = tcscAngleOfSusceptance(B, amin, amax, Xc, XL);
    alpha += alpha > resonant ? 0.03 * range : -0.03 * range;
    return std::clamp(alpha, amin + inside, amax - inside);
}

}  // namespace

// Per-unit values and starting point of every link (rectifier and partner).
// Needs CompleteNetwork: kinds, partners, angles and taps are complete.
void Solver::InitDcLinks() {
    for (DcConverter* r = network->dcConverterList; r != nullptr; r = r->next) {
        if (r->kind != "R" || r->partner == nullptr) continue;
        DcConverter* i = r->partner;
        const double Vr = r->acBus->voltage;
        const double Vi = i->acBus->voltage;

        // ---- operating values in kV, kA, MW and MVAr ----
        double Id = r->dcCurrent * 0.001;
        if (r->dcVoltage <= 0.0)
            r->dcVoltage = std::fabs(r->tap * r->bridgeFactor * (r->dcBaseKv * Vr) * dcVoltageFactor *
                                         std::cos(r->alpha * degreeFactor) -
                                     r->commutatingReactance * dcReactanceFactor * Id);
        if (i->dcVoltage <= 0.0)
            i->dcVoltage = std::fabs(i->tap * i->bridgeFactor * (i->dcBaseKv * Vi) * dcVoltageFactor *
                                         std::cos(i->gamma * degreeFactor) -
                                     i->commutatingReactance * dcReactanceFactor * Id);
        if (Id <= 0.0) {
            Id = std::fabs(r->dcVoltage - i->dcVoltage) / r->dcResistance;
            r->dcCurrent = Id;
            i->dcCurrent = Id;
        }
        for (DcConverter* c : {r, i}) {
            const double angle = (c == r ? r->alpha : i->gamma) * degreeFactor;
            if (c->activePower <= 0.0) c->activePower = Id * c->dcVoltage;
            if (c->reactivePower <= 0.0) c->reactivePower = c->dcVoltage * Id * std::tan(std::acos(std::cos(angle)));
        }

        // ---- per unit on the rectifier's base ----
        const double Vb = r->dcBaseKv;
        const double Ib = mvaBase / Vb;
        const double resistance = r->dcResistance * Ib / Vb;
        const double inductance = r->inductance * Ib / Vb;
        i->bridgeFactor = i->dcBaseKv * i->bridgeFactor / Vb;
        for (DcConverter* c : {r, i}) {
            c->dcBaseKv = Vb;
            c->dcResistance = resistance;
            c->inductance = inductance;
            c->dcCurrent = Id / Ib;
            c->dcVoltage /= Vb;
            c->commutatingReactance = Ib * c->commutatingReactance / Vb;
            c->alpha *= degreeFactor;
            c->gamma *= degreeFactor;
            c->alphaMin *= degreeFactor;
            c->alphaMax *= degreeFactor;
            c->gammaMin *= degreeFactor;
        }
        r->activePower = -r->activePower / mvaBase;
        i->activePower = i->activePower / mvaBase;
        r->reactivePower = -r->reactivePower / mvaBase;
        i->reactivePower = -i->reactivePower / mvaBase;
        for (DcConverter* c : {r, i})
            c->apparentPower = std::sqrt(c->activePower * c->activePower + c->reactivePower * c->reactivePower);
    }
}

// Per-unit reactances and slope, the firing angle (found when not given), its
// limit state and the starting susceptance and reactive power of every SVC.
void Solver::InitSvcs() {
    for (Svc* svc = network->svcList; svc != nullptr; svc = svc->next) {
        const double V = svc->bus->voltage;
        const double Vr = svc->regulatedBus->voltage;
        const double Sb = svc->baseMva;

        // ---- system base ----
        const double xs = svc->slope * mvaBase * 0.01 / Sb;
        const double Ireg = xs != 0.0 ? (Vr - svc->voltageRef) / xs : 0.0;
        const double XL = mvaBase * svc->reactorReactance / Sb;
        const double Xc = svc->capacitorReactance * mvaBase / Sb;
        svc->alpha *= degreeFactor;
        svc->alphaMin *= degreeFactor;
        svc->alphaMax *= degreeFactor;

        // ---- firing angle and limit state ----
        if (svc->alpha == 0.0) svc->alpha = svcFiringAngle((1.0 / Xc + Ireg / V) * XL * kPi);
        if (svc->alpha <= svc->alphaMin) {
            svc->alpha = svc->alphaMin;
            svc->mode = "MN";
        } else if (svc->alpha >= svc->alphaMax) {
            svc->alpha = svc->alphaMax;
            svc->mode = "MX";
        }

        // ---- starting values ----
        svc->susceptance = (2.0 * (kPi - svc->alpha) + std::sin(2.0 * svc->alpha)) / (XL * kPi);
        svc->capacitorReactance = Xc;
        svc->reactorReactance = XL;
        svc->floatingRef = svc->voltageRef;
        svc->reactivePower = V * V / Xc - svc->susceptance * V * V;
        svc->slope = xs;
    }
}

namespace {

// What the steps of one TCSC's initialisation share: the device and its ends,
// the system values they convert with, and what each step hands to the next.
struct TcscStart {
    TcscStart(Tcsc& device, double systemMvaBase, double radiansPerDegree)
        : tcsc(device), f(device.fromBus), t(device.toBus), mvaBase(systemMvaBase), degreeFactor(radiansPerDegree),
          flatAcross(f->angle == t->angle) {}
    Tcsc& tcsc;
    Bus* f;
    Bus* t;
    const double mvaBase;
    const double degreeFactor;
    const bool flatAcross;     // both ends started at one angle
    double Xc = 0.0;           // reactances per unit on the system base
    double XL = 0.0;
    double w = 0.0;            // sqrt(Xc / XL)
    double alpha = 0.0;        // starting firing angle
    bool alphaGiven = false;   // the card's firing angle lies inside its limits
    double B = 0.0;            // starting susceptance
};

// The ends start d apart (from minus to): the to bus moves, or the from bus
// when the to bus is the slack.
void startEndsApart(Bus* f, Bus* t, double d) {
    if (!hasAnyLetter(t->type, "S")) t->angle = f->angle - d;
    else if (!hasAnyLetter(f->type, "S")) f->angle = t->angle + d;
}

// The susceptance of a TCSC with per-unit capacitive reactance Xc and
// w = sqrt(Xc / XL) at firing angle `angle` (radians).
double tcscSusceptanceAt(double angle, double w, double Xc) {
    const double a = angle - kPi, b = w * a;
    const double w2 = w * w, w3 = w2 * w, w4 = w2 * w2;
    const double D = ((2.0 * angle - kPi) * w4 + kPi) * std::cos(b) - 2.0 * angle * w2 * std::cos(b) +
                     std::sin(2.0 * angle - kTwoPi) * std::cos(b) * (w4 - w2) -
                     4.0 * w3 * std::cos(a) * std::cos(a) * std::sin(b) +
                     4.0 * w2 * std::sin(a) * std::cos(a) * std::cos(b);
    return kPi * (w4 - 2.0 * w2 + 1.0) * std::cos(b) / Xc / D;
}

// ---- Starting angle across the device ----
// Moves the angle of one end so that the starting flow is not zero, and for an
// angle order sets the ends that far apart. Reads the card's mode and order
// (still in degrees); changes bus angles only.
void startAngleAcross(TcscStart& s) {
    Tcsc* tcsc = &s.tcsc;
    Bus* f = s.f;
    Bus* t = s.t;
    // A starting angle of -0.01 rad across the device, so that its starting
    // flow is not zero: the to bus takes it, or the from bus when the to bus
    // is the slack, whose angle is the reference and is never moved.
    if (t->angle == 0.0) {
        if (!hasAnyLetter(t->type, "S")) t->angle = 0.01;
        else if (!hasAnyLetter(f->type, "S")) f->angle -= 0.01;
    }
    // An angle order: the two ends start that far apart, so that the flows
    // start consistent with it (a start far from it can lead the iteration
    // past the largest susceptance the firing angle gives).
    if (tcsc->mode == "D") {
        const double d = tcsc->order * s.degreeFactor;
        startEndsApart(f, t, d);
    }
}

// ---- System base ----
// Converts the reactances to per unit on the system base (into the card and
// s.Xc, s.XL, s.w) and the angle limits to radians, and picks the starting
// firing angle s.alpha: the card's when inside its limits, else one by mode.
void convertToSystemBase(TcscStart& s) {
    Tcsc* tcsc = &s.tcsc;
    const double mvaBase = s.mvaBase;
    if (tcsc->baseMva == 0.0) tcsc->baseMva = mvaBase;
    const double Xc = mvaBase * tcsc->capacitorReactance / tcsc->baseMva;
    const double XL = tcsc->reactorReactance * mvaBase / tcsc->baseMva;
    tcsc->capacitorReactance = Xc;
    tcsc->reactorReactance = XL;
    tcsc->alphaMin *= s.degreeFactor;
    tcsc->alphaMax *= s.degreeFactor;
    s.Xc = Xc;
    s.XL = XL;
    s.w = std::sqrt(Xc / XL);
    double alpha = tcsc->alpha;
    s.alphaGiven = !(alpha == 0.0 || alpha < tcsc->alphaMin || alpha > tcsc->alphaMax);
    if (!s.alphaGiven) {
        // A power order starts just above the lowest firing angle, where the
        // susceptance rises steeply with the angle. Near the largest angles it
        // hardly changes, so there a small change of flow asks for a
        // susceptance the firing angle cannot give and the angle is driven to
        // its upper limit.
        alpha = tcsc->mode == "P" ? tcsc->alphaMin + 0.01 * (tcsc->alphaMax - tcsc->alphaMin) : 2.8;
    }
    s.alpha = alpha;
}

// ---- Susceptance ----
// The starting susceptance s.B: a susceptance order's (which becomes the order
// in per unit), else the one at s.alpha; a resonant power order moves s.alpha
// to the start of the DC estimate, made once in `dcEstimate` for all devices.
void startSusceptance(TcscStart& s, const Network& network, std::optional<DcTransferEstimate>& dcEstimate) {
    Tcsc* tcsc = &s.tcsc;
    const double Xc = s.Xc;
    if (tcsc->mode == "X") {
        s.B = 100.0 / (tcsc->percent * tcsc->order * Xc);
        tcsc->order = s.B;
        tcsc->susceptanceOrder = s.B;
    } else {
        s.B = tcscSusceptanceAt(s.alpha, s.w, Xc);
    }

    // A power order on a device in parallel with a branch, with which it
    // resonates inside its angle range, starts from the DC estimate of the
    // flow (see resonantPowerOrderStart). Elsewhere the start above holds:
    // a resonance with a path through other buses moves their voltages far
    // (a generator on the path may reach a reactive limit), which the
    // estimate leaves out, and near it the device still reaches flows that
    // the estimate finds out of reach.
    if (tcsc->mode == "P" && tcsc->order != 0.0 && s.flatAcross && !s.alphaGiven && joinedByBranch(s.f, s.t)) {
        if (!dcEstimate) dcEstimate.emplace(network);
        DcTransfer dc;
        if (dcEstimate->Between(s.f, s.t, &dc)) {
            const std::optional<double> start = resonantPowerOrderStart(
                tcsc->order / s.mvaBase, dc, tcsc->alphaMin, tcsc->alphaMax, Xc, s.XL);
            if (start) {
                s.alpha = *start;
                s.B = tcscSusceptanceAt(s.alpha, s.w, Xc);
            }
        }
    }
}

// ---- Ends for a power or current order ----
// When both ends started at one angle, a power order sets them apart and a
// current order sets a free end's voltage, each as far as the order needs at
// s.B. Changes bus voltages and angles only.
void startEndsForOrder(TcscStart& s) {
    Tcsc* tcsc = &s.tcsc;
    Bus* f = s.f;
    Bus* t = s.t;
    const double mvaBase = s.mvaBase;
    const double B = s.B;
    // A power order from ends that start at one angle: they start as far
    // apart as the order needs at the starting susceptance, so that the
    // starting flow has the order's sign (a capacitive device carries power
    // towards the end with the larger angle; a start of the wrong sign drives
    // the susceptance the wrong way).
    if (tcsc->mode == "P" && tcsc->order != 0.0 && s.flatAcross) {
        const double x = -tcsc->order / mvaBase / (B * f->voltage * t->voltage);
        const double d = std::asin(std::clamp(x, -0.5, 0.5));
        startEndsApart(f, t, d);
    }
    // A current order from ends that start at one angle: the current fixes
    // only the size of the device's flow, mostly its reactive part, and the
    // iteration keeps the side of the voltage difference across the device
    // that it starts on (in between the flow passes zero, where the current
    // equation has a kink). So a free end starts as far above or below the
    // other end as the order needs at the starting susceptance, on the side
    // the reactive balance of the two ends gives at the lowest firing angle.
    // An order that needs more than 0.1 pu across the device keeps the
    // common start: so far from the other end the start runs away instead
    // of driving the firing angle to its limit.
    if (tcsc->mode == "I" && tcsc->order != 0.0 && s.flatAcross && B != 0.0) {
        const double lowest = Solver::TcscSusceptance(tcsc->alphaMin, s.Xc, s.XL).b;
        const double side = seriesVoltageSideEstimate(f, t, lowest);
        const double dv = std::fabs(std::sqrt(3.0) * f->baseKv * tcsc->order / mvaBase / B);
        if (side != 0.0 && dv <= 0.1) {
            if (f->type == "B") {
                f->voltage = t->voltage + side * dv;
                f->angle = t->angle;
            } else {
                t->voltage = f->voltage - side * dv;
                t->angle = f->angle;
            }
        }
    }
}

// ---- Flows, current and angle ----
// The device's starting flows, current and angle from the end voltages and
// s.B; power, current and angle orders become per unit and radians. Stores
// every starting value of the device, s.alpha and s.B among them.
void startFlows(TcscStart& s) {
    Tcsc* tcsc = &s.tcsc;
    Bus* f = s.f;
    Bus* t = s.t;
    const double mvaBase = s.mvaBase;
    const double B = s.B;
    const double Vf = f->voltage, thf = f->angle, Vt = t->voltage, tht = t->angle;
    const double delta0 = thf - tht;
    double P = 0.0;
    if (tcsc->mode == "P") {
        P = tcsc->order / mvaBase;
        tcsc->order = P;
    } else {
        P = -std::sin(delta0) * B * Vt * Vf;
    }
    tcsc->reactiveFrom = (std::cos(delta0) * Vt - Vf) * B * Vf;
    tcsc->reactiveTo = (std::cos(delta0) * Vf - Vt) * B * Vt;
    double I = 0.0;
    if (tcsc->mode == "I") {
        tcsc->order = std::sqrt(3.0) * f->baseKv * tcsc->order / mvaBase;
        I = tcsc->order;
    } else {
        I = std::sqrt(P * P + tcsc->reactiveFrom * tcsc->reactiveFrom) / Vf;
        if (P < 0.0) I = -I;
    }
    if (tcsc->mode == "D") {
        tcsc->order *= s.degreeFactor;
        tcsc->delta = tcsc->order;
    } else {
        tcsc->delta = delta0;
    }
    tcsc->activePower = P;
    tcsc->susceptance = B;
    tcsc->current = I;
    tcsc->alpha = s.alpha;
}

}  // namespace

// Per-unit reactances, firing angle, susceptance, flows, current and angle of
// every TCSC; orders are converted to the units of their equation. Moves the
// starting voltages and angles of the ends where an order needs it.
void Solver::InitTcscs() {
    // The DC estimate of the network, made for the first power order that
    // needs it and shared by the others.
    std::optional<DcTransferEstimate> dcEstimate;
    for (Tcsc* tcsc = network->tcscList; tcsc != nullptr; tcsc = tcsc->next) {
        TcscStart s(*tcsc, mvaBase, degreeFactor);
        startAngleAcross(s);
        convertToSystemBase(s);
        startSusceptance(s, *network, dcEstimate);
        startEndsForOrder(s);
        startFlows(s);
    }
}

// Per-unit admittances, limits and slope, the starting current with its limit
// state, and the starting converter voltage and powers of every STATCOM.
void Solver::InitStatcoms() {
    for (Statcom* st = network->statcomList; st != nullptr; st = st->next) {
        const double Sb = st->baseMva;
        const double V = st->bus->voltage, theta = st->bus->angle;
        const double Vr = st->regulatedBus->voltage;

        // ---- system base ----
        const double xs = mvaBase * st->slope * 0.01 / Sb;
        const double R = mvaBase * st->resistance / Sb;
        const double toSystem = Sb / mvaBase;
        st->seriesConductance *= toSystem;
        st->seriesSusceptance *= toSystem;
        st->dcConductance *= toSystem;
        st->currentLimitAbsorb *= toSystem;
        st->currentLimitInject *= toSystem;

        // ---- current and limit state ----
        double I0 = xs != 0.0 ? (Vr - st->voltageRef) / xs : 0.0;
        if (I0 < -st->currentLimitAbsorb) {
            I0 = -st->currentLimitAbsorb;
            st->mode = "MN";
        } else if (I0 > st->currentLimitInject) {
            I0 = st->currentLimitInject;
            st->mode = "MX";
        }
        st->phi = I0 > 0.0 ? theta - kHalfPi : theta + kHalfPi;
        st->current = std::fabs(I0) != 0.0 ? std::fabs(I0) : 0.0001;

        // ---- converter side ----
        st->reactivePower = std::sin(theta - st->phi) * st->current * V;
        st->alpha = theta;
        const double converterVoltage = st->reactivePower / (st->seriesSusceptance * V) + V;
        if (st->mode2 == "PW") {
            st->dcVoltage = st->fixedValue;
            st->modulation = converterVoltage / st->fixedValue;
        } else {
            st->modulation = st->fixedValue;
            st->dcVoltage = converterVoltage / st->fixedValue;
        }
        st->activePower = st->current * st->current * R + st->dcVoltage * st->dcVoltage * st->dcConductance;
        st->resistance = R;
        st->slope = xs;
        st->floatingRef = st->voltageRef;
    }
}
