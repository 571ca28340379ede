// The device step rules (clamps, floors, pins and the angle wrap) and the
// FACTS limit switching, each as a table of device states and outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "hand_network.h"

namespace {

// Two buses (rows 1-4) and room for one device of each kind after them.
struct DeviceRows {
    HandNetwork hand;
    Bus* a;
    Bus* b;
    explicit DeviceRows(bool continuation = false) {
        a = hand.bus(1, "A", "B");
        b = hand.bus(2, "B", "B");
        Solver& s = hand.solver;
        // Rows count from 1 and the two buses take 1 to 4, so a device's rows begin at 5. The
        // tests index step and savedState from there, for example 4 + 3 for the third row of an
        // SVC.
        s.busUnknownCount = 4;
        s.step.assign(40, 0.0);
        s.continuationRun = continuation ? 1 : 0;
        if (continuation) s.savedState.assign(40, -7.0);
    }
    Solver& solver() { return hand.solver; }
};

// In AL the third unknown is alpha, in MX and MN it is floatingRef. Reaching or passing an alpha
// limit puts alpha on the limit and starts floatingRef at voltageRef. The way back opens when
// floatingRef has come to voltageRef, so 0.99 in MX and 1.01 in MN stay. The saved entry takes the
// value of the variable that the row holds after the switch: ref on entering a limit, the limit
// angle on leaving it.
TEST(FactsLimits, SvcSwitchRules) {
    struct Case {
        const char* mode;
        double alpha, floatingRef;
        const char* newMode;
        double newAlpha, newFloatingRef;
        double saved;  // savedState at the third row; -7 = untouched
    };
    const double lo = 1.7, hi = 3.0, ref = 1.0;
    const Case cases[] = {
        {"AL", 3.0, 0.9, "MX", hi, ref, ref},
        {"AL", 3.1, 0.9, "MX", hi, ref, ref},
        {"AL", 1.7, 0.9, "MN", lo, ref, ref},
        {"AL", 2.0, 0.9, "AL", 2.0, 0.9, -7.0},
        {"MX", 2.2, 1.0, "AL", hi, ref, hi},
        {"MX", 2.2, 0.99, "MX", 2.2, 0.99, -7.0},
        {"MN", 2.2, 1.0, "AL", lo, ref, lo},
        {"MN", 2.2, 1.01, "MN", 2.2, 1.01, -7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " alpha " + std::to_string(c.alpha) + " ref " +
                     std::to_string(c.floatingRef));
        DeviceRows rows(true);
        Svc* svc = rows.solver().AddSvc("A", rows.a, rows.a);
        svc->mode = c.mode;
        // The MX and MN cases start from alpha 2.2, which is not a limit, so the expected 3.0 or
        // 1.7 shows that the return to AL sets alpha to the limit and does not keep what it finds.
        svc->alpha = c.alpha;
        svc->alphaMin = lo;
        svc->alphaMax = hi;
        svc->voltageRef = ref;
        svc->floatingRef = c.floatingRef;
        rows.solver().svcCount = 1;
        const bool switches = std::string(c.mode) != c.newMode;
        EXPECT_EQ(rows.solver().CheckSvcLimits(), switches ? 1 : 0);
        EXPECT_EQ(svc->mode, c.newMode);
        EXPECT_EQ(svc->alpha, c.newAlpha);
        EXPECT_EQ(svc->floatingRef, c.newFloatingRef);
        EXPECT_EQ(rows.solver().savedState[4 + 3], c.saved);
    }
}

// The sign of the reactive output picks the limit: positive is compared with the injecting limit
// 1.2, negative with the absorbing limit 0.8, and at zero neither applies. For example AL with
// current 0.9 and output -0.1 is past 0.8 and goes to MN with the current cut to 0.8. A limited
// device goes back once floatingRef reaches voltageRef.
TEST(FactsLimits, StatcomSwitchRules) {
    struct Case {
        const char* mode;
        double current, reactive, floatingRef;
        const char* newMode;
        double newCurrent, saved;  // savedState at the first row; -7 = untouched
    };
    const double inject = 1.2, absorb = 0.8, ref = 1.0;
    const Case cases[] = {
        {"PW", 1.2, 0.1, 1.0, "MX", inject, ref},
        {"AL", 0.9, -0.1, 1.0, "MN", absorb, ref},
        {"PW", 1.5, 0.0, 1.0, "PW", 1.5, -7.0},  // no reactive output: no limit applies
        {"PW", 1.0, 0.1, 1.0, "PW", 1.0, -7.0},
        {"MN", absorb, -0.1, 1.0, "AL", inject, inject},
        {"MN", absorb, -0.1, 0.99, "MN", absorb, -7.0},
        {"MX", inject, 0.1, 1.0, "AL", absorb, absorb},
        {"MX", inject, 0.1, 1.01, "MX", inject, -7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " I " + std::to_string(c.current) + " Q " + std::to_string(c.reactive) +
                     " ref " + std::to_string(c.floatingRef));
        DeviceRows rows(true);
        Statcom* st = rows.solver().AddStatcom("A", rows.a, rows.a);
        st->mode = c.mode;
        st->mode2 = "AL";
        if (std::string(c.mode) == "PW") st->mode2 = "PW";
        st->current = c.current;
        st->reactivePower = c.reactive;
        st->currentLimitInject = inject;
        st->currentLimitAbsorb = absorb;
        st->voltageRef = ref;
        st->floatingRef = c.floatingRef;
        rows.solver().statcomCount = 1;
        const bool switches = std::string(c.mode) != c.newMode;
        EXPECT_EQ(rows.solver().CheckStatcomLimits(), switches ? 1 : 0);
        EXPECT_EQ(st->mode, c.newMode);
        EXPECT_EQ(st->current, c.newCurrent);
        if (switches) {
            EXPECT_EQ(st->floatingRef, ref);
        }
        // Row 5, the first after the buses, carries the current in ApplyStatcomStep. A switch into
        // MX or MN fixes the current, so voltageRef is saved there in its place.
        EXPECT_EQ(rows.solver().savedState[4 + 1], c.saved);
    }
}

// X is the state after a switch and has no way on from here: at 3.05 it stays as it is, so a
// second check changes nothing. An angle past its limit is brought back first, 3.06 to 3.05 and
// 2.4 to 2.5, and the order is the susceptance at that held angle.
TEST(FactsLimits, TcscSwitchesOnceToTheSusceptanceOfItsLimit) {
    struct Case {
        const char* mode;
        double alpha;
        bool switches;
        double held;  // the angle afterwards
    };
    const double lo = 2.5, hi = 3.05;
    const Case cases[] = {
        {"P", 3.05, true, hi}, {"I", 3.06, true, hi}, {"D", 2.5, true, lo}, {"D", 2.4, true, lo},
        {"P", 2.8, false, 2.8}, {"X", 3.05, false, 3.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.alpha));
        DeviceRows rows(true);
        Tcsc* t = rows.solver().AddTcsc("A", rows.a, rows.b);
        t->mode = c.mode;
        t->alpha = c.alpha;
        t->alphaMin = lo;
        t->alphaMax = hi;
        t->capacitorReactance = 0.05;
        t->reactorReactance = 0.01;
        t->susceptanceOrder = 4.0;
        EXPECT_EQ(rows.solver().CheckTcscLimits(), c.switches ? 1 : 0);
        EXPECT_EQ(t->alpha, c.held);
        if (c.switches) {
            // The device can sit on its limit: the order is its own characteristic there.
            EXPECT_EQ(t->mode, "X");
            EXPECT_EQ(t->susceptanceOrder, Solver::TcscSusceptance(c.held, 0.05, 0.01).b);
        } else {
            EXPECT_EQ(t->mode, c.mode);
            EXPECT_EQ(t->susceptanceOrder, 4.0);
        }
        // Unlike the SVC and STATCOM switches, this one writes no saved entry even in a
        // continuation run, so the whole vector must still hold the filler.
        for (double v : rows.solver().savedState) EXPECT_EQ(v, -7.0);
    }
}

// Pinning stops floatingRef at voltageRef from either side: 0.97 + 0.05 = 1.02 ends at 1.0 in MX,
// and 1.03 - 0.05 = 0.98 ends at 1.0 in MN. That 1.0 is the value at which CheckSvcLimits takes
// the device back to AL.
TEST(DeviceSteps, SvcThirdVariableRules) {
    struct Case {
        const char* mode;
        double start, correction;  // the step moves the variable by -correction
        double alpha, floatingRef;
    };
    const Case cases[] = {
        {"AL", 2.0, -0.5, 2.5, 0.95},
        {"AL", 2.0, -2.0, 3.0, 0.95},  // clamped at the maximum
        {"AL", 2.0, 0.5, 1.7, 0.95},   // clamped at the minimum
        {"MX", 0.97, -0.02, 2.0, 0.99},
        {"MX", 0.97, -0.05, 2.0, 1.0},  // pinned at the reference
        {"MN", 1.03, 0.02, 2.0, 1.01},
        {"MN", 1.03, 0.05, 2.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.correction));
        DeviceRows rows;
        Svc* svc = rows.solver().AddSvc("A", rows.a, rows.a);
        svc->mode = c.mode;
        svc->alphaMin = 1.7;
        svc->alphaMax = 3.0;
        svc->voltageRef = 1.0;
        svc->alpha = std::string(c.mode) == "AL" ? c.start : 2.0;
        svc->floatingRef = std::string(c.mode) == "AL" ? 0.95 : c.start;
        Solver& s = rows.solver();
        s.step[5] = 0.1;
        s.step[6] = 0.2;
        s.step[7] = c.correction;
        s.ApplySvcStep(-1.0, 0);
        EXPECT_NEAR(svc->alpha, c.alpha, 1e-12);
        EXPECT_NEAR(svc->floatingRef, c.floatingRef, 1e-12);
        EXPECT_NEAR(svc->reactivePower, -0.1, 1e-15);
        EXPECT_NEAR(svc->susceptance, -0.2, 1e-15);
        // Try 1 halves the step from the same start.
        s.ApplySvcStep(0.5, 1);
        // Counted from the original start. From 2.0 with correction -2.0 the full step aims at 4.0
        // and is clamped to 3.0, and the half step must land on 2.0 + 1.0 = 3.0. Taking half the
        // step back from the clamped 3.0 would give 2.0 and fail.
        const double half = c.start - 0.5 * c.correction;
        if (std::string(c.mode) == "AL") {
            EXPECT_NEAR(svc->alpha, std::clamp(half, 1.7, 3.0), 1e-12);
        }
    }
}

// The new current is current - correction, and exactly zero is raised to 0.0001. A negative result
// is made positive with phi turned by pi, and the limit is then that of the side the device has
// moved to: 0.5 - 1.5 = -1.0 becomes 1.0, which is cut to 0.8 if it was injecting and kept under
// 1.2 if it was absorbing.
TEST(DeviceSteps, StatcomCurrentAndAngleRules) {
    struct Case {
        const char* name;
        double current, reactive, correction;
        double phi, phiCorrection;
        double newCurrent, newPhi;
    };
    // The expected angles need this ten-digit rounding. The case at -13 adds two turns, so a
    // full-precision pi would shift it by about 1.6e-9, more than the 1e-9 allowed below.
    const double twoPi = 6.283185308;
    const Case cases[] = {
        {"current stepped to zero", 0.5, 0.1, 0.5, 0.0, 0.0, 0.0001, 0.0},
        // Below zero: the same phasor with the angle turned by pi, so the output
        // changes sides and the other side's limit applies.
        {"current stepped below zero", 0.5, 0.1, 0.7, 0.0, 0.0, 0.2, 3.141592654},
        {"current stepped below zero, past the other limit", 0.5, 0.1, 1.5, 0.0, 0.0, 0.8, 3.141592654},
        {"current stepped below zero, within this side's limit", 0.5, -0.1, 1.5, 0.0, 0.0, 1.0, 3.141592654},
        {"injecting past its limit", 0.5, 0.1, -1.0, 0.0, 0.0, 1.2, 0.0},
        {"absorbing past its limit", 0.5, -0.1, -1.0, 0.0, 0.0, 0.8, 0.0},
        {"no reactive output, no limit", 0.5, 0.0, -1.0, 0.0, 0.0, 1.5, 0.0},
        {"angle above 2 pi", 0.5, 0.1, 0.0, 6.5, -0.5, 0.5, 7.0 - twoPi},
        {"angle below -pi", 0.5, 0.1, 0.0, -3.0, 1.0, 0.5, -4.0 + twoPi},
        {"angle far below -2 pi", 0.5, 0.1, 0.0, -13.0, 0.0, 0.5, -13.0 + 2.0 * twoPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRows rows;
        Statcom* st = rows.solver().AddStatcom("A", rows.a, rows.a);
        st->current = c.current;
        st->reactivePower = c.reactive;
        st->currentLimitInject = 1.2;
        st->currentLimitAbsorb = 0.8;
        st->phi = c.phi;
        Solver& s = rows.solver();
        s.step[5] = c.correction;
        s.step[6] = c.phiCorrection;
        s.ApplyStatcomStep(-1.0, 0);
        EXPECT_NEAR(st->current, c.newCurrent, 1e-12);
        EXPECT_NEAR(st->phi, c.newPhi, 1e-9);
    }

    // A halving that brings the current back above zero takes the turn back.
    DeviceRows rows;
    Statcom* st = rows.solver().AddStatcom("A", rows.a, rows.a);
    st->current = 0.5;
    st->reactivePower = 0.1;
    st->currentLimitInject = st->currentLimitAbsorb = 99999999.0;
    st->phi = 1.0;
    Solver& s = rows.solver();
    s.step[5] = 0.7;
    s.ApplyStatcomStep(-1.0, 0);
    EXPECT_NEAR(st->current, 0.2, 1e-12);
    EXPECT_NEAR(st->phi, 1.0 + 3.141592654 - 6.283185308, 1e-9);  // wrapped into [-pi, pi]
    // This try must work from the unfolded current: -0.2 + 0.5 * 0.7 = 0.15 is positive, so phi is
    // 1.0 again. Starting from the stored 0.2 would give 0.55 with the angle still turned.
    s.ApplyStatcomStep(0.5, 1);
    EXPECT_NEAR(st->current, 0.15, 1e-12);
    EXPECT_NEAR(st->phi, 1.0, 1e-9);
}

TEST(DeviceSteps, TcscAngleStaysWithinItsLimits) {
    const struct {
        double correction, alpha;
    } cases[] = {{-0.1, 2.9}, {-0.5, 3.05}, {0.5, 2.5}};
    for (const auto& c : cases) {
        DeviceRows rows;
        Tcsc* t = rows.solver().AddTcsc("A", rows.a, rows.b);
        t->mode = "P";
        t->alpha = 2.8;
        t->alphaMin = 2.5;
        t->alphaMax = 3.05;
        rows.solver().step[9] = c.correction;
        rows.solver().step[11] = 0.25;
        rows.solver().ApplyTcscStep(-1.0, 0);
        EXPECT_NEAR(t->alpha, c.alpha, 1e-12) << c.correction;
        EXPECT_NEAR(t->delta, -0.25, 1e-15);
    }
}

// ---- HVDC links ----

struct Link {
    DeviceRows rows;
    DcConverter* r;
    DcConverter* i;
    // r1 and r2 are the rectifier's mode words, i1 and i2 the inverter's. A quantity held by a
    // mode word gets no row in the step, so a row number can mean different things in two layouts.
    Link(const char* r1, const char* r2, const char* i1, const char* i2) {
        Solver& s = rows.solver();
        r = s.FindOrAddDcConverter("R", 0);
        i = s.FindOrAddDcConverter("I", 1);
        s.dcConverterCount = 2;
        r->kind = "R";
        i->kind = "I";
        r->partner = i;
        i->partner = r;
        r->acBus = rows.a;
        i->acBus = rows.b;
        for (DcConverter* c : {r, i}) {
            c->tap = 1.0;
            c->tapMin = 0.9;
            c->tapMax = 1.1;
            c->bridgeFactor = 2.0;
            c->alphaMin = 0.1;
            c->alphaMax = 2.9;
            c->gammaMin = 0.2;
            c->alpha = 0.3;
            c->gamma = 0.4;
            c->dcVoltage = 1.0;
            c->dcCurrent = 0.5;
        }
        r->mode1 = r1;
        r->mode2 = r2;
        i->mode1 = i1;
        i->mode2 = i2;
    }
};

TEST(DcLinkSteps, RowsFollowTheModeWords) {
    // Rectifier on current and firing angle, inverter on voltage and extinction
    // angle: rectifier Vd, tap, cos gamma, S, P, Q; inverter tap, cos alpha, S,
    // P, Q; no current row.
    Link link("ID", "AL", "VD", "GA");
    Solver& s = link.rows.solver();
    // The sizes differ from row to row, -0.001 at row 5 up to -0.011 at row 15, so a quantity that
    // reads its neighbour's row fails its check.
    for (int row = 5; row <= 15; ++row) s.step[row] = -0.001 * (row - 4);
    const double cosGammaR = std::cos(0.4), cosAlphaI = std::cos(0.3);
    s.ApplyDcLinkStep(-1.0, 0, 1);
    EXPECT_NEAR(link.r->dcVoltage, 1.0 + 0.001, 1e-12);
    EXPECT_NEAR(link.r->tap, 1.0 + 0.002 / 2.0, 1e-12);
    EXPECT_NEAR(link.r->gamma, std::acos(cosGammaR + 0.003), 1e-12);
    EXPECT_NEAR(link.r->apparentPower, 0.004, 1e-12);
    EXPECT_NEAR(link.r->activePower, 0.005, 1e-12);
    EXPECT_NEAR(link.r->reactivePower, 0.006, 1e-12);
    EXPECT_NEAR(link.i->tap, 1.0 + 0.007 / 2.0, 1e-12);
    EXPECT_NEAR(link.i->alpha, std::acos(cosAlphaI + 0.008), 1e-12);
    EXPECT_NEAR(link.i->apparentPower, 0.009, 1e-12);
    EXPECT_NEAR(link.i->activePower, 0.010, 1e-12);
    EXPECT_NEAR(link.i->reactivePower, 0.011, 1e-12);
    EXPECT_EQ(link.r->dcCurrent, 0.5);
    EXPECT_EQ(link.r->alpha, 0.3);
    EXPECT_EQ(link.i->dcVoltage, 1.0);
}

// With PA in place of ID the rectifier's active power is held and the link current is free. The
// row for that power drops out, which moves the inverter's cos alpha from 12 to 11, and the
// current takes row 15.
TEST(DcLinkSteps, ClampsAndPins) {
    struct Case {
        const char* name;
        int row;            // the one row moved (rectifier PA/AL, inverter VD/GA layout)
        double correction;  // moved by -correction
        int tapClamp;
        double tapMax;
        double dcVoltageOrder;
        double DcConverter::*field;
        bool onRectifier;
        double expected;
    };
    // The angle rows step the cosine, which can leave the range of acos, so the bound has to act
    // on the cosine. cos 0.4 + 0.5 is about 1.42, above cos 0.2, and gives gammaMin. A larger
    // cosine is a smaller angle, so it is the low side, cos 0.3 - 1.99 or about -1.03, that gives
    // alphaMax.
    const Case cases[] = {
        {"tap clamped at its maximum", 6, -0.4, 1, 1.1, 0.0, &DcConverter::tap, true, 1.1},
        {"tap past its maximum while clamping is off", 6, -0.4, 0, 1.1, 0.0, &DcConverter::tap, true, 1.2},
        {"Vd pinned at its order with the tap at its maximum", 5, -0.2, 1, 1.0, 1.1, &DcConverter::dcVoltage, true,
         1.1},
        {"Vd below its order with the tap at its maximum", 5, 0.05, 1, 1.0, 1.1, &DcConverter::dcVoltage, true, 0.95},
        {"cos gamma above cos gammaMin gives gammaMin", 7, -0.5, 1, 1.1, 0.0, &DcConverter::gamma, true, 0.2},
        {"cos alpha above cos alphaMin gives alphaMin", 11, -0.5, 1, 1.1, 0.0, &DcConverter::alpha, false, 0.1},
        {"cos alpha below cos alphaMax gives alphaMax", 11, 1.99, 1, 1.1, 0.0, &DcConverter::alpha, false, 2.9},
        {"link current on both converters", 15, -0.1, 1, 1.1, 0.0, &DcConverter::dcCurrent, false, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link("PA", "AL", "VD", "GA");
        // Two cases set tapMax to 1.0, where the tap already stands. Vd 1.0 + 0.2 then stops at
        // the order 1.1, while 1.0 - 0.05 = 0.95 is under the order and stays.
        link.r->tapMax = c.tapMax;
        link.r->dcVoltageOrder = c.dcVoltageOrder;
        Solver& s = link.rows.solver();
        s.step[c.row] = c.correction;
        s.ApplyDcLinkStep(-1.0, 0, c.tapClamp);
        DcConverter* target = c.onRectifier ? link.r : link.i;
        EXPECT_NEAR(target->*c.field, c.expected, 1e-12);
    }
}

}  // namespace
