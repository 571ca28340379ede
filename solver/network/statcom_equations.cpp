// Equations of the STATCOMs: seven rows each (voltage regulation with slope,
// the held DC quantity, DC-side losses, the current's active and reactive
// powers and the converter-side powers through the coupling admittance), with
// the device's draw from its bus.
#include <cmath>

#include "solver.h"
#include "network/voltage_column.h"
#include "records/type_codes.h"

namespace {

// Reactive output (per unit) within which the slope term changes sides.
constexpr double kSideBand = 1e-3;

}  // namespace

// Adds the seven rows of every STATCOM in list order and its draw from its bus.
void Solver::AssembleStatcomEquations(SparseMatrix* matrix, int wantMismatch, int wantJacobian) {
    const int lastColumn = jacobianOrder();
    auto add = [&](int row, int column, double value) {
        if (wantJacobian) AddToElement(matrix, row, column, value);
    };
    // Voltage column of bus j as the network rows place it.
    auto addVoltage = [&](int row, const Bus* j, double value) {
        const VoltageColumn v = voltageColumn(*this, *j, lastColumn);
        add(row, v.column, v.derivative ? value : 0.0);
    };
    int s = busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount + tcscUnknownCount;
    for (const Statcom* st = network->statcomList; st != nullptr; st = st->next, s += 7) {
        const bool held = st->mode != "PW" && st->mode != "AL";
        const bool holdsDcVoltage = st->mode2 == "PW";
        const Bus* bus = st->bus;
        const double V = bus->voltage, theta = bus->angle, Vreg = st->regulatedBus->voltage;
        const double I = st->current, phi = st->phi, Vdc = st->dcVoltage, k = st->modulation;
        const double P = st->activePower, Q = st->reactivePower;
        const double R = st->resistance, G = st->dcConductance, Gc = st->seriesConductance, Bc = st->seriesSusceptance;
        const double Xs = st->slope;
        const double r = held ? st->floatingRef : st->voltageRef;
        const double e = theta - phi, g = theta - st->alpha;
        const double ce = std::cos(e), se = std::sin(e), cg = std::cos(g), sg = std::sin(g);
        const double A6 = Gc * cg + Bc * sg, A7 = Gc * sg - Bc * cg;
        // The slope term carries the current with the sign of its side: -Xs I while
        // absorbing, +Xs I while injecting. The losses keep the current above zero
        // when the output changes sides, so that sign would make the row jump at
        // Q = 0 and leave references near the no-output voltage without a
        // solution; within kSideBand of Q = 0 the sign goes over linearly.
        const double side = Q >= kSideBand ? 1.0 : Q <= -kSideBand ? -1.0 : Q / kSideBand;
        const double slopeSign = -side;
        const double sideSlope = std::fabs(Q) < kSideBand ? -Xs * I / kSideBand : 0.0;
        const int pRow = busIndex[bus->index];

        if (wantMismatch) {
            mismatch[s + 1] = Vreg - r + slopeSign * Xs * I;
            mismatch[s + 2] = holdsDcVoltage ? Vdc - st->fixedValue : k - st->fixedValue;
            mismatch[s + 3] = P - G * Vdc * Vdc - R * I * I;
            mismatch[s + 4] = P - I * V * ce;
            mismatch[s + 5] = Q - I * V * se;
            mismatch[s + 6] = P - Gc * V * V + k * Vdc * V * A6;
            mismatch[s + 7] = Q + Bc * V * V + k * Vdc * V * A7;
            mismatch[pRow] -= P;
            mismatch[pRow + 1] -= Q;
        }
        if (!wantJacobian) continue;
        auto addAngle = [&](int row, double value) {
            if (!hasAnyLetter(bus->type, "S")) add(row, pRow, value);
        };
        add(pRow, s + 6, -1.0);
        add(pRow + 1, s + 7, -1.0);
        add(s + 1, s + 1, held ? -1.0 : slopeSign * Xs);
        add(s + 1, s + 7, sideSlope);
        addVoltage(s + 1, st->regulatedBus, 1.0);
        add(s + 2, holdsDcVoltage ? s + 3 : s + 4, 1.0);
        add(s + 3, s + 1, held ? 0.0 : -2.0 * R * I);
        add(s + 3, s + 3, -2.0 * G * Vdc);
        add(s + 3, s + 6, 1.0);
        const double voltage[4] = {-I * ce, -I * se, k * Vdc * A6 - 2.0 * Gc * V, 2.0 * Bc * V + k * Vdc * A7};
        add(s + 4, s + 1, held ? 0.0 : -V * ce);
        add(s + 4, s + 2, -I * V * se);
        add(s + 4, s + 6, 1.0);
        addVoltage(s + 4, bus, voltage[0]);
        addAngle(s + 4, I * V * se);
        add(s + 5, s + 1, held ? 0.0 : -V * se);
        add(s + 5, s + 2, I * V * ce);
        add(s + 5, s + 7, 1.0);
        addVoltage(s + 5, bus, voltage[1]);
        addAngle(s + 5, -I * V * ce);
        add(s + 6, s + 3, k * V * A6);
        add(s + 6, s + 4, Vdc * V * A6);
        add(s + 6, s + 5, k * Vdc * V * A7);
        add(s + 6, s + 6, 1.0);
        addVoltage(s + 6, bus, voltage[2]);
        addAngle(s + 6, -k * Vdc * V * A7);
        add(s + 7, s + 3, k * V * A7);
        add(s + 7, s + 4, Vdc * V * A7);
        add(s + 7, s + 5, -k * Vdc * V * A6);
        add(s + 7, s + 7, 1.0);
        addVoltage(s + 7, bus, voltage[3]);
        addAngle(s + 7, k * Vdc * V * A6);
    }
}
