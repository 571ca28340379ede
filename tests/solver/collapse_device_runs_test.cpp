// The point-of-collapse run on small cases with one device each (an HVDC
// link, an SVC, a TCSC, a STATCOM) and every load growing in proportion: the
// run converges, and the collapse lambda lies between a loading-point solve
// that succeeds (0.999 lambda*) and one that fails (1.001 lambda*).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "case_run.h"
#include "collapse_run.h"
#include "run_support.h"

namespace {

// -K records by bus number: every load bus's increase equals its load.
std::string proportionalIncrease(const std::string& casePath, const std::string& name) {
    std::string records;
    testing_support::InProcessRun read(casePath, {"-I"});
    read.prepare();
    for (Bus* b = read.solver.network->busList; b; b = b->next)
        if (b->loadP0 != 0.0 || b->loadQ0 != 0.0)
            records += std::to_string(b->number) + " 0 0 " + std::to_string(b->loadP0) + " " +
                       std::to_string(b->loadQ0) + " 0\n";
    return writeTempFile(name, records);
}

TEST(CollapseDeviceRuns, NoseBracketedByLoadingPoints) {
    struct Case {
        const char* fixture;
        const char* start;  // -L of the collapse run, "" = from the base case
        bool solvesBelow;   // the loading-point run reaches 0.999 lambda* from its flat start
    };
    const Case cases[] = {
        // The link case's nearest nose, as the run finds it, lies at negative lambda.
        {"hvdc_link.cdf", "", true},
        // From the base case the SVC reaches its firing-angle limit on the way.
        {"svc_at_radial_bus.cdf", "-L3", true},
        {"tcsc_in_series_with_line.cdf", "", true},
        // The loading-point run does not reach loaded points of this case from
        // its flat start (it stalls in the STATCOM rows), so only the far side.
        {"statcom_at_its_current_limit.cdf", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string casePath = std::string(FIXTURE_DIR "/") + c.fixture;
        const std::string increase = proportionalIncrease(casePath, std::string(c.fixture) + ".k");
        std::vector<std::string> options{"-I", "-n", "-K" + increase, "-C"};
        if (*c.start) options.push_back(c.start);
        options.push_back(casePath);
        CollapseRun collapse(options);
        ASSERT_EQ(collapse.run(), "");
        EXPECT_GT(collapse.result, 0);
        const double lambdaStar = collapse.s.lambda;
        EXPECT_GT(std::fabs(lambdaStar), 0.5);

        for (double factor : {0.999, 1.001}) {
            if (factor < 1.0 && !c.solvesBelow) continue;
            const std::string lambdaOption = "-L" + std::to_string(factor * lambdaStar);
            const int solved = runSolvra({"-I", "-s", "-n", "-K" + increase, lambdaOption, casePath});
            EXPECT_EQ(solved, factor < 1.0 ? 1 : 0) << lambdaOption;
        }
    }
}

}  // namespace
