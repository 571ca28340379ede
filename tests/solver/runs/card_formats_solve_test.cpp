// One small network written in the three case formats solves to the same state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solver_test_support.h"

namespace {

using testing_support::Words;

struct Solved {
    std::string error;
    std::vector<double> voltage;
    std::vector<double> angle;
    std::vector<double> reactiveGeneration;
    std::vector<std::string> names;
    std::vector<std::string> types;
    std::vector<double> taps;  // branch list order
    // The solved voltage of the bus whose name begins with `prefix` (-1 when none).
    double voltageOf(const std::string& prefix) const {
        for (std::size_t k = 0; k < names.size(); ++k)
            if (names[k].compare(0, prefix.size(), prefix) == 0) return voltage[k];
        return -1.0;
    }
    std::string typeOf(const std::string& prefix) const {
        for (std::size_t k = 0; k < names.size(); ++k)
            if (names[k].compare(0, prefix.size(), prefix) == 0) return types[k];
        return "";
    }
};

// Reads and solves a fixture with the driver's steps; keeps V, theta and QG in list order.
Solved solve(std::vector<std::string> options, const std::string& fixture) {
    std::vector<std::string> words = {"solvra", "-s"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(std::string(FIXTURE_DIR) + "/" + fixture);
    Words w(words);
    Solver s;
    Solved out;
    try {
        s.SetArguments(w.argc(), w.data());
        s.ReadModelSwitches();
        s.ReadNetwork(s.PositionalArgument(1).value_or(""));
        s.ReadNumericSettings();
        s.ReadAuxFiles();
        s.generationFollowsLambda = s.HasOption('x');
        s.dcReactanceFactor = 3.0 / Solver::kPi;
        s.dcVoltageFactor = 3.0 * std::sqrt(2.0) / Solver::kPi;
        s.lambda = 0.0;
        s.RunBaseCase("");
    } catch (const SolverExit& exit) {
        out.error = exit.reason;
        return out;
    }
    for (Bus* bus = s.network->busList; bus != nullptr; bus = bus->next) {
        out.voltage.push_back(bus->voltage);
        out.angle.push_back(bus->angle);
        out.reactiveGeneration.push_back(bus->reactiveGeneration);
        out.names.push_back(bus->name);
        out.types.push_back(bus->type);
    }
    for (Branch* branch = s.network->branchList; branch != nullptr; branch = branch->next)
        out.taps.push_back(branch->tap);
    return out;
}

TEST(CardFormats, TheSameNetworkSolvesAlikeInAllThreeFormats) {
    const Solved ieee = solve({"-I"}, "four_bus_same_network.cdf");
    ASSERT_EQ(ieee.error, "");
    ASSERT_EQ(ieee.voltage.size(), 4u);
    // The network is loaded enough for the answer to tell the formats apart.
    EXPECT_GT(std::abs(ieee.angle[3]), 0.05);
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
        for (std::size_t k = 0; k < ieee.voltage.size(); ++k) {
            EXPECT_NEAR(other.voltage[k], ieee.voltage[k], 1e-9) << "bus " << k + 1;
            EXPECT_NEAR(other.angle[k], ieee.angle[k], 1e-9) << "bus " << k + 1;
            EXPECT_NEAR(other.reactiveGeneration[k], ieee.reactiveGeneration[k], 1e-9) << "bus " << k + 1;
        }
    }
}

TEST(CardFormats, AnHvdcLinkSolvesAlikeInTheDefaultFormat) {
    // The same network and the same device cards, in the IEEE and the default format.
    const Solved ieee = solve({"-I"}, "hvdc_link.cdf");
    ASSERT_EQ(ieee.error, "");
    const Solved cards = solve({}, "hvdc_link.dcf");
    ASSERT_EQ(cards.error, "");
    ASSERT_EQ(cards.voltage.size(), ieee.voltage.size());
    for (std::size_t k = 0; k < ieee.voltage.size(); ++k) {
        EXPECT_NEAR(cards.voltage[k], ieee.voltage[k], 1e-9) << "bus " << k + 1;
        EXPECT_NEAR(cards.angle[k], ieee.angle[k], 1e-9) << "bus " << k + 1;
    }
}

TEST(CardFormats, RegulatedNetworksHoldTheirSetPoints) {
    // A generator regulating a load bus and a tap changer holding the bus behind it,
    // described by the cards of each format (the column-80 one by its supplementary file).
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* fixture;
        const char* regulated;
        double regulatedVoltage;
        const char* tapHeld;
        double tapHeldVoltage;
    };
    const std::string supplement = std::string(FIXTURE_DIR) + "/column80_remote_and_tap_regulation.sup";
    const Case cases[] = {
        {"default card format", {}, "default_remote_and_tap_regulation.dcf", "LOADC", 1.01, "LOADT", 0.99},
        {"column-80 format", {"-6" + supplement}, "column80_remote_and_tap_regulation.c80", "  3A1", 139.0 / 138.0,
         "  4A1", 137.0 / 138.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Solved solved = solve(c.options, c.fixture);
        ASSERT_EQ(solved.error, "");
        EXPECT_EQ(solved.typeOf(c.regulated), "BC");
        EXPECT_EQ(solved.typeOf(c.tapHeld), "BT");
        EXPECT_NEAR(solved.voltageOf(c.regulated), c.regulatedVoltage, 1e-9);
        EXPECT_NEAR(solved.voltageOf(c.tapHeld), c.tapHeldVoltage, 1e-9);
        // The tap moved off its nominal value and stays within 0.9-1.1.
        ASSERT_FALSE(solved.taps.empty());
        const double tap = solved.taps.back();
        EXPECT_GT(std::abs(tap - 1.0), 1e-4);
        EXPECT_GE(tap, 0.9);
        EXPECT_LE(tap, 1.1);
    }
}

}  // namespace
