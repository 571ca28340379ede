// Starting values of the HVDC links and FACTS devices: the per-unit conversion,
// the operating values found from the bus voltages, and the limit states that
// the initialisation sets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hand_network.h"

namespace {

// Builds a two-bus network by hand for each case, fills a device with card-style values, runs the
// matching initialisation once and compares the result with formulas written out in the test. The
// initialisation rewrites the device fields in place, from percent, degrees and the device's own
// base to per unit on the system base and radians. A field therefore means one thing before the
// call and another after it, and each case needs a fresh network. The expected values depend on
// the bus voltages and angles, which have to be set before the initialisation runs.
constexpr double kPi = 3.141592654;
// The solver has to convert with this same rounded pi for the 1e-15 angle checks to pass:
// full-precision pi would shift 15 degrees by about 3.4e-11 rad.
constexpr double kDeg = kPi / 180.0;

// Two buses on different voltage bases, 100 kV and 200 kV, so that a conversion using the wrong
// end's base shows up as a factor of two.
struct DeviceNetwork {
    HandNetwork hand;
    Bus* a;
    Bus* b;
    DeviceNetwork() {
        a = hand.bus(1, "A", "B");
        b = hand.bus(2, "B", "B");
        a->baseKv = 100.0;
        b->baseKv = 200.0;
        Solver& s = hand.solver;
        // No case file is read here, so the converter factors are set by hand before any DC link
        // is initialised; the second, 3 sqrt(2) / pi, is about 1.3505.
        s.dcReactanceFactor = 3.0 / Solver::kPi;
        s.dcVoltageFactor = 3.0 * std::sqrt(2.0) / Solver::kPi;
    }
    Solver& solver() { return hand.solver; }
};

// A link whose cards gave no operating values: both converters on their
// angles, current from the voltage difference, then P = Id Vd and Q = P tan.
TEST(DeviceInitialisation, DcLinkFromTheConverterEquations) {
    struct Case {
        const char* name;
        double inverterKv;
    };
    const Case cases[] = {{"same base at both ends", 100.0}, {"inverter on a 200 kV base", 200.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceNetwork net;
        Solver& s = net.solver();
        DcConverter* r = s.FindOrAddDcConverter("R", 0);
        DcConverter* i = s.FindOrAddDcConverter("I", 1);
        r->kind = "R";
        i->kind = "I";
        r->partner = i;
        i->partner = r;
        r->acBus = net.a;
        i->acBus = net.b;
        net.a->voltage = 1.02;
        net.b->voltage = 0.98;
        r->dcBaseKv = 100.0;
        // In the second case the inverter's base doubles and its bridge factor halves to 1.0. The
        // product stays at 200 kV, so both cases share the same expected values.
        i->dcBaseKv = c.inverterKv;
        r->tap = 1.0;
        i->tap = 0.95;
        r->bridgeFactor = 2.0;
        i->bridgeFactor = 2.0 * 100.0 / c.inverterKv;  // the same turns at the other base
        r->commutatingReactance = 10.0;
        i->commutatingReactance = 12.0;
        r->alpha = 15.0;
        i->gamma = 18.0;
        r->alphaMin = 5.0;
        r->alphaMax = 30.0;
        i->gammaMin = 15.0;
        // Line resistance and inductance are given at the rectifier only; the checks on the
        // inverter's copies show that they are carried over to the partner.
        r->dcResistance = 5.0;
        r->inductance = 0.1;
        s.mvaBase = 100.0;
        s.InitDcLinks();

        // Traced through: vdR = 204 * 1.3505 * cos 15 = 266.1 kV and vdI = 186.2 * 1.3505 * cos 18
        // = 239.2 kV, so 5 ohm carries about 5.39 kA.
        const double vdR = 1.0 * 2.0 * 100.0 * 1.02 * s.dcVoltageFactor * std::cos(15.0 * kDeg);
        const double vdI = 0.95 * 2.0 * 100.0 * 0.98 * s.dcVoltageFactor * std::cos(18.0 * kDeg);
        const double id = (vdR - vdI) / 5.0;  // kA
        // Per unit on 100 kV and 1 kA.
        EXPECT_NEAR(r->dcVoltage, vdR / 100.0, 1e-12);
        EXPECT_NEAR(i->dcVoltage, vdI / 100.0, 1e-12);
        EXPECT_NEAR(r->dcCurrent, id, 1e-12);
        EXPECT_NEAR(i->dcCurrent, id, 1e-12);
        // 100 kV over 1 kA makes the base 100 ohm, so 5 ohm becomes 0.05 and the inverter's 12 ohm
        // becomes 0.12.
        EXPECT_NEAR(r->dcResistance, 0.05, 1e-15);
        EXPECT_NEAR(i->dcResistance, 0.05, 1e-15);
        EXPECT_NEAR(i->inductance, 0.001, 1e-15);
        EXPECT_NEAR(r->commutatingReactance, 0.10, 1e-15);
        EXPECT_NEAR(i->commutatingReactance, 0.12, 1e-15);
        EXPECT_EQ(i->dcBaseKv, 100.0);
        EXPECT_NEAR(i->bridgeFactor, 2.0, 1e-15);  // back on the rectifier's base
        // Active power is negative at the rectifier and positive at the inverter, while reactive
        // power is negative at both ends.
        EXPECT_NEAR(r->activePower, -id * vdR / 100.0, 1e-12);
        EXPECT_NEAR(i->activePower, id * vdI / 100.0, 1e-12);
        EXPECT_NEAR(r->reactivePower, -id * vdR * std::tan(15.0 * kDeg) / 100.0, 1e-12);
        EXPECT_NEAR(i->reactivePower, -id * vdI * std::tan(18.0 * kDeg) / 100.0, 1e-12);
        EXPECT_NEAR(r->apparentPower, std::hypot(r->activePower, r->reactivePower), 1e-12);
        EXPECT_NEAR(r->alpha, 15.0 * kDeg, 1e-15);
        EXPECT_NEAR(r->alphaMax, 30.0 * kDeg, 1e-15);
        EXPECT_NEAR(i->gammaMin, 15.0 * kDeg, 1e-15);
    }
}

// Covers both ways to a starting angle: a given one is held within its limits, and a zero one is
// solved from the voltage error. The SVC sits at bus a (0.97) and regulates bus b (1.01).
TEST(DeviceInitialisation, SvcFiringAngleAndLimitState) {
    struct Case {
        const char* name;
        double alphaDegrees;  // 0: found by the iteration
        double slope;
        const char* mode;
        double expectedDegrees;  // < 0: check the characteristic instead
    };
    // A given angle of exactly 170 already counts as being at the limit and gives "MX", while 80
    // is raised to 95 with "MN".
    const Case cases[] = {
        {"angle found, zero slope", 0.0, 0.0, "AL", -1.0},
        {"angle found, with slope", 0.0, 5.0, "AL", -1.0},
        {"given inside the limits", 120.0, 2.0, "AL", 120.0},
        {"given below the minimum", 80.0, 2.0, "MN", 95.0},
        {"given at the maximum", 170.0, 2.0, "MX", 170.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceNetwork net;
        Solver& s = net.solver();
        s.mvaBase = 100.0;
        net.a->voltage = 0.97;
        net.b->voltage = 1.01;
        Svc* svc = s.AddSvc("A", net.a, net.b);
        svc->capacitorReactance = 2.0;  // per unit on 200 MVA
        svc->reactorReactance = 1.0;
        svc->baseMva = 200.0;
        svc->slope = c.slope;
        svc->voltageRef = 1.0;
        svc->alphaMin = 95.0;
        svc->alphaMax = 170.0;
        svc->alpha = c.alphaDegrees;
        s.InitSvcs();
        EXPECT_EQ(svc->mode, c.mode);
        // Reactances and slope shrink by 100/200 on the system base: a slope of 5 % on 200 MVA
        // becomes 0.025 per unit.
        const double Xc = 1.0, XL = 0.5, xs = c.slope * 0.01 / 2.0;
        EXPECT_NEAR(svc->capacitorReactance, Xc, 1e-15);
        EXPECT_NEAR(svc->reactorReactance, XL, 1e-15);
        EXPECT_NEAR(svc->slope, xs, 1e-15);
        if (c.expectedDegrees >= 0.0) {
            EXPECT_NEAR(svc->alpha, c.expectedDegrees * kDeg, 1e-12);
        } else {
            // The angle makes the SVC carry the regulating current (within the iteration's tolerance).
            const double ireg = xs != 0.0 ? (1.01 - 1.0) / xs : 0.0;
            // With a slope of 5 the current is 0.01 / 0.025 = 0.4, so the right-hand side is (1 +
            // 0.4 / 0.97) * 0.5 * pi, about 2.218. With zero slope the current is taken as zero,
            // which avoids the division and leaves pi / 2.
            const double x = 2.0 * svc->alpha;
            EXPECT_NEAR(std::sin(x) - x + 2.0 * kPi, (1.0 / Xc + ireg / 0.97) * XL * kPi, 0.001);
        }
        // Evaluated at the angle the solver actually reached, so the loose tolerance of the
        // iteration does not enter and 1e-12 can be asked for.
        const double B = (2.0 * (kPi - svc->alpha) + std::sin(2.0 * svc->alpha)) / (XL * kPi);
        EXPECT_NEAR(svc->susceptance, B, 1e-12);
        EXPECT_NEAR(svc->reactivePower, 0.97 * 0.97 * (1.0 / Xc - B), 1e-12);
        EXPECT_EQ(svc->floatingRef, 1.0);
    }
}

// Runs one case per order type. The firing angle is entered in radians but its limits in degrees,
// and an angle that is absent or outside the limits is replaced by 2.8 rad, about 160.4 degrees.
TEST(DeviceInitialisation, TcscOrdersAndStartingFlow) {
    struct Case {
        const char* mode;
        double order;
        double alphaRadians;
        double expectedAlpha;
    };
    const Case cases[] = {
        {"X", 1.25, 0.0, 2.8},
        {"P", 30.0, 160.0 * kDeg, 160.0 * kDeg},
        {"I", 0.2, 140.0 * kDeg, 2.8},  // outside [143, 175] degrees
        {"D", 5.0, 176.0 * kDeg, 2.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        DeviceNetwork net;
        Solver& s = net.solver();
        s.mvaBase = 100.0;
        net.a->voltage = 1.01;
        net.a->angle = 0.05;
        net.b->voltage = 0.99;
        net.b->angle = 0.0;
        Tcsc* t = s.AddTcsc("A", net.a, net.b);
        t->mode = c.mode;
        t->capacitorReactance = 0.1;  // on 200 MVA
        t->reactorReactance = 0.02;
        t->baseMva = 200.0;
        t->alphaMin = 143.0;
        t->alphaMax = 175.0;
        t->alpha = c.alphaRadians;
        t->order = c.order;
        t->percent = 80.0;
        s.InitTcscs();
        // So that the starting flow is not zero; an angle order sets the angle across.
        const bool angleOrder = std::string(c.mode) == "D";
        // The initialisation moves bus b. An angle order of 5 degrees puts it at 0.05 - 0.0873 =
        // -0.0373 rad; the other orders move it from 0 to 0.01, leaving 0.04 rad across the
        // device.
        const double toAngle = angleOrder ? 0.05 - 5.0 * kDeg : 0.01;
        EXPECT_EQ(net.b->angle, toAngle);
        EXPECT_NEAR(t->capacitorReactance, 0.05, 1e-15);
        EXPECT_NEAR(t->reactorReactance, 0.01, 1e-15);
        EXPECT_NEAR(t->alpha, c.expectedAlpha, 1e-12);
        const double delta0 = 0.05 - toAngle;
        double B = 0.0;
        if (std::string(c.mode) == "X") {
            // The reactance order is scaled by the percentage: 1.25 * 80 / 100 = 1.0 times 0.05,
            // so the susceptance is 1 / 0.05 = 20 and does not come from the firing angle.
            B = 100.0 / (80.0 * 1.25 * 0.05);
            EXPECT_NEAR(t->susceptanceOrder, B, 1e-12);
        } else {
            B = Solver::TcscSusceptance(t->alpha, 0.05, 0.01).b;
        }
        EXPECT_NEAR(t->susceptance, B, 1e-9 * std::fabs(B));
        // A power order is taken as the starting flow itself, 30 MW giving 0.3, even where the
        // susceptance and the angle across would give another value.
        const double P = std::string(c.mode) == "P" ? 0.3 : -std::sin(delta0) * B * 1.01 * 0.99;
        EXPECT_NEAR(t->activePower, P, 1e-9);
        EXPECT_NEAR(t->reactiveFrom, (std::cos(delta0) * 0.99 - 1.01) * B * 1.01, 1e-9);
        EXPECT_NEAR(t->reactiveTo, (std::cos(delta0) * 1.01 - 0.99) * B * 0.99, 1e-9);
        if (std::string(c.mode) == "I") {
            // The current order of 0.2 kA is converted on bus a's 100 kV base to about 0.346 per
            // unit, and the order field is overwritten with the result.
            EXPECT_NEAR(t->current, std::sqrt(3.0) * 100.0 * 0.2 / 100.0, 1e-12);
            EXPECT_NEAR(t->order, t->current, 1e-15);
        } else {
            const double I = std::hypot(P, t->reactiveFrom) / 1.01;
            // The current carries the sign of the active power, so its magnitude alone does not
            // tell the direction.
            EXPECT_NEAR(t->current, P < 0.0 ? -I : I, 1e-9);
        }
        if (std::string(c.mode) == "D") {
            EXPECT_NEAR(t->delta, 5.0 * kDeg, 1e-15);
            EXPECT_NEAR(t->order, 5.0 * kDeg, 1e-15);
        } else {
            EXPECT_NEAR(t->delta, delta0, 1e-15);
        }
    }
}

// A power order whose ends start at one angle, with no firing angle given,
// starts just above the lowest firing angle with the ends as far apart as the
// order needs there, whichever end is free to move and whichever the sign.
TEST(DeviceInitialisation, TcscPowerOrderStartsCarryingTheOrder) {
    for (double megawatts : {-25.0, 40.0}) {
        for (bool toSlack : {false, true}) {
            SCOPED_TRACE(std::to_string(megawatts) + (toSlack ? " to the slack" : ""));
            DeviceNetwork net;
            Solver& s = net.solver();
            s.mvaBase = 100.0;
            net.a->voltage = 1.01;
            net.b->voltage = 0.99;
            // Marking bus b as slack has to come before the initialisation, which then leaves its
            // angle at zero and moves bus a instead.
            if (toSlack) net.b->type = "S";
            Tcsc* t = s.AddTcsc("A", net.a, net.b);
            t->mode = "P";
            t->capacitorReactance = 0.05;
            t->reactorReactance = 0.01;
            t->alphaMin = 143.0;
            t->alphaMax = 175.0;
            t->order = megawatts;
            s.InitTcscs();
            // One hundredth of the way into the range: 143 + 0.01 * (175 - 143) = 143.32 degrees.
            EXPECT_NEAR(t->alpha, 143.32 * kDeg, 1e-9);
            const double B = Solver::TcscSusceptance(t->alpha, 0.05, 0.01).b;
            EXPECT_NEAR(t->susceptance, B, 1e-9 * B);
            EXPECT_EQ(toSlack ? net.b->angle : net.a->angle, 0.0);
            const double d = net.a->angle - net.b->angle;
            // The susceptance is positive here, so a positive order needs bus a to lag bus b, and
            // the negative order needs it to lead.
            EXPECT_NEAR(-B * 1.01 * 0.99 * std::sin(d), megawatts / 100.0, 1e-12);
            EXPECT_NEAR(t->delta, d, 1e-15);
        }
    }
}

TEST(DeviceInitialisation, StatcomCurrentAndLimitState) {
    // Slope 25 % on 50 MVA is 0.5 per unit on 100 MVA; the limits of 2.0 and 3.0
    // per unit on 50 MVA are 1.0 (injection) and 1.5 (absorption).
    struct Case {
        const char* name;
        double slope;
        double regulatedVoltage;
        const char* mode2;
        const char* expectedMode;
        double expectedCurrent;
        bool injecting;
    };
    // With a slope of 0.5 the current is the distance from the reference divided by 0.5. At 1.5 it
    // equals the limit of 1.0 and the mode stays; at 1.75 it would be 1.5 and is cut to 1.0 with
    // "MX"; at 0.125 it would be 1.75 and is cut to 1.5 with "MN". Zero slope starts from a small
    // fixed current, so nothing is divided by zero.
    const Case cases[] = {
        {"zero slope", 0.0, 1.03, "PW", "PW", 0.0001, false},
        {"absorbing inside the limits, DC voltage held", 25.0, 0.875, "PW", "PW", 0.25, false},
        {"injecting exactly at the limit, modulation held", 25.0, 1.5, "AL", "AL", 1.0, true},
        {"injecting beyond the limit", 25.0, 1.75, "AL", "MX", 1.0, true},
        {"absorbing beyond the limit", 25.0, 0.125, "PW", "MN", 1.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceNetwork net;
        Solver& s = net.solver();
        s.mvaBase = 100.0;
        net.a->voltage = 1.0;
        net.a->angle = 0.1;
        net.b->voltage = c.regulatedVoltage;
        Statcom* st = s.AddStatcom("A", net.a, net.b);
        // Both fields start alike, but a limit overwrites only the first; the second still tells
        // which quantity is held.
        st->mode = c.mode2;
        st->mode2 = c.mode2;
        st->baseMva = 50.0;
        st->slope = c.slope;
        st->voltageRef = 1.0;
        st->resistance = 0.02;
        st->seriesConductance = 0.2;
        st->seriesSusceptance = -10.0;
        st->dcConductance = 0.004;
        st->currentLimitAbsorb = 3.0;
        st->currentLimitInject = 2.0;
        st->fixedValue = c.mode2 == std::string("PW") ? 1.0 : 0.9;
        s.InitStatcoms();
        EXPECT_EQ(st->mode, c.expectedMode);
        EXPECT_NEAR(st->current, c.expectedCurrent, 1e-15);
        // The current stands a quarter turn from the bus angle of 0.1, so the reactive power is
        // the full current with a plus or minus sign.
        EXPECT_NEAR(st->phi, c.injecting ? 0.1 - 1.570796327 : 0.1 + 1.570796327, 1e-15);
        EXPECT_NEAR(st->seriesSusceptance, -5.0, 1e-15);
        EXPECT_NEAR(st->currentLimitInject, 1.0, 1e-15);
        EXPECT_NEAR(st->resistance, 0.04, 1e-15);
        EXPECT_NEAR(st->slope, c.slope * 0.02, 1e-15);
        const double Q = std::sin(0.1 - st->phi) * st->current;
        EXPECT_NEAR(st->reactivePower, Q, 1e-15);
        // For a current of 0.25, Q is -0.25 and the product is 0.05 + 1 = 1.05; at a current of
        // 1.0 with Q positive it is 0.8.
        EXPECT_NEAR(st->modulation * st->dcVoltage, Q / (-5.0) + 1.0, 1e-12);
        // Whichever quantity is held keeps its given value and the other follows from the product:
        // a modulation of 0.9 with 0.8 gives a DC voltage of about 0.889. This also holds in the
        // cases that end at a limit.
        EXPECT_NEAR(c.mode2 == std::string("PW") ? st->dcVoltage : st->modulation, st->fixedValue, 1e-15);
        // Losses on the system base: the resistance doubles to 0.04 and the DC conductance halves
        // to 0.002, so a current of 0.25 at a DC voltage of 1.0 gives 0.0025 + 0.002 = 0.0045.
        EXPECT_NEAR(st->activePower, st->current * st->current * 0.04 + st->dcVoltage * st->dcVoltage * 0.002,
                    1e-14);
        EXPECT_EQ(st->alpha, 0.1);
        EXPECT_EQ(st->floatingRef, 1.0);
    }
}

}  // namespace
