// The base-case power flow end to end: the editor's two-bus case against a
// hand-computed answer and hand-written solution text, and the public IEEE
// cases against an independent dense Newton reference and their printed voltages.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dense_newton_reference.h"
#include "run_support.h"
#include "solvra.h"

namespace {

using testing_support::InProcessRun;
using testing_support::readFile;
using testing_support::tempPath;
using testing_support::Words;

constexpr double kDegree = 3.141592654 / 180.0;

TEST(BaseCase, EditorTwoBusCaseWritesTheExpectedSolutionFile) {
    auto solution = tempPath("two_bus.sol");
    Words w({"Solvra", "-I", FIXTURE_DIR "/two_bus_editor.cdf", "-W", solution.string()});
    ASSERT_EQ(fnSolvra(SOLVRA_INTERFACE_CODE, w.argc(), w.argv.data()), 1);
    EXPECT_EQ(readFile(solution), readFile(FIXTURE_DIR "/two_bus_editor_solution.txt"));
    std::filesystem::remove(solution);
}

TEST(BaseCase, TwoBusCaseMatchesTheClosedFormAnswer) {
    // Slack at 1.0, x = 0.1 pu, r = 0, load 1.0 + j0.5 pu: V2 and theta2 solve
    // V2^2 = 1 - 2 x Q - ... (closed form below), the slack supplies P and Q + I^2 x.
    InProcessRun run(FIXTURE_DIR "/two_bus_editor.cdf", {"-I", "-T1e-10"});
    ASSERT_GT(run.solve(), 0);
    const double x = 0.1, P = 1.0, Q = 0.5;
    // V^4 + (2xQ - 1) V^2 + x^2 (P^2 + Q^2) = 0, larger root.
    const double bq = 2 * x * Q - 1, cq = x * x * (P * P + Q * Q);
    const double v2 = std::sqrt((-bq + std::sqrt(bq * bq - 4 * cq)) / 2);
    const double theta2 = -std::asin(P * x / v2);
    const Bus* load = run.bus(2);
    const Bus* slack = run.bus(1);
    EXPECT_NEAR(load->voltage, v2, 1e-9);
    EXPECT_NEAR(load->voltage, 0.94122, 5e-6);
    EXPECT_NEAR(load->angle, theta2, 1e-9);
    EXPECT_NEAR(load->angle / kDegree, -6.099, 5e-4);
    EXPECT_NEAR(slack->activeGeneration * 100, 100.00, 1e-7);
    EXPECT_NEAR(slack->reactiveGeneration * 100, 100 * (Q + (P * P + Q * Q) / (v2 * v2) * x), 1e-7);
    EXPECT_NEAR(slack->reactiveGeneration * 100, 64.11, 5e-3);
}

// Without a solution file name the solution goes to standard output, which
// stays open for the host; -s writes nothing.
TEST(BaseCase, SolutionGoesToStandardOutputWithoutANameAndNowhereWithS) {
    const std::string expected = readFile(FIXTURE_DIR "/two_bus_editor_solution.txt");
    {
        Words w({"solvra", "-I", FIXTURE_DIR "/two_bus_editor.cdf"});
        testing::internal::CaptureStdout();
        const int result = fnSolvra(SOLVRA_INTERFACE_CODE, w.argc(), w.argv.data());
        std::cout << "still open\n" << std::flush;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(printed, expected + "still open\n");
    }
    {
        auto solution = tempPath("suppressed.sol");
        Words w({"solvra", "-I", "-s", FIXTURE_DIR "/two_bus_editor.cdf", solution.string()});
        testing::internal::CaptureStdout();
        EXPECT_EQ(fnSolvra(SOLVRA_INTERFACE_CODE, w.argc(), w.argv.data()), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(std::filesystem::exists(solution));
    }
}

// Solvra with all limits and controls off agrees with a textbook dense Newton
// solve of the same case to 1e-6 pu and 1e-4 degrees. The mismatch tolerance is
// tightened: at the default 1e-4 pu the last iterate may still be 2e-6 pu away.
// Two islands, each with its swing bus in an area of its own: without an
// interchange section there are no areas, and each swing bus takes up the
// mismatch of its own island as it does when the areas are used.
TEST(BaseCase, IslandsEachTakeUpTheirMismatchAtTheirOwnSwingBus) {
    const std::string islands = FIXTURE_DIR "/two_islands_each_with_its_swing_bus.cdf";
    std::string text = readFile(islands);
    text.replace(text.find("END OF DATA"), 11,
                 "INTERCHANGE DATA FOLLOWS\r\n 1    1         0.0                  AREA1\r\n"
                 " 2    3         0.0                  AREA2\r\n-9\r\nEND OF DATA");
    const auto withAreas = tempPath("two_islands_with_areas.cdf");
    testing_support::writeFile(withAreas, text);
    struct Case {
        const char* name;
        std::string casePath;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"no interchange section", islands, {"-I", "-T1e-10"}},
        {"no interchange section, -n", islands, {"-I", "-T1e-10", "-n"}},
        {"interchange section, -A", withAreas.string(), {"-I", "-T1e-10", "-A"}},
        {"interchange section", withAreas.string(), {"-I", "-T1e-10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun run(c.casePath, c.options);
        ASSERT_GT(run.solve(), 0);
        // Each island's generation meets its load and the losses of its line.
        EXPECT_NEAR(run.bus(1)->activeGeneration * 100.0, 80.75, 0.005);
        EXPECT_NEAR(run.bus(3)->activeGeneration * 100.0, 20.05, 0.005);
        EXPECT_NEAR(run.bus(2)->voltage, 0.9857, 5e-5);
        EXPECT_NEAR(run.bus(4)->voltage, 0.9978, 5e-5);
        EXPECT_EQ(run.bus(1)->angle, 0.0);
        EXPECT_EQ(run.bus(3)->angle, 0.0);
    }
    std::filesystem::remove(withAreas);
}

TEST(BaseCase, AgreesWithTheDenseNewtonReferenceOnTheIeeeCases) {
    for (const char* name : {"ieee14", "ieee30", "ieee57", "ieee118", "ieee300"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(TESTDATA_DIR) + "/" + name + ".cdf";
        reference::RefCase expected = reference::readCase(path);
        reference::solve(expected);
        InProcessRun run(path, {"-I", "-n", "-N", "-T1e-9"});
        ASSERT_GT(run.solve(), 0);
        double worstV = 0, worstA = 0;
        for (const auto& b : expected.buses) {
            const Bus* bus = run.bus(b.number);
            ASSERT_NE(bus, nullptr);
            worstV = std::max(worstV, std::fabs(bus->voltage - b.voltage));
            worstA = std::max(worstA, std::fabs(bus->angle - b.angle) / kDegree);
        }
        EXPECT_LT(worstV, 1e-6);
        EXPECT_LT(worstA, 1e-4);
    }
}

// With default options the solved ieee14 voltages round to the voltages the
// file prints (three decimals). Bus 4 is printed as 1.019 although the case
// data give 1.0177 (the dense reference agrees with 1.0177): there the
// reference stands in for the printed value.
TEST(BaseCase, Ieee14AgreesWithTheVoltagesPrintedInTheFile) {
    const std::string path = std::string(TESTDATA_DIR) + "/ieee14.cdf";
    reference::RefCase expected = reference::readCase(path);
    reference::solve(expected);
    InProcessRun run(path, {"-I"});
    ASSERT_GT(run.solve(), 0);
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int section = 0, checked = 0;
    while (std::getline(in, line)) {
        if (line.rfind("BUS DATA", 0) == 0) { section = 1; continue; }
        if (line.rfind("-999", 0) == 0) break;
        if (section != 1) continue;
        const int number = std::stoi(line.substr(0, 4));
        double printed = std::stod(line.substr(27, 6));
        if (number == 4) {
            EXPECT_NEAR(printed, 1.019, 1e-12);
            printed = expected.buses[expected.position.at(4)].voltage;
        }
        const Bus* bus = run.bus(number);
        ASSERT_NE(bus, nullptr);
        EXPECT_NEAR(bus->voltage, printed, 0.0005 + 1e-9) << "bus " << number;
        ++checked;
    }
    EXPECT_EQ(checked, 14);
}

// Regulators and area interchange reach their targets: the phase shifter's
// active flow, the tap changer's reactive flow and the second area's export
// (limits off, so that nothing is clamped).
TEST(BaseCase, ControlsReachTheirTargets) {
    InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I", "-n", "-T1e-10"});
    ASSERT_GT(run.solve(), 0);
    Solver& s = run.solver;
    auto branch = [&](int from, int to) -> Branch& {
        for (Branch* b = s.network->branchList; b; b = b->next)
            if (b->fromBus->number == from && b->toBus->number == to) return *b;
        throw std::runtime_error("no branch");
    };
    Branch& shifter = branch(5, 2);
    EXPECT_EQ(shifter.type, "RP");
    EXPECT_NEAR(s.FlowAtEnd(shifter, *run.bus(2)).p, 0.15, 1e-9);
    EXPECT_GT(std::fabs(shifter.phase - 2.0 * kDegree), 1e-3);  // it had to move
    Branch& tapChanger = branch(8, 10);
    EXPECT_EQ(tapChanger.type, "RQ");
    EXPECT_NEAR(s.FlowAtEnd(tapChanger, *run.bus(8)).q, 0.05, 1e-9);
    EXPECT_GT(std::fabs(tapChanger.tap - 1.0 / 1.01), 1e-4);
    double export2 = 0.0;
    Area* south = run.bus(7)->area;
    ASSERT_NE(south, nullptr);
    for (Link<Branch>* link = south->acTieList; link; link = link->next) {
        const Branch& tie = *link->item;
        // Interchange is metered at one end of each tie (losses go to the other side).
        const double flow = s.FlowAtEnd(tie, *tie.meteredBus).p;
        export2 += tie.meteredBus->area == south ? flow : -flow;
    }
    EXPECT_NEAR(export2, 0.10, 1e-9);
    EXPECT_EQ(run.bus(7)->type, "BQA");
}

}  // namespace
