// STATCOM cases solved from a range of starting voltages: whether the device
// starts absorbing or injecting, its current passes zero on the way to the
// solution and every start reaches the same point.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "case_run.h"

namespace {

TEST(StatcomSolves, EveryStartReachesTheSameSolution) {
    // Starting voltages of the load buses 2 and 4 (the STATCOM's bus). Above
    // about 1.0 the STATCOM starts absorbing, and it ends up injecting.
    const double starts[] = {0.7, 0.8, 0.9, 1.0, 1.02, 1.05, 1.1, 1.15, 1.2, 1.3};
    for (const char* fixture : {"statcom_at_radial_bus.cdf", "statcom_at_its_current_limit.cdf"}) {
        SCOPED_TRACE(fixture);
        const std::string path = std::string(FIXTURE_DIR "/") + fixture;
        CaseRun reference(path, {"-T1e-10"});
        ASSERT_EQ(reference.solve(), "");
        const Statcom& expected = *reference.s.network->statcomList;
        for (double start : starts) {
            CaseRun run(path, {"-T1e-10"});
            const std::string reason = run.solve([&](Solver& s) {
                for (Bus* b = s.network->busList; b != nullptr; b = b->next)
                    if (b->number == 2 || b->number == 4) b->voltage = start;
            });
            if (!reason.empty()) {
                ADD_FAILURE() << "start " << start << ": " << reason;
                continue;
            }
            const Statcom& st = *run.s.network->statcomList;
            EXPECT_EQ(st.mode, expected.mode) << "start " << start;
            EXPECT_NEAR(st.current, expected.current, 1e-8) << "start " << start;
            EXPECT_NEAR(st.reactivePower, expected.reactivePower, 1e-8) << "start " << start;
            for (int number : {2, 3, 4}) {
                EXPECT_NEAR(run.bus(number)->voltage, reference.bus(number)->voltage, 1e-8) << "start " << start;
                EXPECT_NEAR(run.bus(number)->angle, reference.bus(number)->angle, 1e-8) << "start " << start;
            }
        }
    }
}

// The DC-side losses keep the current above zero while the output changes
// sides, so a slope term that only flips its sign would jump there and leave
// references close to the voltage of no output without a solution. Every such
// reference solves, and the output falls steadily as the reference rises.
TEST(StatcomSolves, ReferenceNearTheNoOutputVoltageSolves) {
    const std::string path = std::string(FIXTURE_DIR "/statcom_at_radial_bus.cdf");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string bare = text.str();
    const std::size_t card = bare.find("FT ");
    ASSERT_NE(card, std::string::npos);
    bare.erase(card, bare.find('\n', card) + 1 - card);
    CaseRun without(writeTempFile("statcom_removed.cdf", bare), {"-T1e-10"});
    ASSERT_EQ(without.solve(), "");
    const double noOutput = without.bus(4)->voltage;

    double previous = 1.0;
    for (double offset : {-1e-3, -1e-4, -3e-5, -1e-5, 0.0, 1e-5, 3e-5, 1e-4, 1e-3}) {
        CaseRun run(path, {"-T1e-10"});
        const std::string reason =
            run.solve([&](Solver& s) { s.network->statcomList->voltageRef = noOutput + offset; });
        if (!reason.empty()) {
            ADD_FAILURE() << "reference offset " << offset << ": " << reason;
            continue;
        }
        const double Q = run.s.network->statcomList->reactivePower;
        EXPECT_LT(Q, previous) << "reference offset " << offset;
        previous = Q;
    }
}

}  // namespace
