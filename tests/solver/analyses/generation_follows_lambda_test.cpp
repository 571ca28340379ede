// Runs with the generation following lambda (-x) on the public IEEE cases, with
// generators other than the slack taking part. Each run is checked against the
// same increase written without -x: every participant's share of lambda as a
// negative load increase at its bus, the slack alone taking up the rest. Both
// describe the same equations, so they must give the same points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "case_run.h"
#include "collapse_run.h"
#include "continuation_support.h"
#include "run_support.h"

namespace {

// Loads that grow with lambda and the generators that take part.
struct Growth {
    const char* caseName;
    std::vector<int> growing;  // buses whose base load grows; empty: every load
    std::vector<int> units;    // participation 1 each (normalised to 1/sqrt(count))
};

const Growth kIeee14AtBus2{"ieee14", {2, 3}, {2}};
const Growth kIeee14Bus3AtBus2{"ieee14", {3}, {2}};
const Growth kIeee118AtBus10{"ieee118", {}, {10}};
const Growth kIeee118Units{"ieee118", {}, {89, 80, 10, 66, 65, 26, 100, 25, 49, 61, 59}};

std::string casePath(const Growth& g) { return std::string(TESTDATA_DIR "/") + g.caseName + ".cdf"; }

// The -K file of `g`: with -x the units' participations, else their shares as
// negative load increases.
std::string increaseFile(const Growth& g, bool followsLambda) {
    testing_support::InProcessRun read(casePath(g), {"-I"});
    read.prepare();
    const double share = 1.0 / std::sqrt(static_cast<double>(g.units.size()));
    auto listed = [](const std::vector<int>& list, int number) {
        for (int n : list)
            if (n == number) return true;
        return false;
    };
    std::string records;
    for (const Bus* b = read.solver.network->busList; b; b = b->next) {
        const bool grows = g.growing.empty() ? b->loadP0 != 0.0 || b->loadQ0 != 0.0 : listed(g.growing, b->number);
        const bool unit = listed(g.units, b->number);
        if (!grows && !unit) continue;
        double p = grows ? b->loadP0 : 0.0;
        if (unit && !followsLambda) p -= share;
        records += std::to_string(b->number) + " 0 " + (unit && followsLambda ? "1" : "0") + " " + fixed(p, 12) + " " +
                   fixed(grows ? b->loadQ0 : 0.0, 12) + " 0\n";
    }
    static int serial = 0;
    return writeTempFile("follows" + std::to_string(++serial) + ".k", records);
}

// The driver's steps for a loading point (-L) or a voltage-lambda run (-v), in
// process, keeping the solved records.
struct DriverRun {
    explicit DriverRun(std::vector<std::string> options) : words(std::move(options)) {
        words.insert(words.begin(), "solvra");
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
    }
    // "" when the run solved, else the reason of its error exit.
    std::string run() {
        return exitReason([&] {
            s.SetArguments(static_cast<int>(words.size()), argv.data());
            s.ReadModelSwitches();
            s.ReadNetwork(s.PositionalArgument(1).value_or(""));
            s.ReadNumericSettings();
            const int voltageLambda = s.ReadAuxFiles();
            s.generationFollowsLambda = s.HasOption('x');
            s.dcReactanceFactor = 3.0 / Solver::kPi;
            s.dcVoltageFactor = 3.0 * std::sqrt(2.0) / Solver::kPi;
            s.lambda = 0.0;
            if (voltageLambda)
                s.RunVoltageLambda("", false);
            else
                s.RunLoadingPoint("", false, true);
        });
    }
    std::vector<std::string> words;
    std::vector<char*> argv;
    Solver s;
};

// "-I -s -K<increase> <options> case", with -x when the generation follows lambda.
std::vector<std::string> words(const Growth& g, bool followsLambda, const std::vector<std::string>& options) {
    std::vector<std::string> w{"-I", "-s", "-K" + increaseFile(g, followsLambda)};
    if (followsLambda) w.push_back("-x");
    w.insert(w.end(), options.begin(), options.end());
    w.push_back(casePath(g));
    return w;
}

std::vector<std::string> with(std::vector<std::string> options, const std::string& more) {
    options.push_back(more);
    return options;
}

TEST(GenerationFollowsLambda, SolvesThePointOfTheIncreaseWrittenAsNegativeLoad) {
    struct Case {
        const char* name;
        const Growth& growth;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"ieee14, bus 2 at lambda 1.5", kIeee14AtBus2, {"-L1.5"}},
        {"ieee14, bus 2 at lambda 6 without limits", kIeee14AtBus2, {"-n", "-N", "-L6"}},
        {"ieee14, bus 3 growing, bus 2 at lambda 0.3", kIeee14Bus3AtBus2, {"-L0.3"}},
        {"ieee14, bus 3 growing, bus 2 at lambda 1.5", kIeee14Bus3AtBus2, {"-L1.5"}},
        {"ieee118, bus 10 at lambda 0.1", kIeee118AtBus10, {"-L0.1"}},
        {"ieee118, bus 10 at lambda 0.4", kIeee118AtBus10, {"-L0.4"}},
        {"ieee118, 11 units at lambda 0.01", kIeee118Units, {"-L0.01"}},
        {"ieee118, 11 units at lambda 0.3", kIeee118Units, {"-L0.3"}},
        {"ieee14, bus 2, bus 14 held at 0.95", kIeee14AtBus2, {"-n", "-N", "-v0.95", "-B14"}},
        {"ieee118, bus 10, bus 44 held at 0.95", kIeee118AtBus10, {"-n", "-N", "-v0.95", "-B44"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRun follows(words(c.growth, true, with(c.options, "-T1e-9")));
        DriverRun negative(words(c.growth, false, with(c.options, "-T1e-9")));
        ASSERT_EQ(negative.run(), "");
        const std::string reason = follows.run();
        EXPECT_EQ(reason, "");
        if (!reason.empty()) continue;
        EXPECT_NEAR(follows.s.lambda, negative.s.lambda, 1e-7);
        const Bus* b = follows.s.network->busList;
        for (const Bus* o = negative.s.network->busList; b && o; b = b->next, o = o->next) {
            EXPECT_NEAR(b->voltage, o->voltage, 1e-7) << "bus " << b->number;
            EXPECT_NEAR(b->angle, o->angle, 1e-7) << "bus " << b->number;
        }
    }
}

// 1 when the loading point at `lambda` solves to a tight tolerance.
int solvesAt(const Growth& g, const std::vector<std::string>& options, double lambda) {
    return runSolvra(words(g, true, with(with(options, "-T1e-8"), "-L" + fixed(lambda, 10))));
}

TEST(GenerationFollowsLambda, CollapsePointIsTheNoseBracketedByLoadingPoints) {
    struct Case {
        const char* name;
        const Growth& growth;
        std::vector<std::string> limits;
    };
    const Case cases[] = {
        {"ieee14, bus 2, no limits", kIeee14AtBus2, {"-n", "-N"}},
        {"ieee14, bus 2, limits", kIeee14AtBus2, {}},
        {"ieee14, bus 3 growing, bus 2, limits", kIeee14Bus3AtBus2, {}},
        {"ieee118, bus 10, no limits", kIeee118AtBus10, {"-n", "-N"}},
        {"ieee118, 11 units, no limits", kIeee118Units, {"-n", "-N"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollapseRun follows(words(c.growth, true, with(with(c.limits, "-T1e-8"), "-C")));
        CollapseRun negative(words(c.growth, false, with(with(c.limits, "-T1e-8"), "-C")));
        ASSERT_EQ(negative.run(), "");
        const std::string reason = follows.run([](Solver& s) { s.generationFollowsLambda = s.HasOption('x'); });
        EXPECT_EQ(reason, "");
        if (!reason.empty()) continue;
        const double nose = follows.s.lambda;
        EXPECT_NEAR(nose, negative.s.lambda, 1e-6);
        EXPECT_EQ(solvesAt(c.growth, c.limits, nose * (1.0 - 2e-5)), 1) << nose;
        EXPECT_EQ(solvesAt(c.growth, c.limits, nose * (1.0 + 2e-5)), 0) << nose;
    }
}

TEST(GenerationFollowsLambda, ContinuationTracesTheCurveOfTheIncreaseWrittenAsNegativeLoad) {
    struct Case {
        const char* name;
        const Growth& growth;
        const char* table;  // -c or -H
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"ieee118, bus 10, -c", kIeee118AtBus10, "-c", {}},
        {"ieee118, bus 10, -H", kIeee118AtBus10, "-H", {}},
        {"ieee118, 11 units, -c", kIeee118Units, "-c", {}},
        {"ieee118, 11 units, -H", kIeee118Units, "-H", {}},
        {"ieee14, bus 2, -H from lambda 1, no limits", kIeee14AtBus2, "-H", {"-n", "-N", "-L1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> followsOptions = with(c.options, "-x");
        const continuation_test::Table follows =
            continuation_test::runTable(casePath(c.growth), increaseFile(c.growth, true), followsOptions, c.table);
        const continuation_test::Table negative =
            continuation_test::runTable(casePath(c.growth), increaseFile(c.growth, false), c.options, c.table);
        ASSERT_EQ(negative.result, 1);
        EXPECT_EQ(follows.result, 1);
        if (follows.result != 1) continue;
        // Over the nose and down the lower branch to the start.
        ASSERT_FALSE(follows.lambdas.empty());
        EXPECT_NEAR(follows.lambdas.back(), follows.lambdas.front(), 2e-4);
        EXPECT_GT(follows.maxLambda(), follows.lambdas.front() + 0.3);
        EXPECT_EQ(follows.rows.size(), negative.rows.size());
        if (follows.rows.size() != negative.rows.size()) continue;
        for (std::size_t i = 0; i < follows.rows.size(); ++i) {
            ASSERT_EQ(follows.rows[i].size(), negative.rows[i].size()) << "row " << i;
            for (std::size_t f = 0; f < follows.rows[i].size(); ++f)
                EXPECT_NEAR(std::stod(follows.rows[i][f]), std::stod(negative.rows[i][f]), 2e-4)
                    << "row " << i << ", field " << f;
        }
    }
}

}  // namespace
