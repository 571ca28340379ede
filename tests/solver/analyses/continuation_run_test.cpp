// Whole continuation runs: the nose of a two-bus case known in closed form,
// the stop rules, parameter switching on the IEEE 14-bus case with all its
// loads increased, and the runs that end with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "continuation_support.h"
#include "load_growth.h"

namespace {

using continuation_test::runTable;
using continuation_test::splitTabs;
using continuation_test::Table;

// A swing bus at 1.0 feeding a load bus through a lossless line of reactance
// x. A load growing at constant power factor (tan phi = q / p) has its nose at
// P = cos(phi) / (2 x (1 + sin(phi))).
struct TwoBusNose {
    double x, loadMw, p, q;
    double nosePower() const {
        const double phi = std::atan2(q, p);
        return std::cos(phi) / (2.0 * x * (1.0 + std::sin(phi)));
    }
    // Lambda at the nose: the increase direction scales with lambda on top of the base load.
    double noseLambda() const { return (nosePower() - loadMw / 100.0) / p; }
};

std::string twoBusCase(const TwoBusNose& c, const std::string& name) {
    const double loadMvar = c.loadMw * c.q / c.p;
    return writeTempFile(name, cdfText({{1, "SWING", 3, 1.0}, {2, "LOAD", 0, 1.0, 0.0, c.loadMw, loadMvar}},
                                       {{1, 2, 0.0, c.x}}));
}

std::string increaseFor(const TwoBusNose& c, const std::string& name) {
    return writeTempFile(name, "2 0 0 " + std::to_string(c.p) + " " + std::to_string(c.q) + " 0\n");
}

TEST(ContinuationRun, LargestLambdaIsTheClosedFormNose) {
    struct Case {
        TwoBusNose network;
        const char* tableOption;
        const char* step;
        double closeness;  // how near the largest lambda comes, relative to the nose
    };
    const Case cases[] = {
        // Once a voltage is the parameter its steps are an eighth of the voltage,
        // so a switching run passes the nose in coarser steps.
        {{0.5, 20.0, 1.0, 0.0}, "-H", "-k0.05", 0.05}, {{0.5, 20.0, 1.0, 0.0}, "-c", "-k0.05", 0.02},
        {{0.5, 20.0, 1.0, 0.5}, "-H", "-k0.02", 0.08}, {{0.5, 20.0, 1.0, 0.5}, "-c", "-k0.01", 0.02},
        {{0.25, 50.0, 0.8, 0.2}, "-H", "-k0.1", 0.08},  {{0.25, 50.0, 0.8, 0.2}, "-c", "-k0.01", 0.02},
    };
    int serial = 0;
    for (const Case& c : cases) {
        const std::string tag = std::to_string(++serial);
        const auto table = runTable(twoBusCase(c.network, "nose" + tag + ".cdf"),
                                    increaseFor(c.network, "nose" + tag + ".k"), {c.step}, c.tableOption);
        const double nose = c.network.noseLambda();
        SCOPED_TRACE(std::string(c.tableOption) + " " + c.step + ", nose at " + std::to_string(nose));
        ASSERT_EQ(table.result, 1) << table.text;
        // Every row is a solved point, so none lies beyond the nose; the trace
        // comes close to it and then goes down the lower branch.
        EXPECT_LE(table.maxLambda(), nose + 1e-4);
        EXPECT_GE(table.maxLambda(), nose - c.closeness * nose);
        EXPECT_LT(table.lambdas.back(), table.maxLambda() - 0.01) << table.text;
        const std::size_t last = table.rows.size() - 1;
        EXPECT_LT(std::stod(table.rows[last][1]), std::stod(table.rows[0][1]));
    }
}

// The IEEE 14-bus case with every load increased in proportion to itself.
std::string ieee14Increase() {
    return writeTempFile("cr14.k",
                         "2 0 0 0.217 0.127 0\n3 0 0 0.942 0.19 0\n4 0 0 0.478 -0.039 0\n5 0 0 0.076 0.016 0\n"
                         "6 0 0 0.112 0.075 0\n9 0 0 0.295 0.166 0\n10 0 0 0.09 0.058 0\n11 0 0 0.035 0.018 0\n"
                         "12 0 0 0.061 0.016 0\n13 0 0 0.135 0.058 0\n14 0 0 0.149 0.05 0\n");
}

const std::string kIeee14 = TESTDATA_DIR "/ieee14.cdf";

TEST(ContinuationRun, StepCountLimitsTheRows) {
    struct Case {
        const char* option;
        std::size_t rows;  // the base row included
    };
    const Case cases[] = {{"-z1", 2}, {"-z2", 2}, {"-z3", 3}, {"-z6", 6}};
    for (const Case& c : cases) {
        const auto table = runTable(kIeee14, ieee14Increase(), {c.option, "-k0.2"});
        ASSERT_EQ(table.result, 1) << c.option;
        EXPECT_EQ(table.rows.size(), c.rows) << c.option << "\n" << table.text;
        // Lambda grows along the upper branch (a step cut at a limit may repeat it).
        for (std::size_t i = 1; i < table.lambdas.size(); ++i) EXPECT_GE(table.lambdas[i], table.lambdas[i - 1]);
        EXPECT_GT(table.lambdas.back(), table.lambdas.front());
    }
}

TEST(ContinuationRun, ParameterSwitchingCarriesTheTraceThroughTheNose) {
    const auto withSwitching = runTable(kIeee14, ieee14Increase(), {"-k0.5"}, "-H");
    const auto withoutSwitching = runTable(kIeee14, ieee14Increase(), {"-k0.5"}, "-c");
    for (const Table* table : {&withSwitching, &withoutSwitching}) {
        ASSERT_EQ(table->result, 1) << table->text;
        // Up to the nose and back down to lambda 0.
        EXPECT_GT(table->maxLambda(), 0.7);
        EXPECT_LT(table->maxLambda(), 0.8);
        EXPECT_LE(table->lambdas.back(), 1e-4);
    }
    // A switch writes an empty line; the -c run never switches.
    auto switches = [](const Table& t) {
        int count = 0;
        for (const auto& line : t.lines) count += line.empty() ? 1 : 0;
        return count;
    };
    EXPECT_GE(switches(withSwitching), 2);  // to a voltage and back to lambda
    EXPECT_EQ(switches(withoutSwitching), 0);
    // Both noses agree.
    EXPECT_NEAR(withSwitching.maxLambda(), withoutSwitching.maxLambda(), 0.02);
}

TEST(ContinuationRun, StopFractionEndsTheLowerBranch) {
    for (const char* fraction : {"-S0.5", "-S0.9"}) {
        const double f = std::stod(fraction + 2);
        const auto table = runTable(kIeee14, ieee14Increase(), {fraction, "-k0.5"});
        ASSERT_EQ(table.result, 1) << fraction;
        // The stop lambda is the fraction of the lambda before the first fall.
        std::size_t firstFall = 1;
        while (firstFall < table.lambdas.size() && table.lambdas[firstFall] >= table.lambdas[firstFall - 1]) ++firstFall;
        ASSERT_LT(firstFall, table.lambdas.size());
        const double stop = f * table.lambdas[firstFall - 1];
        EXPECT_LE(table.lambdas.back(), stop + 1e-4) << table.text;
        const std::size_t n = table.lambdas.size();
        if (n >= 2 && n - 2 >= firstFall) {
            EXPECT_GT(table.lambdas[n - 2], stop - 1e-4) << table.text;
        }
    }
}

TEST(ContinuationRun, VoltageAndCurrentStops) {
    // Bus 14 with stop limits [0.95, 1.2]: -7 ends the run at the first point
    // whose voltage is at or below 0.95; without -7 the limits do nothing.
    std::string increase =
        "3 0 0 0.942 0.19 0\n4 0 0 0.478 -0.039 0\n9 0 0 0.295 0.166 0\n14 0 0 0.149 0.05 0 0 1.2 0.95\n";
    const std::string increasePath = writeTempFile("cr14s.k", increase);
    const std::string monitored = writeTempFile("cr14s.i", "14 0 V\n");
    const auto stopped = runTable(kIeee14, increasePath, {"-7", "-i" + monitored, "-k0.2"});
    ASSERT_EQ(stopped.result, 1);
    ASSERT_GE(stopped.rows.size(), 3u);
    for (std::size_t i = 0; i + 1 < stopped.rows.size(); ++i) EXPECT_GT(std::stod(stopped.rows[i][1]), 0.95);
    EXPECT_LE(std::stod(stopped.rows.back()[1]), 0.95);
    EXPECT_TRUE(stopped.text.back() != '\n') << "the stopping row gets no line end";
    const auto free = runTable(kIeee14, increasePath, {"-i" + monitored, "-k0.2"});
    EXPECT_GT(free.rows.size(), stopped.rows.size());

    // A 60 MVA rating on the two-bus line: -8 stops once the current reaches it.
    std::string twoBus = cdfText({{1, "SWING", 3, 1.0}, {2, "LOAD", 0, 1.0, 0.0, 20.0, 0.0}}, {{1, 2, 0.0, 0.5}});
    const std::size_t branchLine = twoBus.find("\r\n", twoBus.find("BRANCH DATA FOLLOWS")) + 2;
    twoBus.replace(branchLine + 50, 5, "   60");
    const std::string rated = writeTempFile("cr2r.cdf", twoBus);
    const std::string load = writeTempFile("cr2r.k", "2 0 0 1.0 0.0 0\n");
    const std::string loadMonitor = writeTempFile("cr2r.i", "0 0 PL\n");
    const auto currentStop = runTable(rated, load, {"-8", "-k0.05", "-i" + loadMonitor});
    ASSERT_EQ(currentStop.result, 1) << currentStop.text;
    // Load and current grow together; at V near 1 the current is the load in per unit.
    const auto& lastRow = currentStop.rows.back();
    EXPECT_GE(std::stod(lastRow[lastRow.size() - 1]), 55.0);
    EXPECT_LE(std::stod(lastRow[lastRow.size() - 1]), 70.0);
    const auto& previous = currentStop.rows[currentStop.rows.size() - 2];
    EXPECT_LT(std::stod(previous[previous.size() - 1]), 60.0);
}

TEST(ContinuationRun, StartLoadingFromOptionL) {
    const TwoBusNose network{0.5, 20.0, 1.0, 0.0};
    const auto table = runTable(twoBusCase(network, "crl.cdf"), increaseFor(network, "crl.k"), {"-L0.3", "-k0.05"});
    ASSERT_EQ(table.result, 1);
    EXPECT_EQ(table.rows[0][0], ".30000");
    // The curve is the same: the nose stays where it was.
    EXPECT_LE(table.maxLambda(), network.noseLambda() + 1e-4);
    EXPECT_GE(table.maxLambda(), network.noseLambda() - 0.02);
    // Measured from the folded start, the run stops when lambda is back at -L.
    EXPECT_NEAR(table.lambdas.back(), 0.3, 0.01);
}

}  // namespace

namespace {

// An increase file that scales every load of an IEEE case in proportion to itself.
std::string proportionalIncrease(const std::string& casePath, const std::string& name) {
    std::ifstream in(casePath, std::ios::binary);
    std::string line, text;
    bool buses = false;
    while (std::getline(in, line)) {
        if (line.rfind("BUS DATA FOLLOWS", 0) == 0) {
            buses = true;
            continue;
        }
        if (line.rfind("-999", 0) == 0) break;
        if (!buses || line.size() < 60) continue;
        const double p = std::stod(line.substr(40, 9)), q = std::stod(line.substr(49, 10));
        if (p != 0.0 || q != 0.0)
            text += std::to_string(std::stoi(line.substr(0, 4))) + " 0 0 " + std::to_string(p / 100.0) + " " +
                    std::to_string(q / 100.0) + " 0\n";
    }
    return writeTempFile(name, text);
}

// A switch of the parameter keeps the direction of travel: on the 118-bus case
// the lower branch used to bring the trace back to the same switch point, and
// on the STATCOM fixture, where a voltage passes its minimum on the lower
// branch, a voltage parameter always stepped down and turned the trace back.
// Both now go over the nose and down to zero loading with a few switches.
TEST(ContinuationRun, ASwitchKeepsTheDirectionOfTravel) {
    struct Case {
        std::string casePath, increase;
        const char* step;
        double nose;  // a lower bound of the largest lambda
    };
    const std::string ieee118 = TESTDATA_DIR "/ieee118.cdf";
    const Case cases[] = {
        {ieee118, proportionalIncrease(ieee118, "cr118.k"), "-k0.2", 0.45},
        {std::string(FIXTURE_DIR) + "/statcom_at_radial_bus.cdf", writeTempFile("crwander.k", "2 B2 0 1.0 0.3 0\n"),
         "-k0.5", 6.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.casePath);
        const auto table = runTable(c.casePath, c.increase, {c.step}, "-H");
        ASSERT_EQ(table.result, 1) << table.text;
        EXPECT_GT(table.maxLambda(), c.nose);
        EXPECT_LE(table.lambdas.back(), 1e-4);
        int switches = 0;
        for (const auto& line : table.lines) switches += line.empty() ? 1 : 0;
        EXPECT_GE(switches, 2);
        EXPECT_LE(switches, 10) << table.text;
    }
}

}  // namespace

namespace {

// An SVC whose bus becomes the continuation parameter puts its voltage
// derivatives into the parameter's column only: the trace passes the nose after
// the switch and comes back down to zero loading.
TEST(ContinuationRun, AnSvcFollowsTheParameterSwitch) {
    const std::string increasePath = writeTempFile("crsvc.k", "4 B4 0 1.0 0.5 0\n");
    const auto table = runTable(std::string(FIXTURE_DIR) + "/svc_at_radial_bus.cdf", increasePath, {"-k0.5"});
    ASSERT_EQ(table.result, 1) << table.text;
    ASSERT_GE(table.rows.size(), 4u);
    double largest = 0.0;
    for (const auto& row : table.rows) largest = std::max(largest, std::stod(row[0]));
    EXPECT_GT(largest, 1.9);
    EXPECT_LT(std::stod(table.rows.back()[0]), 0.01) << "the trace ends back at zero loading";
}

}  // namespace

namespace {

// Small steps near the nose move the state by the whole step while lambda
// hardly moves: the trace goes over the nose (limits off) and ends by its stop
// rule. The noses are those of an independent continuation on the same data.
TEST(ContinuationRun, SmallStepsGoOverTheNose) {
    struct Case {
        const char* name;
        const char* step;
        const char* start;
        double nose;
        double printed;  // the table's resolution of lambda there
    };
    const Case cases[] = {
        {"ieee14", "-k0.001", "-L2.99", 3.00450, 1e-4},
        {"ieee118", "-k0.01", "-L0.81", 0.81648, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string casePath = std::string(TESTDATA_DIR "/") + c.name + ".cdf";
        const auto table =
            runTable(casePath, baseLoadIncrease(casePath, std::string("crsmall_") + c.name + ".k"),
                     {"-n", "-N", c.start, c.step, "-S0.8"}, "-c");
        ASSERT_EQ(table.result, 1) << table.lines.size() << " lines";
        EXPECT_NEAR(table.maxLambda(), c.nose, 1.5 * c.printed);
        EXPECT_LT(table.lambdas.back(), table.maxLambda() - 1e-3);
    }
}

// On ieee300 with its limits on, the first step is cut to almost nothing at a
// limit and leaves lambda at 0: that is no end of the lower branch, and the
// trace goes on over its nose.
TEST(ContinuationRun, AStepCutAtTheBaseDoesNotEndTheTrace) {
    const std::string casePath = TESTDATA_DIR "/ieee300.cdf";
    const auto table = runTable(casePath, baseLoadIncrease(casePath, "crcut300.k"), {"-k0.1", "-S0.5"}, "-c");
    ASSERT_EQ(table.result, 1);
    EXPECT_GT(table.rows.size(), 20u) << table.text.substr(0, 400);
    EXPECT_GT(table.maxLambda(), 0.02);
    EXPECT_LT(table.lambdas.back(), 0.6 * table.maxLambda());
}

// The HVDC link's rectifier reaches its maximum firing angle of 30 degrees
// near the nose, with its tap at a limit: the predictor holds the angle there,
// no row shows it beyond, and the run ends with the reason.
TEST(ContinuationRun, TheHvdcTraceKeepsTheFiringAngleWithinItsLimits) {
    const std::string increasePath = writeTempFile("crdc.k", "2 B2 0 0.8 0.3 0\n");
    const std::string log = tempPath("crdc.log");
    for (const char* tableOption : {"-c", "-H"}) {
        SCOPED_TRACE(tableOption);
        const auto table = runTable(std::string(FIXTURE_DIR) + "/hvdc_link.cdf", increasePath,
                                    {"-k0.1", "-e", "-l" + log}, tableOption);
        EXPECT_EQ(table.result, 0);
        ASSERT_GE(table.rows.size(), 10u);
        ASSERT_EQ(splitTabs(table.lines[0]).at(4), "alR_2");
        for (const auto& row : table.rows) EXPECT_LE(std::stod(row[4]), 30.0) << table.text;
        EXPECT_EQ(table.rows.back()[4], "30.000");
        std::ifstream in(log);
        const std::string reason((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(reason.find("the firing angle of rectifier DCR at bus 3 is at its maximum of 30.00 degrees"),
                  std::string::npos)
            << reason;
    }
}

// With -G on the two-area fixture every generator reaches its reactive limit,
// the slack last at lambda 5.11: nothing sets the voltage level any more and
// the loading turns there. The trace used to keep lambda rising past that
// switch and follow the voltages up with it without end (78 per unit at
// lambda 69, until it left the physical range at lambda 10.1); it turns at
// the slack's limit, keeping the way the voltages fell, and no row shows a
// voltage beyond the physical range.
TEST(ContinuationRun, WithEveryGeneratorAtItsLimitTheTraceTurnsAtTheSlacksLimit) {
    const std::string increasePath = writeTempFile(
        "crrange.k", "1 0 1 0 0 0\n2 0 0 0.6 0.25 0\n5 0 0 0.2 0.1 0\n6 0 0 0.25 0.08 0\n"
                     "8 0 0 0.4 0.15 0\n10 0 0 0.35 0.12 0\n");
    for (const char* tableOption : {"-c", "-H"}) {
        SCOPED_TRACE(tableOption);
        const auto table = runTable(std::string(FIXTURE_DIR) + "/two_area_controls.cdf", increasePath,
                                    {"-G", "-z200"}, tableOption);
        EXPECT_EQ(table.result, 1);
        ASSERT_LT(table.rows.size(), 200u);
        EXPECT_NEAR(table.maxLambda(), 5.1128, 1e-4);
        EXPECT_LE(table.lambdas.back(), 1e-4);
        double highest = 0.0;
        for (const auto& row : table.rows)
            for (std::size_t k = 1; k < row.size(); ++k) highest = std::max(highest, std::stod(row[k]));
        EXPECT_LE(highest, 10.0);
        // The row after the slack's limit has lower voltages and lambda.
        std::size_t turn = 0;
        while (turn < table.rows.size() && table.lambdas[turn] < table.maxLambda()) ++turn;
        while (turn + 1 < table.rows.size() && table.rows[turn + 1] == table.rows[turn]) ++turn;
        ASSERT_LT(turn + 1, table.rows.size());
        EXPECT_LT(table.lambdas[turn + 1], table.lambdas[turn]);
        EXPECT_LT(std::stod(table.rows[turn + 1][1]), std::stod(table.rows[turn][1]));
    }
}

// With variable freezing every written row is still a solution of the power
// flow at its lambda: a loading-point run (-L) at the row's lambda gives the
// same voltages on the upper branch (short of the nose, where the table's
// digits of lambda say too little), no row lies above the nose (measured with
// -k0.01 and no freezing), the nose is not skipped, and the trace comes down
// to zero loading (on ieee30 the frozen system's own fold used to send it
// back up for ever; on ieee118 a coarse freezing jumped over the nose).
TEST(ContinuationRun, FrozenRowsAreSolutions) {
    struct Case {
        const char* name;
        const char* threshold;
        const char* interval;
        const char* monitored;
        double nose;
    };
    const Case cases[] = {
        {"ieee14", "-u0.01", "-U3", "14 0 V\n5 0 V\n9 0 V\n", 3.00450},
        {"ieee30", "-u0.01", "-U3", "30 0 V\n26 0 V\n19 0 V\n", 1.9527},
        {"ieee118", "-u0.2", "-U2", "38 0 V\n51 0 V\n95 0 V\n", 0.81648},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string casePath = std::string(TESTDATA_DIR "/") + c.name + ".cdf";
        const std::string increase = baseLoadIncrease(casePath, std::string("crfrozen_") + c.name + ".k");
        const std::string monitored = writeTempFile(std::string("crfrozen_") + c.name + ".i", c.monitored);
        const auto table =
            runTable(casePath, increase, {"-n", "-N", c.threshold, c.interval, "-i" + monitored}, "-c");
        ASSERT_EQ(table.result, 1) << table.lines.size() << " lines";
        EXPECT_LE(table.maxLambda(), c.nose + 1e-4);
        EXPECT_GE(table.maxLambda(), c.nose - 0.01 * c.nose);
        EXPECT_LE(table.lambdas.back(), 1e-4);
        std::size_t upper = 1;
        while (upper < table.rows.size() && table.lambdas[upper] > table.lambdas[upper - 1]) ++upper;
        int compared = 0;
        const std::size_t stride = upper > 24 ? upper / 12 : 1;
        for (std::size_t i = 1; i < upper; i += stride) {
            const auto& row = table.rows[i];
            if (table.lambdas[i] > table.maxLambda() - 0.02 * table.maxLambda()) continue;
            const auto point =
                runTable(casePath, increase, {"-n", "-N", "-i" + monitored, "-L" + row[0], "-z1"}, "-c");
            ASSERT_EQ(point.result, 1) << row[0];
            ASSERT_GE(point.rows.size(), 1u);
            for (std::size_t k = 1; k <= 3; ++k)
                EXPECT_NEAR(std::stod(row[k]), std::stod(point.rows[0][k]), 2e-4)
                    << "lambda " << row[0] << ", column " << k;
            ++compared;
        }
        EXPECT_GE(compared, 5);
    }
}

}  // namespace
