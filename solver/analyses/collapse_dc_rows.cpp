// The HVDC links' part of the point-of-collapse extended system: for every
// unknown of a link and for the voltages of its two AC buses, the component of
// J^T w formed with the link's eleven equations, its injections into the bus
// rows and its share of the area interchange rows, with the w-weighted second
// derivatives of those equations as their Jacobian.
#include <array>
#include <cmath>

#include "analyses/extended_rows.h"
#include "analyses/second_order_jet.h"
#include "solver.h"

namespace {

// Local variables of one link: the rectifier's and the inverter's quantities
// in the order of their unknowns, the link current, the two AC bus voltages.
enum LinkVariable {
    kVdR, kKR, kCosAlphaR, kCosGammaR, kSR, kPR, kQR,
    kVdI, kKI, kCosAlphaI, kCosGammaI, kSI, kPI, kQI,
    kId, kVR, kVI, kLinkVariables
};
using LinkJet = Jet<kLinkVariables>;

}  // namespace

// Adds the extended rows of every link in list order (rows when wantMismatch,
// their entries when wantJacobian). Returns 1 as soon as a converter has
// S^2 - P^2 <= 0, before that link is written; earlier links stay; else 0.
int Solver::AssemblePocDcLinkEquations(int wantMismatch, int wantJacobian) {
    const int n = PowerFlowOrder();
    const double cV = dcVoltageFactor, cX = dcReactanceFactor, root2 = std::sqrt(2.0);
    ExtendedRows rows(*this, n, wantMismatch, wantJacobian);

    int base = busUnknownCount;
    for (DcConverter* rp = network->dcConverterList; rp != nullptr; rp = rp->next) {
        if (rp->kind != "R" || rp->partner == nullptr) continue;
        const DcConverter& R = *rp;
        const DcConverter& I = *rp->partner;

        // ---- Operating point ----
        const double dR = R.apparentPower * R.apparentPower - R.activePower * R.activePower;
        const double dI = I.apparentPower * I.apparentPower - I.activePower * I.activePower;
        if (!(dR > 0.0) || !(dI > 0.0)) return 1;

        // ---- Local variables and their columns ----
        const DcLinkColumns col = LinkColumns(R, base);
        const int rBus = busIndex[R.acBus->index], iBus = busIndex[I.acBus->index];
        const std::array<int, kLinkVariables> columns{
            col.rectifier.vd, col.rectifier.k, col.rectifier.cosAlpha, col.rectifier.cosGamma,
            col.rectifier.s,  col.rectifier.p, col.rectifier.q,
            col.inverter.vd,  col.inverter.k,  col.inverter.cosAlpha,  col.inverter.cosGamma,
            col.inverter.s,   col.inverter.p,  col.inverter.q,
            col.current,      R.acBus->voltageBus ? rBus + 1 : 0, I.acBus->voltageBus ? iBus + 1 : 0};
        const double values[kLinkVariables] = {
            R.dcVoltage, R.tap * R.bridgeFactor, std::cos(R.alpha), std::cos(R.gamma),
            R.apparentPower, R.activePower, R.reactivePower,
            I.dcVoltage, I.tap * I.bridgeFactor, std::cos(I.alpha), std::cos(I.gamma),
            I.apparentPower, I.activePower, I.reactivePower,
            R.dcCurrent, R.acBus->voltage, I.acBus->voltage};
        std::array<LinkJet, kLinkVariables> x;
        for (int i = 0; i < kLinkVariables; ++i) x[i] = LinkJet::variable(i, values[i]);
        const LinkJet& Id = x[kId];
        const double XcR = R.commutatingReactance, XcI = I.commutatingReactance;

        // ---- The eleven equations ----
        rows.term(base + 1, x[kVdR] - cV * (x[kKR] * x[kVR] * x[kCosAlphaR]) + (cX * XcR) * Id, columns);
        rows.term(base + 2, x[kSR] - cV * (x[kKR] * x[kVR] * Id), columns);
        rows.term(base + 3, x[kVdR] * Id + x[kPR], columns);
        rows.term(base + 4, sqrt(x[kSR] * x[kSR] - x[kPR] * x[kPR]) + x[kQR], columns);
        rows.term(base + 5, x[kVdI] - cV * (x[kKI] * x[kVI] * x[kCosGammaI]) + (cX * XcI) * Id, columns);
        rows.term(base + 6, x[kSI] - cV * (x[kKI] * x[kVI] * Id), columns);
        rows.term(base + 7, x[kPI] - x[kVdI] * Id, columns);
        rows.term(base + 8, sqrt(x[kSI] * x[kSI] - x[kPI] * x[kPI]) + x[kQI], columns);
        rows.term(base + 9, (root2 * XcR) * Id - (x[kCosAlphaR] + x[kCosGammaR]) * x[kKR] * x[kVR], columns);
        rows.term(base + 10, (root2 * XcI) * Id - (x[kCosGammaI] + x[kCosAlphaI]) * x[kKI] * x[kVI], columns);
        rows.term(base + 11, x[kVdR] - x[kVdI] - R.dcResistance * Id, columns);

        // ---- Injections into the AC bus rows ----
        rows.term(rBus, x[kPR], columns);
        rows.term(rBus + 1, x[kQR], columns);
        rows.term(iBus, x[kPI], columns);
        rows.term(iBus + 1, x[kQI], columns);

        // ---- Area interchange, at the metering converter ----
        if (areaControl && R.meteredConverter != nullptr) {
            const int rArea = LinkAreaRow(R), iArea = LinkAreaRow(I);
            const bool atRectifier = R.meteredConverter == rp;
            const bool atInverter = R.meteredConverter == rp->partner;
            if (atRectifier || atInverter) {
                const LinkJet& metered = atRectifier ? x[kPR] : x[kPI];
                const double sign = atRectifier ? 1.0 : -1.0;
                if (rArea) rows.term(rArea, sign * metered, columns);
                if (iArea) rows.term(iArea, -sign * metered, columns);
            }
        }
        base += 11;
    }
    return 0;
}
