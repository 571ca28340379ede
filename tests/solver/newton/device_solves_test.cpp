// Small cases in IEEE format with device cards that solve end to end: an HVDC
// link, an SVC, a TCSC and a STATCOM. At the solution every device row holds,
// and each device obeys an independent statement of its physics (the DC line's
// losses, the firing-angle characteristics in their textbook forms, the
// STATCOM current through its coupling admittance).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>

#include "run_support.h"

namespace {

using testing_support::InProcessRun;

constexpr double kPi = 3.141592654;

void hvdcPhysics(Solver& s) {
    DcConverter* r = s.network->dcConverterList->kind == "R" ? s.network->dcConverterList
                                                             : s.network->dcConverterList->partner;
    DcConverter* i = r->partner;
    EXPECT_NEAR(r->activePower, -0.5, 1e-9);  // 50 MW drawn by the rectifier
    EXPECT_NEAR(i->dcVoltage, 2.5, 1e-9);     // 250 kV held at the inverter
    const double id = r->dcCurrent;
    EXPECT_NEAR(r->dcVoltage - i->dcVoltage, r->dcResistance * id, 1e-9);
    EXPECT_NEAR(r->activePower + i->activePower, -r->dcResistance * id * id, 1e-9);
    EXPECT_NEAR(-r->activePower, r->dcVoltage * id, 1e-9);
    for (const DcConverter* c : {r, i})
        EXPECT_NEAR(c->apparentPower, std::hypot(c->activePower, c->reactivePower), 1e-9);
    EXPECT_LT(r->reactivePower, 0.0);  // both converters absorb reactive power
    EXPECT_LT(i->reactivePower, 0.0);
}

void svcPhysics(Solver& s) {
    const Svc& svc = *s.network->svcList;
    const double V = svc.bus->voltage, a = svc.alpha;
    const double thyristorB = (2.0 * (kPi - a) + std::sin(2.0 * a)) / (kPi * svc.reactorReactance);
    EXPECT_NEAR(svc.susceptance, thyristorB, 1e-8);
    EXPECT_NEAR(svc.reactivePower, V * V * (1.0 / svc.capacitorReactance - thyristorB), 1e-8);
    // Slope 2 %: the voltage sags below 1.0 by the slope times the output current.
    EXPECT_NEAR(V, 1.0 - 0.02 * svc.reactivePower / V, 1e-8);
    EXPECT_GT(svc.reactivePower, 0.0);
    EXPECT_EQ(svc.mode, "AL");
}

void tcscPhysics(Solver& s) {
    const Tcsc& t = *s.network->tcscList;
    const double Xc = t.capacitorReactance, XL = t.reactorReactance;
    const double xlc = Xc * XL / (Xc - XL), c1 = (Xc + xlc) / kPi, c2 = 4.0 * xlc * xlc / (XL * kPi);
    const double w = std::sqrt(Xc / XL), sg = kPi - t.alpha;
    const double X = -Xc + c1 * (2.0 * sg + std::sin(2.0 * sg)) -
                     c2 * std::cos(sg) * std::cos(sg) * (w * std::tan(w * sg) - std::tan(sg));
    EXPECT_NEAR(t.susceptance, -1.0 / X, 1e-6 * std::fabs(t.susceptance));
    EXPECT_NEAR(t.susceptance, 1.0 / (1.2 * Xc), 1e-9);  // order 1.2 at scale 100
    const Bus& k = *t.fromBus;
    const Bus& m = *t.toBus;
    const std::complex<double> vk = std::polar(k.voltage, k.angle), vm = std::polar(m.voltage, m.angle);
    const std::complex<double> flow = vk * std::conj(std::complex<double>(0.0, t.susceptance) * (vk - vm));
    EXPECT_NEAR(t.activePower, flow.real(), 1e-9);
    EXPECT_NEAR(t.reactiveFrom, flow.imag(), 1e-9);
    EXPECT_NEAR(std::fabs(t.current) * k.voltage, std::abs(flow), 1e-9);
    EXPECT_NEAR(t.delta, k.angle - m.angle, 1e-9);
}

void statcomPhysics(Solver& s) {
    const Statcom& st = *s.network->statcomList;
    const Bus& bus = *st.bus;
    const std::complex<double> v = std::polar(bus.voltage, bus.angle);
    const std::complex<double> e = std::polar(st.modulation * st.dcVoltage, st.alpha);
    const std::complex<double> current = std::complex<double>(st.seriesConductance, st.seriesSusceptance) * (v - e);
    EXPECT_NEAR(std::abs(current - std::polar(st.current, st.phi)), 0.0, 1e-8);
    const std::complex<double> drawn = v * std::conj(current);
    EXPECT_NEAR(st.activePower, drawn.real(), 1e-8);
    EXPECT_NEAR(st.reactivePower, drawn.imag(), 1e-8);
    EXPECT_NEAR(st.dcVoltage, 1.0, 1e-9);  // letter "P": the DC voltage is held
    EXPECT_NEAR(st.activePower, st.dcConductance + st.resistance * st.current * st.current, 1e-9);
    // Injecting (Q < 0 drawn): the voltage sits below the reference by the slope times the current.
    EXPECT_LT(st.reactivePower, 0.0);
    EXPECT_NEAR(bus.voltage, 1.0 - 0.02 * st.current, 1e-8);
}

// Converters in bus-card layout behind transformer branches, controlled by a
// long-layout DC line card: the transformers fold into the converters.
void hvdcBusCardLayout(Solver& s) {
    EXPECT_EQ(s.busCount, 3);  // the two converter-side buses are gone
    EXPECT_EQ(s.branchCount, 3);
    DcConverter* r = s.network->dcConverterList;
    DcConverter* i = r->partner;
    ASSERT_EQ(r->kind, "R");
    EXPECT_EQ(r->name, "DCR     ");
    EXPECT_NEAR(r->commutatingReactance, 0.05 * 2.0, 1e-12);  // X 0.05 on 100 kV and 100 MVA, two bridges
    EXPECT_NEAR(r->activePower, -0.5, 1e-9);
    EXPECT_NEAR(i->dcVoltage, 2.5 - 0.05 * 0.5 / 2.5, 1e-9);
    EXPECT_NEAR(r->dcVoltage - i->dcVoltage, r->dcResistance * r->dcCurrent, 1e-9);
}

// 150 MVAr at the SVC's bus: the SVC runs into its largest firing angle and
// holds it, its floating reference taking over from the voltage reference.
void svcAtItsLimit(Solver& s) {
    const Svc& svc = *s.network->svcList;
    EXPECT_EQ(svc.mode, "MX");
    EXPECT_EQ(svc.alpha, svc.alphaMax);
    const double V = svc.bus->voltage, a = svc.alpha;
    const double thyristorB = (2.0 * (kPi - a) + std::sin(2.0 * a)) / (kPi * svc.reactorReactance);
    EXPECT_NEAR(svc.reactivePower, V * V * (1.0 / svc.capacitorReactance - thyristorB), 1e-8);
    EXPECT_LT(V, 0.95);
    EXPECT_LE(svc.floatingRef, svc.voltageRef);
}

// Current limits of 0.1 per unit: the STATCOM holds its current at the limit.
void statcomAtItsLimit(Solver& s) {
    const Statcom& st = *s.network->statcomList;
    EXPECT_EQ(st.mode, "MN");
    EXPECT_NEAR(st.current, 0.1, 1e-12);
    EXPECT_LT(st.reactivePower, 0.0);
    EXPECT_LT(st.bus->voltage, 1.0 - 0.02 * st.current);  // regulation gave up: below its slope line
}

struct SolveCase {
    const char* fixture;
    int deviceRows;
    std::function<void(Solver&)> physics;
};

TEST(DeviceSolves, DeviceRowsAndPhysicsHoldAtTheSolution) {
    const SolveCase cases[] = {
        {"hvdc_link.cdf", 11, hvdcPhysics},
        {"hvdc_link_bus_card_layout.cdf", 11, hvdcBusCardLayout},
        {"svc_at_radial_bus.cdf", 3, svcPhysics},
        {"tcsc_in_series_with_line.cdf", 7, tcscPhysics},
        {"statcom_at_radial_bus.cdf", 7, statcomPhysics},
        {"svc_at_its_angle_limit.cdf", 3, svcAtItsLimit},
        {"statcom_at_its_current_limit.cdf", 7, statcomAtItsLimit},
    };
    for (const SolveCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        InProcessRun run(std::string(FIXTURE_DIR "/") + c.fixture, {"-I", "-T1e-10"});
        ASSERT_GE(run.solve(), 1);
        Solver& s = run.solver;
        ASSERT_EQ(s.PowerFlowOrder(), s.busUnknownCount + c.deviceRows);
        int status = 0;
        ASSERT_EQ(s.EvaluateEquations(&status, 1), 0);
        for (int row = 1; row <= s.PowerFlowOrder(); ++row) EXPECT_NEAR(s.mismatch[row], 0.0, 1e-9) << "row " << row;
        c.physics(s);
    }
}

}  // namespace
