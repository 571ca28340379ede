// Equations of the two-terminal HVDC links: eleven rows per link (converter
// voltages, apparent and active powers, commutation and the DC line), the
// links' injections into their AC buses and, for links that tie two areas,
// their share of the area interchange rows.
#include <cmath>

#include "solver.h"
#include "network/voltage_column.h"
#include "records/type_codes.h"

namespace {

bool holds(const DcConverter& c, const char* word) { return c.mode1 == word || c.mode2 == word; }

}  // namespace

// The columns of one link's variables from base+1 on, in their fixed order; 0
// marks a variable that a mode word holds. Rectifier, inverter, then the link
// current.
Solver::DcLinkColumns Solver::LinkColumns(const DcConverter& r, int base) const {
    DcLinkColumns columns;
    int next = base;
    auto take = [&](bool present) { return present ? ++next : 0; };
    for (int side = 0; side < 2; ++side) {
        const DcConverter& c = side == 0 ? r : *r.partner;
        DcLinkColumns::Side& s = side == 0 ? columns.rectifier : columns.inverter;
        s.vd = take(!holds(c, "VD"));
        s.k = take(!holds(c, "AT"));
        s.cosAlpha = take(!holds(c, "AL"));
        s.cosGamma = take(!holds(c, "GA"));
        s.s = take(true);
        s.p = take(!holds(c, "PA"));
        s.q = take(!holds(c, "QA"));
    }
    const DcConverter& i = *r.partner;
    columns.current = (holds(r, "ID") || holds(i, "ID")) ? 0 : ++next;
    return columns;
}

// The interchange row of converter c's area (its slack's third row), or 0 when
// it has none: without area control, without an area or its slack, or where
// that slack is a system slack or no area slack.
int Solver::LinkAreaRow(const DcConverter& c) const {
    if (!areaControl || c.area == nullptr || c.area->slackBus == nullptr) return 0;
    const Bus* slack = c.area->slackBus;
    if (hasAnyLetter(slack->type, "S") || !hasAnyLetter(slack->type, "A")) return 0;
    return busIndex[slack->index] + 2;
}

// Adds the rows of every link in list order (mismatches into `mismatch` when
// wantMismatch, entries through AddToElement when wantJacobian). Returns 1 as
// soon as a converter has S^2 - P^2 <= 0, before that link is written; else 0.
int Solver::AssembleDcLinkEquations(SparseMatrix* matrix, int wantMismatch, int wantJacobian) {
    const double cV = dcVoltageFactor, cX = dcReactanceFactor, root2 = std::sqrt(2.0);
    const int lastColumn = jacobianOrder();
    auto add = [&](int row, int column, double value) {
        if (wantJacobian && column > 0) AddToElement(matrix, row, column, value);
    };
    // Voltage column of an AC bus as the network rows place it.
    auto addVoltage = [&](int row, const Bus* bus, double value) {
        if (!wantJacobian) return;
        const VoltageColumn v = voltageColumn(*this, *bus, lastColumn);
        add(row, v.column, v.derivative ? value : 0.0);
    };

    int base = busUnknownCount;
    for (DcConverter* rp = network->dcConverterList; rp != nullptr; rp = rp->next) {
        if (rp->kind != "R" || rp->partner == nullptr) continue;
        const DcConverter& R = *rp;
        const DcConverter& I = *rp->partner;

        // ---- operating point check ----
        const double dR = R.apparentPower * R.apparentPower - R.activePower * R.activePower;
        const double dI = I.apparentPower * I.apparentPower - I.activePower * I.activePower;
        if (!(dR > 0.0) || !(dI > 0.0)) return 1;
        const double rootR = std::sqrt(dR), rootI = std::sqrt(dI);

        const double Id = R.dcCurrent, Rdc = R.dcResistance;
        const double KR = R.tap * R.bridgeFactor, KI = I.tap * I.bridgeFactor;
        const double VR = R.acBus->voltage, VI = I.acBus->voltage;
        const double caR = std::cos(R.alpha), cgR = std::cos(R.gamma);
        const double caI = std::cos(I.alpha), cgI = std::cos(I.gamma);
        const int rBus = busIndex[R.acBus->index], iBus = busIndex[I.acBus->index];
        const bool tie = areaControl && R.meteredConverter != nullptr;
        const bool meteredAtR = tie && R.meteredConverter == rp;
        const bool meteredAtI = tie && R.meteredConverter == rp->partner;
        const int rArea = tie ? LinkAreaRow(R) : 0, iArea = tie ? LinkAreaRow(I) : 0;

        // ---- mismatches and injections ----
        if (wantMismatch) {
            mismatch[base + 1] = R.dcVoltage - cV * KR * VR * caR + cX * R.commutatingReactance * Id;
            mismatch[base + 2] = R.apparentPower - cV * KR * VR * Id;
            mismatch[base + 3] = R.dcVoltage * Id + R.activePower;
            mismatch[base + 4] = rootR + R.reactivePower;
            mismatch[base + 5] = I.dcVoltage - cV * KI * VI * cgI + cX * I.commutatingReactance * Id;
            mismatch[base + 6] = I.apparentPower - cV * KI * VI * Id;
            mismatch[base + 7] = I.activePower - I.dcVoltage * Id;
            mismatch[base + 8] = rootI + I.reactivePower;
            mismatch[base + 9] = root2 * R.commutatingReactance * Id - (caR + cgR) * KR * VR;
            mismatch[base + 10] = root2 * I.commutatingReactance * Id - (cgI + caI) * KI * VI;
            mismatch[base + 11] = R.dcVoltage - I.dcVoltage - Rdc * Id;
            mismatch[rBus] += R.activePower;
            mismatch[rBus + 1] += R.reactivePower;
            mismatch[iBus] += I.activePower;
            mismatch[iBus + 1] += I.reactivePower;
            if (meteredAtR) {
                if (rArea) mismatch[rArea] += R.activePower;
                if (iArea) mismatch[iArea] -= R.activePower;
            } else if (meteredAtI) {
                if (rArea) mismatch[rArea] -= I.activePower;
                if (iArea) mismatch[iArea] += I.activePower;
            }
        }

        // ---- Jacobian entries ----
        if (wantJacobian) {
            const DcLinkColumns col = LinkColumns(R, base);
            const DcLinkColumns::Side& cr = col.rectifier;
            const DcLinkColumns::Side& ci = col.inverter;
            add(base + 1, cr.vd, 1.0);
            add(base + 3, cr.vd, Id);
            add(base + 11, cr.vd, 1.0);
            add(base + 1, cr.k, -cV * VR * caR);
            add(base + 2, cr.k, -cV * VR * Id);
            add(base + 9, cr.k, -(caR + cgR) * VR);
            add(base + 1, cr.cosAlpha, -cV * KR * VR);
            add(base + 9, cr.cosAlpha, -KR * VR);
            add(base + 9, cr.cosGamma, -KR * VR);
            add(base + 2, cr.s, 1.0);
            add(base + 4, cr.s, R.apparentPower / rootR);
            add(base + 3, cr.p, 1.0);
            add(base + 4, cr.p, -R.activePower / rootR);
            add(rBus, cr.p, 1.0);
            if (meteredAtR) {
                if (rArea) add(rArea, cr.p, 1.0);
                if (iArea) add(iArea, cr.p, -1.0);
            }
            add(base + 4, cr.q, 1.0);
            add(rBus + 1, cr.q, 1.0);

            add(base + 5, ci.vd, 1.0);
            add(base + 7, ci.vd, -Id);
            add(base + 11, ci.vd, -1.0);
            add(base + 5, ci.k, -cV * VI * cgI);
            add(base + 6, ci.k, -cV * VI * Id);
            add(base + 10, ci.k, -(cgI + caI) * VI);
            add(base + 10, ci.cosAlpha, -KI * VI);
            add(base + 5, ci.cosGamma, -cV * KI * VI);
            add(base + 10, ci.cosGamma, -KI * VI);
            add(base + 6, ci.s, 1.0);
            add(base + 8, ci.s, I.apparentPower / rootI);
            add(base + 7, ci.p, 1.0);
            add(base + 8, ci.p, -I.activePower / rootI);
            add(iBus, ci.p, 1.0);
            if (meteredAtI) {
                if (rArea) add(rArea, ci.p, -1.0);
                if (iArea) add(iArea, ci.p, 1.0);
            }
            add(base + 8, ci.q, 1.0);
            add(iBus + 1, ci.q, 1.0);

            const int c = col.current;
            add(base + 1, c, cX * R.commutatingReactance);
            add(base + 2, c, -cV * KR * VR);
            add(base + 3, c, R.dcVoltage);
            add(base + 5, c, cX * I.commutatingReactance);
            add(base + 6, c, -cV * KI * VI);
            add(base + 7, c, -I.dcVoltage);
            add(base + 9, c, root2 * R.commutatingReactance);
            add(base + 10, c, root2 * I.commutatingReactance);
            add(base + 11, c, -Rdc);

            addVoltage(base + 1, R.acBus, -cV * KR * caR);
            addVoltage(base + 2, R.acBus, -cV * KR * Id);
            addVoltage(base + 9, R.acBus, -(caR + cgR) * KR);
            addVoltage(base + 5, I.acBus, -cV * KI * cgI);
            addVoltage(base + 6, I.acBus, -cV * KI * Id);
            addVoltage(base + 10, I.acBus, -(cgI + caI) * KI);
        }
        base += 11;
    }
    return 0;
}
