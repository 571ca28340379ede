// The smaller parts of the base case: the largest-mismatch search, the
// load-model refit, the bus step's clamps, floors and back-offs, and the
// solution file's angle folding and reactive-limit letters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

using testing_support::InProcessRun;

TEST(MaxAbsMismatch, FindsTheFirstLargestMagnitudeAndTreatsNanAsLargest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> values;  // entries 1..n
        double expected;
        int expectedIndex;  // 99 = left untouched
    };
    const Case cases[] = {
        {{}, -0.1, 99},
        {{0.0, 0.0}, 0.0, 1},
        {{0.5, -2.0, 1.0}, 2.0, 2},
        {{-3.0, 3.0}, 3.0, 1},  // ties go to the first
        {{1.0, nan, 5.0}, nan, 2},
        {{5.0, 1.0, nan, nan}, nan, 3},
    };
    for (const Case& c : cases) {
        std::vector<double> v{123.0};
        v.insert(v.end(), c.values.begin(), c.values.end());
        int index = 99;
        const double got = Solver::MaxAbsMismatch(v.data(), static_cast<int>(c.values.size()), &index);
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got));
        else EXPECT_EQ(got, c.expected);
        EXPECT_EQ(index, c.expectedIndex);
    }
}

TEST(RescaleLoadModel, ReproducesTheGivenLoadAtThePresentVoltageKeepingTheSplit) {
    struct Case {
        double given, exponent, impedance, share, voltage;
        double power, impedanceAfter;  // expected coefficients
    };
    const Case cases[] = {
        {0.8, 0.0, 0.0, 0.0, 0.93, 0.8, 0.0},                // constant power: power part = load
        {0.8, 1.5, 0.0, 0.4, 1.0, 0.32, 0.48},               // at V = 1 the split is f and 1 - f
        {0.0, 1.5, 0.0, 0.4, 0.97, 0.0, 0.0},                // no load: both zero
        {0.6, 0.0, 0.2, 0.5, 0.9, 0.5 * 0.6 / (0.81 * 0.5 + 0.5), 0.5 * 0.6 / (0.81 * 0.5 + 0.5)},
        {1.0, 2.0, 0.1, 0.3, 0.95, 0.3 / (0.9025 * 0.7 + 0.9025 * 0.3), 0.7 / 0.9025},
    };
    for (const Case& c : cases) {
        InProcessRun run(FIXTURE_DIR "/two_bus_editor.cdf", {"-I"});
        run.prepare();
        Bus* bus = run.bus(2);
        bus->loadP0 = c.given;
        bus->loadQ0 = c.given / 2;
        bus->loadExponentP = bus->loadExponentQ = c.exponent;
        bus->loadImpedanceP = bus->loadImpedanceQ = c.impedance;
        bus->loadPowerP = bus->loadPowerQ = c.share;
        bus->voltage = c.voltage;
        run.solver.RescaleLoadModel();
        EXPECT_NEAR(bus->loadPowerP, c.power, 1e-12);
        EXPECT_NEAR(bus->loadImpedanceP, c.impedanceAfter, 1e-12);
        const double V = c.voltage;
        EXPECT_NEAR(bus->loadPowerP * std::pow(V, c.exponent) + bus->loadImpedanceP * V * V, c.given, 1e-12);
        EXPECT_NEAR(bus->loadPowerQ * std::pow(V, c.exponent) + bus->loadImpedanceQ * V * V, c.given / 2, 1e-12);
    }
}

// The bus step on the two-area fixture: each case sets a state, applies tries
// with the given factors to one unknown, and checks the variable it moves.
TEST(ApplyBusStep, ClampsFloorsAndBackOffs) {
    struct Case {
        const char* what;
        std::function<void(InProcessRun&)> setup;
        std::function<int(InProcessRun&)> row;  // the unknown moved
        double correction;
        std::vector<double> factors;  // try 0 first
        int clampAllowed;
        std::function<double(InProcessRun&)> value;
        double expected;
    };
    auto busRow = [](int number, int offset) {
        return [=](InProcessRun& r) { return r.solver.busIndex[r.bus(number)->index] + offset; };
    };
    auto tapOf = [](int from, int to) {
        return [=](InProcessRun& r) {
            for (Branch* b = r.solver.network->branchList; b; b = b->next)
                if (b->fromBus->number == from && b->toBus->number == to) return b->tap;
            return 0.0;
        };
    };
    auto voltage = [](int number) { return [=](InProcessRun& r) { return r.bus(number)->voltage; }; };
    auto qg = [](int number) { return [=](InProcessRun& r) { return r.bus(number)->reactiveGeneration; }; };
    auto nothing = [](InProcessRun&) {};
    const Case cases[] = {
        {"a voltage stepped below zero floors at 1e-5", nothing, busRow(2, 1), 1.5, {-1.0}, 1, voltage(2), 1e-5},
        {"the next try continues from the running value, not the floor", nothing, busRow(2, 1), 1.5, {-1.0, 0.5}, 1,
         voltage(2), 0.25},
        {"held reactive output clamps at its upper limit", nothing, busRow(3, 1), -2.0, {-1.0}, 1, qg(3), 1.0},
        {"without clamping it runs past the limit", nothing, busRow(3, 1), -2.0, {-1.0}, 0, qg(3), 2.0},
        {"a later try brings it back inside", nothing, busRow(3, 1), -2.0, {-1.0, 0.75}, 1, qg(3), 0.5},
        {"released generator at its upper limit: the voltage is pinned at its set point",
         [](InProcessRun& r) {
             Bus* b = r.bus(3);
             b->state = "Q";
             b->reactiveGeneration = b->qMaxEffective = 1.0;
             b->voltage = b->heldValue;
         },
         busRow(3, 1), -0.05, {-1.0}, 1, voltage(3), 1.02},
        {"released at the limit, moving away from the set point is free",
         [](InProcessRun& r) {
             Bus* b = r.bus(3);
             b->state = "Q";
             b->reactiveGeneration = b->qMaxEffective = 1.0;
             b->voltage = b->heldValue;
         },
         busRow(3, 1), 0.05, {-1.0}, 1, voltage(3), 0.97},
        {"a limit bus holding its voltage moves its reactive output, clamped at its limit",
         [](InProcessRun& r) {
             r.solver.zBusLimits = 1;
             Bus* b = r.bus(2);
             b->type = "BZ";
             b->state = "V";
             b->reactiveGeneration = 0.0;
             b->qMax = 0.3;
             b->qMin = -0.3;
         },
         busRow(2, 1), -0.5, {-1.0}, 1, qg(2), 0.3},
        {"a released limit bus moves its voltage, its output following the susceptance",
         [](InProcessRun& r) {
             Bus* b = r.bus(2);
             b->type = "BZ";
             b->state = "";
             b->voltage = b->heldValue = 1.0;
             b->limitSusceptance = 0.5;
             b->qMax = 10.0;
             b->qMin = -10.0;
         },
         busRow(2, 1), -0.02, {-1.0}, 1, qg(2), 0.5 * 1.02 * 1.02},
        {"a tap within the margin of its limit lands on it", nothing, busRow(6, 1), 1.0 / 0.98 - 1.0 / 1.1 - 5e-6,
         {-1.0}, 1, tapOf(2, 6), 1.0 / 1.1},
        {"a tap beyond its limit without clamping", nothing, busRow(6, 1), 1.0 / 0.98 - 0.85, {-1.0}, 0,
         tapOf(2, 6), 0.85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I"});
        run.prepare();
        Solver& s = run.solver;
        std::fill(s.step.begin(), s.step.end(), 0.0);
        s.ApplyBusStep(-1.0, 0, 1, 1);  // effective limits of the start state
        c.setup(run);
        s.step[c.row(run)] = c.correction;
        for (size_t k = 0; k < c.factors.size(); ++k) s.ApplyBusStep(c.factors[k], static_cast<int>(k), c.clampAllowed, 1);
        EXPECT_NEAR(c.value(run), c.expected, 1e-12);
    }
}

// One-line bus records: the letter after the reactive generation and the angle
// folded into [-pi, pi] (written and stored back).
TEST(SolutionFile, BusRecordsFoldTheAngleAndMarkReactiveLimits) {
    struct Case {
        double angle, qg, qMax, qMin;
        const char* degrees;
        const char* radians;
        char letter;
        double storedAngle;
    };
    const double twoPi = 6.283185308;
    const Case cases[] = {
        {7.0, 0.2, 0.5, -0.5, " 41.07", " 0.7168", ' ', 7.0 - twoPi},
        {-7.0, 0.5, 0.5, -0.5, "-41.07", "-0.7168", 'H', -7.0 + twoPi},
        {4.0, -0.5, 0.5, -0.5, "-130.82", "-2.2832", 'L', 4.0 - twoPi},
        {0.1, 0.6, 0.5, -0.5, "  5.73", " 0.1000", 'O', 0.1},
        {0.1, -0.6, 0.5, -0.5, "  5.73", " 0.1000", 'U', 0.1},
        {0.1, 0.0, 0.0, 0.0, "  5.73", " 0.1000", ' ', 0.1},  // equal limits: never a letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        InProcessRun run(FIXTURE_DIR "/two_bus_editor.cdf", {"-I"});
        run.prepare();
        Bus* bus = run.bus(2);
        bus->branchList = nullptr;  // a bus without elements is written on one line
        bus->angle = c.angle;
        bus->reactiveGeneration = c.qg;
        bus->qMax = c.qMax;
        bus->qMin = c.qMin;
        std::string line;
        run.solver.AppendBusRecord(line, *bus);
        ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        EXPECT_EQ(line.substr(50, 8), "        ");
        const std::string second = line.substr(58);
        const size_t deg = second.find(' ', second.find_first_not_of(' '));
        EXPECT_EQ(second.substr(0, deg), c.degrees);
        EXPECT_EQ(line.substr(58 + deg + 1, 7), c.radians);
        const size_t letterAt = 58 + deg + 1 + 7 + 1 + 8;
        EXPECT_EQ(line[letterAt], c.letter) << line;
        EXPECT_NEAR(bus->angle, c.storedAngle, 1e-12);
    }
}

}  // namespace

namespace {

// Device records follow the bus records; here an SVC and a STATCOM made by hand
// at the solved load bus of the two-bus case (bus names keep their 12 card columns).
TEST(SolutionFile, DeviceRecordsFollowTheBusRecords) {
    InProcessRun run(FIXTURE_DIR "/two_bus_editor.cdf", {"-I"});
    ASSERT_GT(run.solve(), 0);
    Solver& s = run.solver;
    Bus* load = run.bus(2);
    Svc* svc = s.network->svcs.make();
    svc->name = "SVC1";
    svc->bus = svc->regulatedBus = load;
    svc->reactivePower = 0.25;
    svc->alpha = 2.0;
    svc->alphaMin = 1.6;
    svc->alphaMax = 2.0;
    svc->susceptance = 0.3;
    s.network->svcList = svc;
    Statcom* st = s.network->statcoms.make();
    st->name = "ST1";
    st->bus = st->regulatedBus = load;
    st->modulation = 0.9;
    st->dcVoltage = 1.1;
    st->alpha = -0.1;
    st->activePower = 0.001;
    st->reactivePower = -0.2;
    st->current = 0.5;
    st->currentLimitAbsorb = 0.5;
    st->baseMva = 50.0;
    st->phi = 7.0;
    s.network->statcomList = st;
    const std::string text = s.SolutionText();
    const std::string expected =
        "-99\n"
        "  1  0    2 Load         0.9412  -6.10    2         SVC1 0.9412  -6.10    25.00   114.59H  0.3000 \n\n"
        "\nSTAT DATA\n-99\n"
        "  1  0    2 Load         0.9412  -6.10    2          ST1 0.9900 0.900000 1.100000   -5.730   0.1000"
        "   -20.00    0.209          1.000L  41.070 \n\n";
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

}  // namespace

namespace {

// Transformer entries show the turns ratio seen from their own end and the same
// phase shift at both ends; the area section closes each area with its export.
TEST(SolutionFile, TransformerEntriesAndAreaExports) {
    InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I", "-n", "-T1e-10"});
    ASSERT_GT(run.solve(), 0);
    const std::string text = run.solver.SolutionText();
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
    }
    struct Case {
        int bus, far;
        const char* ratio;
        const char* phase;
    };
    const Case cases[] = {{1, 3, " 0.9700", "  3.000"}, {3, 1, " 1.0309", "  3.000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        int current = 0;
        bool found = false;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::string& line = lines[i];
            // First lines of an element start with the bus's first part, or with 50
            // blanks and the far bus; second lines start with blanks and no far bus.
            if (line.size() < 60) continue;
            const bool continued = line.compare(0, 50, std::string(50, ' ')) == 0;
            if (continued && line.substr(50, 4).find_first_not_of(' ') == std::string::npos) continue;
            if (!continued && line.compare(0, 8, std::string(8, ' ')) == 0) continue;
            if (!continued) current = std::stoi(line.substr(3, 4));
            if (current != c.bus || std::stoi(line.substr(50, 4)) != c.far) continue;
            EXPECT_EQ(line.substr(84, 7), c.ratio) << line;
            EXPECT_EQ(lines[i + 1].substr(84, 7), c.phase) << lines[i + 1];
            found = true;
            break;
        }
        EXPECT_TRUE(found);
    }
    const size_t area = text.find("\n\nAREA DATA\n-99\n 1 ");
    ASSERT_NE(area, std::string::npos);
    EXPECT_NE(text.find("| MW EXPORT : -10.00      MW SCHED  : -10.00    \n-99\n 2 ", area), std::string::npos);
    EXPECT_NE(text.find("| MW EXPORT : 10.00       MW SCHED  : 10.00     \n", area), std::string::npos);
}

// The file goes out in pieces as the text is made: what lands in the file, and
// on standard output, is the text whole, also for a case whose text spans
// several pieces.
TEST(SolutionFile, FileWrittenInPiecesHoldsTheWholeText) {
    InProcessRun run(TESTDATA_DIR "/ieee300.cdf", {"-I", "-n"});
    ASSERT_GT(run.solve(), 0);
    const std::string text = run.solver.SolutionText();
    ASSERT_GT(text.size(), 2u * 65536u);
    const std::string path = testing_support::tempPath("pieces.sol");
    run.solver.WriteSolutionFile(path);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_EQ(written.size(), text.size());
    EXPECT_TRUE(written == text);
    testing::internal::CaptureStdout();
    run.solver.WriteSolutionFile("");
    EXPECT_TRUE(testing::internal::GetCapturedStdout() == text);
}

}  // namespace
