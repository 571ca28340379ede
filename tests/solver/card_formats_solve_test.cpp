// One small network written in the three case formats solves to the same state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solver_test_support.h"

namespace {

using testing_support::Words;

// An empty error means the case solved. The three vectors run parallel, one entry per bus in list
// order, and stay empty when the run failed, so check error before indexing them.
struct Solved {
    std::string error;
    std::vector<double> voltage;
    std::vector<double> angle;
    std::vector<double> reactiveGeneration;
};

// Reads and solves a fixture with the driver's steps; keeps V, theta and QG in list order.
Solved solve(std::vector<std::string> options, const std::string& fixture) {
    std::vector<std::string> words = {"solvra", "-s"};
    words.insert(words.end(), options.begin(), options.end());
    // The fixture path comes last, after the options, and is picked up below as the first
    // positional argument.
    words.push_back(std::string(FIXTURE_DIR) + "/" + fixture);
    Words w(words);
    Solver s;
    Solved out;
    try {
        s.SetArguments(w.argc(), w.data());
        // The switches are read before the network because options such as -I and -6 select the
        // card reader.
        s.ReadModelSwitches();
        s.ReadNetwork(s.PositionalArgument(1).value_or(""));
        s.ReadNumericSettings();
        s.ReadAuxFiles();
        s.RunBaseCase("");
    } catch (const SolverExit& exit) {
        out.error = exit.reason;
        return out;
    }
    for (Bus* bus = s.network->busList; bus != nullptr; bus = bus->next) {
        out.voltage.push_back(bus->voltage);
        out.angle.push_back(bus->angle);
        out.reactiveGeneration.push_back(bus->reactiveGeneration);
    }
    return out;
}

TEST(CardFormats, TheSameNetworkSolvesAlikeInAllThreeFormats) {
    // The IEEE solution is the reference for the other two. Its error and size are asserted first,
    // since the checks below index the fourth bus.
    const Solved ieee = solve({"-I"}, "four_bus_same_network.cdf");
    ASSERT_EQ(ieee.error, "");
    ASSERT_EQ(ieee.voltage.size(), 4u);
    // The network is loaded enough for the answer to tell the formats apart.
    EXPECT_GT(std::abs(ieee.angle[3]), 0.05);
    // A nearly flat solution would let a reader that lost the loads or line data pass unnoticed.
    EXPECT_GT(std::abs(ieee.voltage[3] - 1.0), 0.01);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* fixture;
    };
    const Case cases[] = {
        {"default card format", {}, "four_bus_same_network.dcf"},
        {"column-80 format", {"-6"}, "four_bus_same_network.c80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Solved other = solve(c.options, c.fixture);
        ASSERT_EQ(other.error, "");
        ASSERT_EQ(other.voltage.size(), ieee.voltage.size());
        // Buses are matched by list position, not by number or name, so the three fixtures must
        // list them in the same order.
        for (std::size_t k = 0; k < ieee.voltage.size(); ++k) {
            EXPECT_NEAR(other.voltage[k], ieee.voltage[k], 1e-9) << "bus " << k + 1;
            EXPECT_NEAR(other.angle[k], ieee.angle[k], 1e-9) << "bus " << k + 1;
            EXPECT_NEAR(other.reactiveGeneration[k], ieee.reactiveGeneration[k], 1e-9) << "bus " << k + 1;
        }
    }
}

}  // namespace
