// The continuation predictor on hand-built networks: each variable moves from
// the saved point by its step, limits clamp it and report how far the step
// overshot, and the first application freezes variables that hardly move.
#include <gtest/gtest.h>

#include <cmath>

#include "hand_network.h"

namespace {

// A hand network laid out for a continuation run.
struct Prepared {
    // Buses, branches and their types go in before layout(), because layout() numbers the unknowns
    // from what the network holds at that moment.
    HandNetwork net;
    explicit Prepared(std::vector<std::string> words = {}) : net(std::move(words)) {}
    Solver& s() { return net.solver; }
    void layout() {
        s().continuationRun = 1;
        s().NumberVariables();
    }
    // Position of a bus's k-th unknown in the tangent, usable only after layout(). k = 0 is the
    // angle; k = 1 is the voltage, or whatever replaces it as the unknown: reactive generation in
    // state "V", the tap on a tap-regulated bus.
    int slot(const Bus* bus, int k) { return s().busIndex[bus->index] + k; }
};

// The ratio is the part of the step beyond the limit divided by the whole step. From 1.0 a step of
// 0.1 predicts 1.1, the limit 1.05 cuts off 0.05, so the ratio is 0.05 / 0.1 = 0.5. The held
// generator predicts 1.05 against its held value 1.02, giving 0.03 / 0.05 = 0.6.
TEST(PredictorStep, LimitsClampAndReportTheirOvershoot) {
    struct Case {
        const char* rule;
        const char* type;
        const char* state;
        double present, step;
        double expected;  // the variable after the step
        double ratio;     // overshoot ratio (freeze set)
        double clamps;    // clamp count (freeze 0)
    };
    const Case cases[] = {
        {"free voltage", "B", "", 1.0, -0.02, 0.98, 0.0, 0.0},
        {"voltage floor", "B", "", 0.05, -0.1, 1e-5, 0.4999, 1.0},
        {"upper voltage limit", "BV", "", 1.0, 0.1, 1.05, 0.5, 1.0},
        {"lower voltage limit", "BV", "", 1.0, -0.2, 0.9, 0.5, 1.0},
        {"inside the limits", "BV", "", 1.0, 0.04, 1.04, 0.0, 0.0},
        {"generator at its upper Q limit", "BQ", "V", 0.3, 0.4, 0.5, 0.5, 1.0},
        {"generator held, back-off", "BQ", "Q", 1.0, 0.05, 1.02, 0.6, 1.0},
    };
    for (const Case& c : cases) {
        Prepared p;
        Bus* bus = p.net.bus(1, "ONE", c.type, c.state);
        bus->vMax = 1.05;
        bus->vMin = 0.9;
        bus->qMaxEffective = 0.5;
        bus->qMinEffective = -0.5;
        bus->heldValue = 1.02;
        // In state "Q" the output sits exactly on qMaxEffective, so heldValue acts as the ceiling
        // for the voltage.
        bus->reactiveGeneration = c.state == std::string("Q") ? 0.5 : 0.0;
        p.layout();
        Solver& s = p.s();
        const bool reactive = c.state == std::string("V");
        (reactive ? bus->reactiveGeneration : bus->voltage) = c.present;
        // The same step runs twice because the last argument changes the meaning of the return
        // value: the overshoot ratio with 1, the number of clamped variables with 0. The first
        // pass has already moved the variable, so its present value is set again before each call.
        for (int freeze : {1, 0}) {
            (reactive ? bus->reactiveGeneration : bus->voltage) = c.present;
            s.tangent[p.slot(bus, 1)] = c.step;
            s.lambdaIncrement = 0.1;
            const double result = s.ApplyPredictorStep(1, 1, freeze);
            SCOPED_TRACE(c.rule);
            EXPECT_NEAR(reactive ? bus->reactiveGeneration : bus->voltage, c.expected, 1e-12);
            EXPECT_NEAR(result, freeze ? c.ratio : c.clamps, 1e-3);
        }
    }
}

TEST(PredictorStep, LambdaStopsAtZeroAndTheStepIsCut) {
    Prepared p;
    p.net.bus(1, "ONE", "B");
    p.layout();
    Solver& s = p.s();
    // 0.01 - 0.03 would give -0.02. Lambda stops at 0, so 0.02 of the 0.03 step is lost and the
    // ratio is 2/3, while lambdaStart keeps the value from before the step.
    s.lambda = 0.01;
    s.lambdaIncrement = -0.03;
    const double ratio = s.ApplyPredictorStep(1, 1, 1);
    EXPECT_EQ(s.lambda, 0.0);
    EXPECT_NEAR(ratio, 2.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.lambdaStart, 0.01);
}

TEST(PredictorStep, ZeroStepFromTheSavedPointRestoresIt) {
    Prepared p;
    Bus* a = p.net.bus(1, "A", "B");
    Bus* b = p.net.bus(2, "B", "BV");
    b->vMax = 1.1;
    b->vMin = 0.9;
    p.layout();
    Solver& s = p.s();
    a->voltage = 0.97;
    a->angle = -0.1;
    b->voltage = 1.01;
    s.lambda = 0.2;
    // Every unknown of both buses gets a nonzero step, at most 0.04, so b stays inside its band
    // and no clamp blurs the comparison.
    for (int k = 1; k <= 4; ++k) s.tangent[k] = 0.01 * k;
    s.lambdaIncrement = 0.05;
    s.ApplyPredictorStep(1, 1, 1);
    // Shows that the first step really left the saved point; otherwise the restore below would
    // prove nothing.
    EXPECT_NE(a->voltage, 0.97);
    EXPECT_DOUBLE_EQ(s.lambda, 0.25);
    std::fill(s.tangent.begin(), s.tangent.end(), 0.0);
    s.lambdaIncrement = 0.0;
    // With 0 as the first argument the step starts from the point saved by the earlier call, not
    // from the present values, so a zero tangent brings that point back.
    s.ApplyPredictorStep(0, 1, 1);
    EXPECT_DOUBLE_EQ(a->voltage, 0.97);
    EXPECT_DOUBLE_EQ(a->angle, -0.1);
    EXPECT_DOUBLE_EQ(b->voltage, 1.01);
    EXPECT_DOUBLE_EQ(s.lambda, 0.2);
}

// The generator is at its upper Q limit and the step predicts 1.05. Without -G the voltage is cut
// back to the held value 1.02; with it the prediction stands.
TEST(PredictorStep, WithOptionGNoBackOff) {
    for (bool optionG : {false, true}) {
        Prepared p(optionG ? std::vector<std::string>{"-G"} : std::vector<std::string>{});
        Bus* bus = p.net.bus(1, "GEN", "BQ", "Q");
        bus->qMaxEffective = 0.5;
        bus->reactiveGeneration = 0.5;
        bus->heldValue = 1.02;
        p.layout();
        p.s().tangent[p.slot(bus, 1)] = 0.05;
        p.s().lambdaIncrement = 0.1;
        p.s().ApplyPredictorStep(1, 1, 1);
        EXPECT_DOUBLE_EQ(bus->voltage, optionG ? 1.05 : 1.02) << optionG;
    }
}

TEST(PredictorStep, TapWithinItsMarginLandsOnTheLimit) {
    struct Case {
        double predicted, expected;
    };
    // The tap variable is bounded by the reciprocals of the control limits, so controlMax 1.1
    // gives the lower bound and controlMin 0.9 the upper one. A prediction 0.5e-5 inside a bound
    // snaps onto it, one 2e-5 inside does not.
    const double lo = 1.0 / 1.1, hi = 1.0 / 0.9;
    for (const Case& c : {Case{lo + 0.5e-5, lo}, Case{lo + 2e-5, lo + 2e-5}, Case{hi - 0.5e-5, hi}, Case{1.0, 1.0},
                          Case{lo - 0.01, lo}}) {
        Prepared p;
        Bus* held = p.net.bus(1, "HELD", "BT");
        Bus* other = p.net.bus(2, "OTHER", "B");
        // Without a voltage of its own, the bus's second unknown is the tap that regulates it.
        held->voltageBus = nullptr;
        Branch* tap = p.net.branch(other, held, "R");
        tap->controlMax = 1.1;
        tap->controlMin = 0.9;
        tap->tap = 1.0;
        p.net.regulates(tap, held);
        p.layout();
        p.s().tangent[p.slot(held, 1)] = c.predicted - 1.0;
        p.s().lambdaIncrement = 0.1;
        p.s().ApplyPredictorStep(1, 1, 1);
        EXPECT_DOUBLE_EQ(tap->tap, c.expected) << c.predicted;
    }
}

TEST(PredictorStep, FreezingTakesOnlyVariablesThatHardlyMove) {
    Prepared p;
    Bus* still = p.net.bus(1, "STILL", "B");
    Bus* moving = p.net.bus(2, "MOVING", "B");
    Bus* atZero = p.net.bus(3, "ZERO", "B");
    p.layout();
    Solver& s = p.s();
    const int n = s.PowerFlowOrder();
    s.frozen.assign(n + 2, 0);
    s.freezingAllowed = 1;
    s.freezeThreshold = 0.001;
    // Makes a review due at once; variables are picked for freezing only then.
    s.stepsSinceReview = s.reviewInterval = 10;
    still->angle = 0.5;
    moving->angle = 0.5;
    atZero->angle = 0.0;
    // Relative change decides: 0.0001 / 0.5 = 0.0002 is below the threshold 0.001, while 0.01 /
    // 0.5 = 0.02 is above it.
    s.tangent[p.slot(still, 0)] = 0.0001;  // 0.02 % of its value
    s.tangent[p.slot(moving, 0)] = 0.01;
    s.tangent[p.slot(atZero, 0)] = 1e-9;  // a saved value of 0 is never frozen
    // Large voltage steps keep the voltages out of the freeze, so exactly one variable is frozen
    // and unfrozenCount is n - 1.
    for (int k : {1}) s.tangent[p.slot(still, k)] = s.tangent[p.slot(moving, k)] = s.tangent[p.slot(atZero, k)] = 0.1;
    s.lambdaIncrement = 0.1;
    s.ApplyPredictorStep(1, 1, 1);
    EXPECT_EQ(s.frozen[p.slot(still, 0)], 1);
    EXPECT_EQ(s.frozen[p.slot(moving, 0)], 0);
    EXPECT_EQ(s.frozen[p.slot(atZero, 0)], 0);
    EXPECT_EQ(s.tangent[p.slot(still, 0)], 0.0);
    EXPECT_DOUBLE_EQ(still->angle, 0.5);
    EXPECT_EQ(s.unfrozenCount, n - 1);
    // A frozen variable stays frozen, also without a review.
    s.stepsSinceReview = 0;
    // A step that would move the angle to 0.8 if the frozen mark were not honoured.
    s.tangent[p.slot(still, 0)] = 0.3;
    s.ApplyPredictorStep(1, 1, 1);
    EXPECT_DOUBLE_EQ(still->angle, 0.5);
    EXPECT_EQ(s.unfrozenCount, n - 1);
}

TEST(PredictorStep, CandidateIsTheFirstBusWithTheLargestElasticity) {
    struct Case {
        double secondVoltage;
        int target;         // bus number of the candidate
        double elasticity;  // |lambda * dV / V| / |dlambda|
    };
    // Lambda and voltage are taken before the step: 0.4 * 0.05 / 1.0 / 0.1 = 0.2 for the first
    // bus. At 0.8 the second bus reaches 0.25 and wins, at 1.25 it has only 0.16, and on a tie the
    // earlier bus stays.
    for (const Case& c : {Case{1.0, 1, 0.4 * 0.05 / 1.0 / 0.1}, Case{0.8, 2, 0.4 * 0.05 / 0.8 / 0.1},
                          Case{1.25, 1, 0.4 * 0.05 / 1.0 / 0.1}}) {
        Prepared p;
        Bus* first = p.net.bus(1, "FIRST", "B");
        Bus* second = p.net.bus(2, "SECOND", "B");
        Bus* small = p.net.bus(3, "SMALL", "B");
        p.layout();
        Solver& s = p.s();
        second->voltage = c.secondVoltage;
        s.lambda = 0.4;
        // The negative sign checks that magnitudes are compared.
        s.tangent[p.slot(first, 1)] = -0.05;
        s.tangent[p.slot(second, 1)] = 0.05;
        s.tangent[p.slot(small, 1)] = 0.01;
        s.lambdaIncrement = 0.1;
        s.ApplyPredictorStep(1, 1, 1);
        ASSERT_NE(s.targetBus, nullptr);
        EXPECT_EQ(s.targetBus->number, c.target) << c.secondVoltage;
        EXPECT_NEAR(s.candidateElasticity, c.elasticity, 1e-12) << c.secondVoltage;
    }
}

TEST(PredictorStep, SvcReferenceClampsByItsMode) {
    for (const char* mode : {"MN", "MX"}) {
        Prepared p;
        Bus* bus = p.net.bus(1, "SVC BUS", "B");
        Svc* svc = p.s().network->svcs.make();
        svc->mode = mode;
        svc->bus = bus;
        svc->floatingRef = 1.0;
        svc->voltageRef = 1.02;
        p.s().network->svcList = svc;
        p.s().svcCount = 1;
        p.layout();
        // SVC unknowns follow those of the buses, and the floating reference is the third of them.
        const int third = p.s().busUnknownCount + 3;
        p.s().tangent[third] = 0.03;  // predicted 1.03, above the reference
        p.s().lambdaIncrement = 0.1;
        const double ratio = p.s().ApplyPredictorStep(1, 1, 1);
        // Only "MX" treats voltageRef as a ceiling: 1.03 is cut to 1.02, a ratio of 0.01 / 0.03.
        // savedAlpha holds the unclamped prediction in both modes.
        const bool clamped = mode == std::string("MX");
        EXPECT_DOUBLE_EQ(svc->floatingRef, clamped ? 1.02 : 1.03) << mode;
        EXPECT_DOUBLE_EQ(svc->savedAlpha, 1.03) << mode;
        EXPECT_NEAR(ratio, clamped ? 1.0 / 3.0 : 0.0, 1e-9) << mode;
    }
}

}  // namespace
