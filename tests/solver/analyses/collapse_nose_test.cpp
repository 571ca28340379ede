// The point-of-collapse run from the base case on the public IEEE cases and
// on the device fixtures, with every load growing with its base P and Q
// (negative generation counted as load) and the slack taking up the growth.
// A reported collapse point must lie at or above the start, and loading-point
// runs must solve just below it and fail just above it; a run that cannot
// reach a collapse point must say where it stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "case_run.h"
#include "collapse_run.h"
#include "load_growth.h"
#include "run_support.h"

namespace {

// 1 when the loading-point run at `lambda` converges to a tight tolerance.
int solvesAt(const std::string& casePath, const std::string& increase, const std::vector<std::string>& options,
             double lambda) {
    std::vector<std::string> words{"-I", "-s", "-T1e-8", "-K" + increase, "-L" + fixed(lambda, 8)};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(casePath);
    return runSolvra(words);
}

struct IeeeCase {
    const char* name;
    bool limitsOff;    // -n -N, else the default options
    double reference;  // an independent nose to 5 decimals, 0 = none
    bool atLimit;      // the loading turns where a limit switches: no collapse point
};

class CollapseNoseIeee : public testing::TestWithParam<IeeeCase> {};

TEST_P(CollapseNoseIeee, FromTheBaseCaseBracketedByLoadingPoints) {
    const IeeeCase& c = GetParam();
    const std::string casePath = std::string(TESTDATA_DIR "/") + c.name + ".cdf";
    const std::string increase =
        baseLoadIncrease(casePath, std::string("nose_") + c.name + (c.limitsOff ? "n" : "d") + ".k");
    std::vector<std::string> limits;
    if (c.limitsOff) limits = {"-n", "-N"};
    std::vector<std::string> options{"-I"};
    options.insert(options.end(), limits.begin(), limits.end());
    options.insert(options.end(), {"-K" + increase, "-C", casePath});
    CollapseRun collapse(options);
    const std::string reason = collapse.run();

    double lambdaStar = 0.0;
    if (c.atLimit) {
        EXPECT_NE(reason.find("switch back and forth"), std::string::npos) << reason;
        lambdaStar = lambdaInReason(reason);
    } else {
        ASSERT_EQ(reason, "");
        EXPECT_GT(collapse.result, 0);
        lambdaStar = collapse.s.lambda;
        if (c.reference != 0.0) {
            EXPECT_NEAR(lambdaStar, c.reference, 1e-5);
        }
    }
    ASSERT_GT(lambdaStar, 0.0);
    EXPECT_EQ(solvesAt(casePath, increase, limits, lambdaStar - 1e-5), 1) << lambdaStar;
    EXPECT_EQ(solvesAt(casePath, increase, limits, lambdaStar + 1e-5), 0) << lambdaStar;
}

// ieee300 with its limits: the loading reaches its largest value where a
// generator's reactive limit switches, so the Jacobian never becomes singular.
INSTANTIATE_TEST_SUITE_P(Cases, CollapseNoseIeee,
                         testing::Values(IeeeCase{"ieee14", true, 3.00450, false}, IeeeCase{"ieee14", false, 0.0, false},
                                         IeeeCase{"ieee30", true, 1.95249, false}, IeeeCase{"ieee30", false, 0.0, false},
                                         IeeeCase{"ieee57", true, 0.78554, false}, IeeeCase{"ieee57", false, 0.0, false},
                                         IeeeCase{"ieee118", true, 0.81648, false},
                                         IeeeCase{"ieee118", false, 0.0, false},
                                         IeeeCase{"ieee300", true, 0.0, false}, IeeeCase{"ieee300", false, 0.0, true}),
                         [](const testing::TestParamInfo<IeeeCase>& info) {
                             return std::string(info.param.name) + (info.param.limitsOff ? "LimitsOff" : "Limits");
                         });

// Each fixture carries one device (HVDC link, SVC, TCSC, STATCOM). Whatever
// the run reports lies at or above its start with no solution beyond it;
// otherwise the run ends with a reason that says where it stopped.
TEST(CollapseNose, DeviceFixturesEndAtANoseAboveTheStartOrSayWhy) {
    struct Case {
        const char* fixture;
        const char* start;  // -L of the collapse run, "" = from the base case
    };
    const Case cases[] = {
        {"hvdc_link.cdf", ""},
        {"svc_at_radial_bus.cdf", ""},
        {"svc_at_radial_bus.cdf", "-L3"},
        {"svc_at_its_angle_limit.cdf", ""},
        {"tcsc_in_series_with_line.cdf", ""},
        {"statcom_at_radial_bus.cdf", ""},
        {"statcom_at_its_current_limit.cdf", ""},
    };
    int reported = 0;
    for (const Case& c : cases) {
        for (const bool limitsOff : {true, false}) {
            SCOPED_TRACE(std::string(c.fixture) + " " + c.start + (limitsOff ? " -n" : " with limits"));
            const std::string casePath = std::string(FIXTURE_DIR "/") + c.fixture;
            const std::string increase = baseLoadIncrease(casePath, std::string(c.fixture) + ".k");
            std::vector<std::string> limits;
            if (limitsOff) limits = {"-n"};
            std::vector<std::string> options{"-I"};
            options.insert(options.end(), limits.begin(), limits.end());
            options.insert(options.end(), {"-K" + increase, "-C"});
            if (*c.start) options.push_back(c.start);
            options.push_back(casePath);
            CollapseRun collapse(options);
            const std::string reason = collapse.run();
            if (!reason.empty()) {
                EXPECT_NE(reason.find("point of collapse not found"), std::string::npos) << reason;
                EXPECT_NE(reason.find("lambda"), std::string::npos) << reason;
                continue;
            }
            ++reported;
            EXPECT_GT(collapse.result, 0);
            const double start = *c.start ? std::stod(c.start + 2) : 0.0;
            EXPECT_GE(collapse.s.lambda, start);
            EXPECT_EQ(solvesAt(casePath, increase, limits, collapse.s.lambda * 1.001), 0) << collapse.s.lambda;
        }
    }
    // Most of them do reach their nose.
    EXPECT_GE(reported, 10);
}

}  // namespace
