// The FACTS devices' part of the point-of-collapse extended system: for every
// unknown of an SVC, TCSC or STATCOM and for the bus unknowns the device's
// equations touch, the component of J^T w formed with those equations and
// their injections, and the w-weighted second derivatives as their Jacobian.
// Each device's equations are written as Jets in the form of its ordinary
// assembler, with the same columns, so that the rows are exactly J^T w.
#include <array>
#include <cmath>

#include "analyses/extended_rows.h"
#include "analyses/second_order_jet.h"
#include "solver.h"
#include "records/type_codes.h"

namespace {

constexpr double kPi = 3.141592654;

// B(a) of a TCSC's firing-angle characteristic as a Jet in a, in the form
// TcscSusceptance evaluates it: K cos(w u) / N(a) with u = a - pi.
template <int k>
Jet<k> tcscSusceptance(const Jet<k>& a, double Xc, double XL) {
    using J = Jet<k>;
    const double w = std::sqrt(Xc / XL);
    const double w2 = w * w, w3 = w2 * w, w4 = w2 * w2;
    const J u = a - J::constant(kPi);
    const J c = cos(w * u), s = sin(w * u), cu = cos(u);
    const J M = J::constant(kPi) + w4 * (2.0 * a - J::constant(kPi)) - (2.0 * w2) * a + (w4 + w2) * sin(2.0 * u);
    const J N = c * M - (4.0 * w3) * (cu * cu * s);
    const double K = kPi * (w2 - 1.0) * (w2 - 1.0) / Xc;
    return K * (c * reciprocal(N));
}

}  // namespace

// Adds the extended rows of every SVC in list order: its three equations and
// its reactive injection. The voltage columns are those of its ordinary
// assembler, busIndex+1 of the SVC bus and of the regulated bus.
void Solver::AssemblePocSvcEquations(int wantMismatch, int wantJacobian) {
    if (!wantMismatch && !wantJacobian) return;
    const int n = PowerFlowOrder();
    ExtendedRows rows(*this, n, wantMismatch, wantJacobian);
    enum { kQ, kB, kThird, kV, kVreg, kCount };
    using SvcJet = Jet<kCount>;
    int s = busUnknownCount + 11 * (dcConverterCount / 2);
    for (const Svc* svc = network->svcList; svc != nullptr; svc = svc->next, s += 3) {
        const bool free = svc->mode == "AL";
        const std::array<int, kCount> columns{s + 1, s + 2, s + 3, busIndex[svc->bus->index] + 1,
                                              busIndex[svc->regulatedBus->index] + 1};
        const SvcJet Q = SvcJet::variable(kQ, svc->reactivePower);
        const SvcJet B = SvcJet::variable(kB, svc->susceptance);
        // The third unknown: the firing angle while free, else the floating reference.
        const SvcJet third = SvcJet::variable(kThird, free ? svc->alpha : svc->floatingRef);
        const SvcJet a = free ? third : SvcJet::constant(svc->alpha);
        const SvcJet r = free ? SvcJet::constant(svc->voltageRef) : third;
        const SvcJet V = SvcJet::variable(kV, svc->bus->voltage);
        const SvcJet Vreg = SvcJet::variable(kVreg, svc->regulatedBus->voltage);
        const SvcJet net = B - SvcJet::constant(1.0 / svc->capacitorReactance);

        rows.term(s + 1, Vreg - r - svc->slope * (net * V), columns);
        rows.term(s + 2, net * V * V + Q, columns);
        rows.term(s + 3, sin(2.0 * a) + 2.0 * (SvcJet::constant(kPi) - a) - (kPi * svc->reactorReactance) * B,
                  columns);
        rows.term(busIndex[svc->bus->index] + 1, Q, columns);
    }
}

// Adds the extended rows of every TCSC in list order: its seven equations and
// its flows into the rows of its two buses. Angles of slack buses and voltages
// of buses without a voltage unknown take no part, as in its assembler.
void Solver::AssemblePocTcscEquations(int wantMismatch, int wantJacobian) {
    if (!wantMismatch && !wantJacobian) return;
    const int n = PowerFlowOrder();
    ExtendedRows rows(*this, n, wantMismatch, wantJacobian);
    enum { kP, kQf, kQt, kB, kAlpha, kI, kDelta, kThetaK, kVk, kThetaM, kVm, kCount };
    using TcscJet = Jet<kCount>;
    auto angleColumn = [&](const Bus* bus) { return hasAnyLetter(bus->type, "S") ? 0 : busIndex[bus->index]; };
    auto voltageColumn = [&](const Bus* bus) { return bus->voltageBus ? busIndex[bus->index] + 1 : 0; };
    int t = busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount;
    for (const Tcsc* tcsc = network->tcscList; tcsc != nullptr; tcsc = tcsc->next, t += 7) {
        const Bus* k = tcsc->fromBus;
        const Bus* m = tcsc->toBus;
        const std::array<int, kCount> columns{t + 1, t + 2, t + 3, t + 4, t + 5, t + 6, t + 7,
                                              angleColumn(k), voltageColumn(k), angleColumn(m), voltageColumn(m)};
        const double values[kCount] = {tcsc->activePower, tcsc->reactiveFrom, tcsc->reactiveTo, tcsc->susceptance,
                                       tcsc->alpha,       tcsc->current,      tcsc->delta,      k->angle,
                                       k->voltage,        m->angle,           m->voltage};
        std::array<TcscJet, kCount> x;
        for (int i = 0; i < kCount; ++i) x[i] = TcscJet::variable(i, values[i]);
        const TcscJet& P = x[kP];
        const TcscJet& Qf = x[kQf];
        const TcscJet& B = x[kB];
        const TcscJet& Vk = x[kVk];
        const TcscJet& Vm = x[kVm];
        const TcscJet d = x[kThetaK] - x[kThetaM];
        const TcscJet cd = cos(d), sd = sin(d);

        // ---- Flows, characteristic, current, angle ----
        rows.term(t + 1, -(B * Vk * Vm * sd) - P, columns);
        rows.term(t + 2, B * Vk * (Vm * cd - Vk) - Qf, columns);
        rows.term(t + 3, B * Vm * (Vk * cd - Vm) - x[kQt], columns);
        rows.term(t + 4, tcscSusceptance(x[kAlpha], tcsc->capacitorReactance, tcsc->reactorReactance) - B, columns);
        // The flow magnitude; with P and Qf both zero its derivatives are taken as 0.
        const double sign = tcsc->current >= 0.0 ? 1.0 : -1.0;
        const bool noFlow = tcsc->activePower == 0.0 && tcsc->reactiveFrom == 0.0;
        const TcscJet flow = noFlow ? TcscJet::constant(0.0) : sqrt(P * P + Qf * Qf);
        rows.term(t + 5, sign * flow - x[kI] * Vk, columns);
        rows.term(t + 6, d - x[kDelta], columns);

        // ---- Control order ----
        const TcscJet& controlled = tcsc->mode == "X"   ? B
                                    : tcsc->mode == "P" ? P
                                    : tcsc->mode == "I" ? x[kI]
                                                        : x[kDelta];
        rows.term(t + 7, -controlled, columns);

        // ---- Bus rows ----
        const int pk = busIndex[k->index], pm = busIndex[m->index];
        rows.term(pk, -P, columns);
        rows.term(pk + 1, -Qf, columns);
        rows.term(pm, P, columns);
        rows.term(pm + 1, -x[kQt], columns);
    }
}

// Adds the extended rows of every STATCOM in list order: its seven equations
// and its draw from its bus. Voltage columns are busIndex+1 of the STATCOM bus
// and of the regulated bus; the bus angle takes part unless the bus is a slack.
void Solver::AssemblePocStatcomEquations(int wantMismatch, int wantJacobian) {
    if (!wantMismatch && !wantJacobian) return;
    const int n = PowerFlowOrder();
    ExtendedRows rows(*this, n, wantMismatch, wantJacobian);
    enum { kFirst, kPhi, kVdc, kK, kAlpha, kP, kQ, kV, kTheta, kVreg, kCount };
    using StatcomJet = Jet<kCount>;
    int s = busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount + tcscUnknownCount;
    for (const Statcom* st = network->statcomList; st != nullptr; st = st->next, s += 7) {
        const bool held = st->mode != "PW" && st->mode != "AL";
        const Bus* bus = st->bus;
        const int pRow = busIndex[bus->index];
        const std::array<int, kCount> columns{s + 1,    s + 2, s + 3, s + 4, s + 5, s + 6, s + 7, pRow + 1,
                                              hasAnyLetter(bus->type, "S") ? 0 : pRow,
                                              busIndex[st->regulatedBus->index] + 1};
        const double values[kCount] = {held ? st->floatingRef : st->current,
                                       st->phi,
                                       st->dcVoltage,
                                       st->modulation,
                                       st->alpha,
                                       st->activePower,
                                       st->reactivePower,
                                       bus->voltage,
                                       bus->angle,
                                       st->regulatedBus->voltage};
        std::array<StatcomJet, kCount> x;
        for (int i = 0; i < kCount; ++i) x[i] = StatcomJet::variable(i, values[i]);
        // The first unknown: the current while free, else the floating reference.
        const StatcomJet I = held ? StatcomJet::constant(st->current) : x[kFirst];
        const StatcomJet r = held ? x[kFirst] : StatcomJet::constant(st->voltageRef);
        const StatcomJet& V = x[kV];
        const StatcomJet& Vdc = x[kVdc];
        const StatcomJet& mk = x[kK];
        const StatcomJet& P = x[kP];
        const StatcomJet& Q = x[kQ];
        const StatcomJet e = x[kTheta] - x[kPhi], g = x[kTheta] - x[kAlpha];
        const StatcomJet cg = cos(g), sg = sin(g);
        const double Gc = st->seriesConductance, Bc = st->seriesSusceptance;
        const StatcomJet A6 = Gc * cg + Bc * sg, A7 = Gc * sg - Bc * cg;
        const double slopeSign = st->reactivePower > 0.0 ? -1.0 : 1.0;

        rows.term(s + 1, x[kVreg] - r + (slopeSign * st->slope) * I, columns);
        rows.term(s + 2, st->mode2 == "PW" ? Vdc : mk, columns);
        rows.term(s + 3, P - st->dcConductance * (Vdc * Vdc) - st->resistance * (I * I), columns);
        rows.term(s + 4, P - I * V * cos(e), columns);
        rows.term(s + 5, Q - I * V * sin(e), columns);
        rows.term(s + 6, P - Gc * (V * V) + mk * Vdc * V * A6, columns);
        rows.term(s + 7, Q + Bc * (V * V) + mk * Vdc * V * A7, columns);
        rows.term(pRow, -P, columns);
        rows.term(pRow + 1, -Q, columns);
    }
}
