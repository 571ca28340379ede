// Equations of the static var compensators (three rows each: voltage
// regulation with slope, reactive output, firing-angle characteristic) and of
// the thyristor-controlled series capacitors (seven rows each: flows, the
// firing-angle characteristic, current, angle and the control order), with
// their injections into the AC bus rows.
#include <cmath>

#include "solver.h"
#include "network/voltage_column.h"
#include "records/type_codes.h"

// The series susceptance that firing angle `a` gives a TCSC with reactances Xc
// and XL, and its derivative with respect to a.
Solver::TcscCharacteristic Solver::TcscSusceptance(double a, double Xc, double XL) {
    // The square root needs Xc / XL to be positive. w is the ratio that scales the angle u inside
    // c and s.
    const double w = std::sqrt(Xc / XL);
    const double w2 = w * w, w3 = w2 * w, w4 = w2 * w2;
    // u is measured from kPi. At a = kPi, u = 0, so c = 1 and s = 0, M and N both reduce to kPi *
    // (w2 - 1)^2, and b becomes 1 / Xc with a zero derivative.
    const double u = a - kPi;
    const double c = std::cos(w * u), s = std::sin(w * u);
    const double cu = std::cos(u);
    const double M = kPi + w4 * (2.0 * a - kPi) - 2.0 * w2 * a + (w4 + w2) * std::sin(2.0 * u);
    const double dM = 2.0 * w4 - 2.0 * w2 + 2.0 * (w4 + w2) * std::cos(2.0 * u);
    const double N = c * M - 4.0 * w3 * cu * cu * s;
    // Product rule on N, term by term. Any change to M or N must be carried into dM and dN, or the
    // Jacobian no longer matches the mismatch.
    const double dN = -w * s * M + c * dM + 4.0 * w3 * std::sin(2.0 * u) * s - 4.0 * w4 * cu * cu * c;
    const double K = kPi * (w2 - 1.0) * (w2 - 1.0) / Xc;
    TcscCharacteristic result;
    result.b = K * c / N;
    // Quotient rule on K * c / N, where the derivative of c is -w * s.
    result.derivative = -K * (w * s / N + c * dN / (N * N));
    return result;
}

// Adds the three rows of every SVC in list order and its reactive injection.
void Solver::AssembleSvcEquations(SparseMatrix* matrix, int wantMismatch, int wantJacobian) {
    const int lastColumn = jacobianOrder();
    auto add = [&](int row, int column, double value) {
        if (wantJacobian) AddToElement(matrix, row, column, value);
    };
    // Voltage column of bus j as the network rows place it.
    auto addVoltage = [&](int row, const Bus* j, double value) {
        const VoltageColumn v = voltageColumn(*this, *j, lastColumn);
        add(row, v.column, v.derivative ? value : 0.0);
    };
    // Rows count from s + 1. With busUnknownCount 20 and two DC converters, the first SVC takes
    // rows 32 to 34. The TCSC and STATCOM blocks start after 3 * svcCount rows, so that count must
    // equal the list length.
    int s = busUnknownCount + 11 * (dcConverterCount / 2);
    for (const Svc* svc = network->svcList; svc != nullptr; svc = svc->next, s += 3) {
        // In mode AL the reference is fixed and the firing angle is the third unknown. In other
        // modes the angle stays put and the reference floats in the same column.
        const bool free = svc->mode == "AL";
        const double V = svc->bus->voltage, Vreg = svc->regulatedBus->voltage;
        const double B = svc->susceptance, Q = svc->reactivePower, a = svc->alpha;
        const double Xc = svc->capacitorReactance, XL = svc->reactorReactance, Xs = svc->slope;
        const double r = free ? svc->voltageRef : svc->floatingRef;
        // Net susceptance, positive when the device absorbs. With B = 0.5, Xc = 1 and V = 1 it is
        // -0.5, so Q = 0.5 is injected.
        const double net = B - 1.0 / Xc;
        const int q = busIndex[svc->bus->index] + 1;

        if (wantMismatch) {
            // Injection lowers the regulated voltage: with Xs = 0.02, net = -0.5 and V = 1, the
            // row settles at Vreg = r - 0.01.
            mismatch[s + 1] = Vreg - r - Xs * net * V;
            mismatch[s + 2] = net * V * V + Q;
            // At a = kPi / 2 this gives B = 1 / XL, and at a = kPi it gives B = 0.
            mismatch[s + 3] = std::sin(2.0 * a) + 2.0 * (kPi - a) - kPi * XL * B;
            // The bus row is accumulated, unlike the device's own rows, because it already holds
            // other contributions.
            mismatch[q] += Q;
        }
        if (!wantJacobian) continue;
        add(q, s + 1, 1.0);
        // When the SVC regulates its own bus, this term and the next fall in one column and must
        // add up.
        addVoltage(s + 1, svc->bus, -Xs * net);
        addVoltage(s + 1, svc->regulatedBus, 1.0);
        add(s + 1, s + 2, -Xs * V);
        add(s + 1, s + 3, free ? 0.0 : -1.0);
        addVoltage(s + 2, svc->bus, 2.0 * V * net);
        add(s + 2, s + 1, 1.0);
        add(s + 2, s + 2, V * V);
        add(s + 3, s + 2, -kPi * XL);
        add(s + 3, s + 3, free ? -2.0 * (1.0 - std::cos(2.0 * a)) : 0.0);
    }
}

// Adds the seven rows of every TCSC in list order and its flows into the rows
// of its two buses.
void Solver::AssembleTcscEquations(SparseMatrix* matrix, int wantMismatch, int wantJacobian) {
    const int lastColumn = jacobianOrder();
    auto add = [&](int row, int column, double value) {
        if (wantJacobian) AddToElement(matrix, row, column, value);
    };
    auto addAngle = [&](int row, const Bus* bus, double value) {
        // A bus whose type contains S contributes no angle derivative.
        if (!hasAnyLetter(bus->type, "S")) add(row, busIndex[bus->index], value);
    };
    auto addVoltage = [&](int row, const Bus* j, double value) {
        const VoltageColumn v = voltageColumn(*this, *j, lastColumn);
        add(row, v.column, v.derivative ? value : 0.0);
    };
    // The seven unknowns follow in column order: P, Qf, Qt, susceptance, firing angle, current and
    // delta.
    int t = busUnknownCount + 11 * (dcConverterCount / 2) + 3 * svcCount;
    for (const Tcsc* tcsc = network->tcscList; tcsc != nullptr; tcsc = tcsc->next, t += 7) {
        const Bus* k = tcsc->fromBus;
        const Bus* m = tcsc->toBus;
        const double Vk = k->voltage, Vm = m->voltage, d = k->angle - m->angle;
        const double cd = std::cos(d), sd = std::sin(d);
        const double P = tcsc->activePower, Qf = tcsc->reactiveFrom, Qt = tcsc->reactiveTo;
        const double B = tcsc->susceptance, I = tcsc->current;
        const TcscCharacteristic characteristic =
            TcscSusceptance(tcsc->alpha, tcsc->capacitorReactance, tcsc->reactorReactance);
        const double flow = std::sqrt(P * P + Qf * Qf);
        // The current may be negative while flow is a magnitude. With P = 0.3, Qf = 0.4 and Vk =
        // 1, both I = 0.5 and I = -0.5 satisfy the current row.
        const double sign = I >= 0.0 ? 1.0 : -1.0;
        const int pk = busIndex[k->index], pm = busIndex[m->index];

        if (wantMismatch) {
            mismatch[t + 1] = -B * Vk * Vm * sd - P;
            mismatch[t + 2] = B * Vk * (Vm * cd - Vk) - Qf;
            mismatch[t + 3] = B * Vm * (Vk * cd - Vm) - Qt;
            mismatch[t + 4] = characteristic.b - B;
            mismatch[t + 5] = sign * flow - I * Vk;
            mismatch[t + 6] = d - tcsc->delta;
            if (tcsc->mode == "X") mismatch[t + 7] = tcsc->susceptanceOrder - B;
            else if (tcsc->mode == "P") mismatch[t + 7] = tcsc->order - P;
            else if (tcsc->mode == "I") mismatch[t + 7] = tcsc->order - I;
            else mismatch[t + 7] = tcsc->order - tcsc->delta;
            mismatch[pk] -= P;
            mismatch[pk + 1] -= Qf;
            // One P serves both ends because the series element has no losses. Qf and Qt are each
            // counted from their bus into the device, so both are subtracted.
            mismatch[pm] += P;
            mismatch[pm + 1] -= Qt;
        }
        if (!wantJacobian) continue;

        // ---- bus rows ----
        add(pk, t + 1, -1.0);
        add(pk + 1, t + 2, -1.0);
        add(pm, t + 1, 1.0);
        add(pm + 1, t + 3, -1.0);

        // ---- flow rows ----
        const double rows[3][4] = {
            {-B * Vk * Vm * cd, -B * Vm * sd, B * Vk * Vm * cd, -B * Vk * sd},
            {-B * Vk * Vm * sd, B * (Vm * cd - 2.0 * Vk), B * Vk * Vm * sd, B * Vk * cd},
            {-B * Vk * Vm * sd, B * Vm * cd, B * Vk * Vm * sd, B * (Vk * cd - 2.0 * Vm)},
        };
        // Derivatives of the three flows by susceptance, written out rather than as flow / B so
        // that B = 0 is no special case.
        const double ownB[3] = {-Vk * Vm * sd, Vk * (Vm * cd - Vk), Vm * (Vk * cd - Vm)};
        for (int j = 0; j < 3; ++j) {
            const int row = t + 1 + j;
            // The columns of rows are the angle and voltage of k, then the angle and voltage of m.
            addAngle(row, k, rows[j][0]);
            addVoltage(row, k, rows[j][1]);
            addAngle(row, m, rows[j][2]);
            addVoltage(row, m, rows[j][3]);
            add(row, t + 1 + j, -1.0);
            add(row, t + 4, ownB[j]);
        }

        // ---- characteristic, current, angle and order ----
        add(t + 4, t + 4, -1.0);
        add(t + 4, t + 5, characteristic.derivative);
        addVoltage(t + 5, k, -I);
        // With no flow the quotient would be 0 / 0, so a zero P or Qf gets a zero derivative
        // instead.
        add(t + 5, t + 1, P != 0.0 ? sign * P / flow : 0.0);
        add(t + 5, t + 2, Qf != 0.0 ? sign * Qf / flow : 0.0);
        add(t + 5, t + 6, -Vk);
        addAngle(t + 6, k, 1.0);
        addAngle(t + 6, m, -1.0);
        add(t + 6, t + 7, -1.0);
        if (tcsc->mode == "X") {
            add(t + 7, t + 4, -1.0);
        } else {
            // The order row does not depend on susceptance here, but the element is still passed
            // on with a zero, as in mode X with -1. The cases below must match the mismatch choice
            // for the same mode.
            add(t + 7, t + 4, 0.0);
            if (tcsc->mode == "P") add(t + 7, t + 1, -1.0);
            else if (tcsc->mode == "I") add(t + 7, t + 6, -1.0);
            else add(t + 7, t + 7, -1.0);
        }
    }
}
