// The DC estimate between two buses against the hand solution of a small
// triangle, and the cases it has no estimate for.
#include "newton/dc_transfer_estimate.h"

#include <gtest/gtest.h>

#include "hand_network.h"

namespace {

// Slack 1 and buses 2 (1 pu load) and 3 (0.5 pu generation) joined by lines of
// reactance 0.1 (1-2), 0.2 (2-3) and 0.2 (1-3). The injections set bus 2 at
// -0.06 rad and bus 3 at 0.02 rad from the slack; between 2 and 3 the network
// has 0.2 in parallel with 0.3, between 1 and 2 it has 0.1 in parallel with 0.4.
struct Triangle {
    Triangle() {
        one = net.bus(1, "ONE", "BS", "V");
        two = net.bus(2, "TWO", "B");
        three = net.bus(3, "THREE", "BV", "V");
        two->loadP0 = 1.0;
        three->activeGeneration = 0.5;
        net.branch(one, two, "L")->b = -1.0 / 0.1;
        net.branch(two, three, "L")->b = -1.0 / 0.2;
        net.branch(one, three, "L")->b = -1.0 / 0.2;
    }
    HandNetwork net;
    Bus* one = nullptr;
    Bus* two = nullptr;
    Bus* three = nullptr;
};

TEST(DcTransferEstimate, GivesTheHandSolutionOfATriangle) {
    struct Case {
        int k, m;
        double slackAngle;
        double openAngle, reactance;
    };
    const Case cases[] = {
        {2, 3, 0.0, -0.08, 0.12},
        {3, 2, 0.0, 0.08, 0.12},
        {1, 2, 0.0, 0.06, 0.08},
        {2, 1, 0.3, -0.06, 0.08},  // the slack's own angle moves every angle with it
        {1, 1, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + "-" + std::to_string(c.m));
        Triangle t;
        t.one->angle = c.slackAngle;
        const Bus* buses[] = {nullptr, t.one, t.two, t.three};
        const DcTransferEstimate estimate(*t.net.solver.network);
        DcTransfer transfer;
        ASSERT_TRUE(estimate.Between(buses[c.k], buses[c.m], &transfer));
        EXPECT_NEAR(transfer.openAngle, c.openAngle, 1e-12);
        EXPECT_NEAR(transfer.reactance, c.reactance, 1e-12);
    }
}

// No estimate for a bus that no branch joins to a slack bus (here it is joined
// only to another such bus), nor for a network with a branch of negative
// reactance, where the model is not definite.
TEST(DcTransferEstimate, HasNoneForAnIslandOrANegativeReactance) {
    Triangle t;
    Bus* four = t.net.bus(4, "FOUR", "B");
    Bus* five = t.net.bus(5, "FIVE", "B");
    t.net.branch(four, five, "L")->b = -10.0;
    DcTransfer transfer;
    {
        const DcTransferEstimate estimate(*t.net.solver.network);
        EXPECT_FALSE(estimate.Between(t.two, four, &transfer));
        EXPECT_FALSE(estimate.Between(five, t.one, &transfer));
        EXPECT_TRUE(estimate.Between(t.two, t.three, &transfer));
    }
    Triangle capacitive;
    capacitive.net.branch(capacitive.two, capacitive.three, "L")->b = 1.0 / 0.05;
    const DcTransferEstimate estimate(*capacitive.net.solver.network);
    EXPECT_FALSE(estimate.Between(capacitive.two, capacitive.three, &transfer));
}

}  // namespace
