// Switching the continuation parameter between lambda and a bus voltage, the
// rank of the sensitivity bus, and the totals with the stop rules.
#include <gtest/gtest.h>

#include "hand_network.h"

namespace {

struct Switching {
    HandNetwork net;
    Bus* slack;
    Bus* load;
    Switching(bool loadIsAreaSlack) {
        slack = net.bus(1, "SLACK", "BQS", "V");
        load = net.bus(2, "LOAD", "B");
        if (loadIsAreaSlack) {
            net.area(1, load);
            load->area = net.solver.network->areaList;
            load->type = "BA";
        }
        net.solver.continuationRun = 1;
        net.solver.NumberVariables();
    }
};

TEST(ParameterSwitching, VoltageBecomesTheParameterAndLambdaComesBack) {
    struct Case {
        bool areaSlack;
        double elasticity;
        int switched;
        const char* typeAfterSwitch;
        const char* typeAfterReturn;
    };
    const Case cases[] = {
        {false, 1.5, 1, "BL", "B"},
        {true, 1.5, 1, "BLA", "BA"},
        {false, 1.0, 0, "B", "B"},  // exactly 1 does not switch
    };
    for (const Case& c : cases) {
        Switching w(c.areaSlack);
        Solver& s = w.net.solver;
        SCOPED_TRACE(c.typeAfterSwitch);
        // A saved point, then a predictor that moved the load voltage.
        s.lambda = 0.3;
        s.ApplyPredictorStep(1, 0, 0);
        w.load->voltage = 0.9;
        s.lambda = 0.35;
        s.targetBus = w.load;
        s.candidateElasticity = c.elasticity;
        EXPECT_EQ(s.SwitchContinuationParameter(), c.switched);
        EXPECT_EQ(w.load->type, c.typeAfterSwitch);
        if (!c.switched) {
            EXPECT_EQ(s.parameterBus, 0);
            continue;
        }
        // Back on the saved point, the voltage held as the parameter.
        EXPECT_DOUBLE_EQ(w.load->voltage, 1.0);
        EXPECT_DOUBLE_EQ(s.lambda, 0.3);
        EXPECT_EQ(s.parameterBus, w.load->index);
        EXPECT_EQ(w.load->voltageBus, nullptr);
        // The parameter bus itself as the candidate switches back to lambda.
        s.ApplyPredictorStep(1, 0, 0);
        EXPECT_EQ(s.SwitchContinuationParameter(), 1);
        EXPECT_EQ(w.load->type, c.typeAfterReturn);
        EXPECT_EQ(s.parameterBus, 0);
        EXPECT_EQ(w.load->voltageBus, w.load);
    }
}

// While a voltage is the parameter, a remotely regulated bus (remote voltage
// control off) can become the candidate: its voltage takes over, and the bus
// that held the parameter gets its voltage back. One bus holds the parameter.
TEST(ParameterSwitching, AVoltageHandsTheParameterToAnotherVoltage) {
    HandNetwork net;
    net.bus(1, "SLACK", "BQS", "V");
    Bus* first = net.bus(2, "LOAD", "B");
    Bus* second = net.bus(3, "REMOTE", "BC");
    Solver& s = net.solver;
    s.continuationRun = 1;
    s.remoteVoltageControl = 0;
    s.NumberVariables();
    s.lambda = 0.3;
    for (Bus* candidate : {first, second}) {
        s.ApplyPredictorStep(1, 0, 0);
        s.targetBus = candidate;
        s.candidateElasticity = 1.5;
        ASSERT_EQ(s.SwitchContinuationParameter(), 1);
    }
    EXPECT_EQ(s.parameterBus, second->index);
    EXPECT_EQ(second->type, "BL");
    EXPECT_EQ(second->voltageBus, nullptr);
    EXPECT_EQ(first->type, "B");
    EXPECT_EQ(first->voltageBus, first);
}

TEST(ParameterSwitching, SensitivityRankOfTheChosenBus) {
    struct Case {
        const char* option;
        int chosen, rank;
    };
    // |dV/dlambda| of buses 2..5: 0.1, 0.4, 0.4, 0.05; bus 1 holds its voltage.
    const Case cases[] = {
        {"-f2", 2, 3},   {"-f5", 5, 4},  // the smallest change ranks last
        {"-f3", 3, 2},   {"-f4", 4, 1},  // equal changes: the later bus first
        // None, or a bus without a free voltage: the first bus of the largest
        // change, which then ranks behind the later bus of the same change.
        {"-f", 3, 2},    {"-f1", 3, 2},
    };
    for (const Case& c : cases) {
        HandNetwork net({c.option});
        net.bus(1, "GEN", "BQS", "V")->voltageBus = nullptr;
        for (int k = 2; k <= 5; ++k) net.bus(k, "B" + std::to_string(k), "B");
        Solver& s = net.solver;
        s.continuationRun = 1;
        s.NumberVariables();
        const double changes[] = {0.1, -0.4, 0.4, 0.05};
        for (int k = 2; k <= 5; ++k) s.tangent[s.busIndex[k] + 1] = changes[k - 2];
        s.tangent[s.busIndex[1] + 1] = 9.0;  // not a voltage
        s.ComputeVoltageSensitivity(s.tangent.data(), 1);
        SCOPED_TRACE(c.option);
        EXPECT_EQ(s.sensitivityBus, c.chosen);
        EXPECT_EQ(s.sensitivityRank, c.rank);
        EXPECT_DOUBLE_EQ(s.maxVoltageTangent, 0.4);
        EXPECT_EQ(s.maxVoltageTangentBus, 3);
        EXPECT_DOUBLE_EQ(s.voltageTangentSum, 0.95);
    }
}

TEST(ParameterSwitching, StopLimitsIncludeTheirBounds) {
    struct Case {
        double voltage;
        int checkVoltage, stops;
    };
    for (const Case& c : {Case{0.95, 1, 1}, Case{0.9501, 1, 0}, Case{1.2, 1, 1}, Case{0.5, 0, 0}}) {
        HandNetwork net;
        Bus* bus = net.bus(1, "ONE", "B");
        bus->stopVMax = 1.2;
        bus->stopVMin = 0.95;
        bus->voltage = c.voltage;
        bus->loadPowerP = 0.5;
        bus->increasePowerP = 1.0;
        net.solver.lambda = 0.25;
        EXPECT_EQ(net.solver.UpdateTotalsAndCheckStops(c.checkVoltage, 0), c.stops) << c.voltage;
        EXPECT_EQ(bus->stopCheck, c.stops ? 0 : 1);
        EXPECT_DOUBLE_EQ(net.solver.totalLoadP, 0.75);  // constant power: 0.5 + 0.25 * 1.0
        // A bus stops the run once.
        EXPECT_EQ(net.solver.UpdateTotalsAndCheckStops(c.checkVoltage, 0), 0);
    }
}

}  // namespace
