// STATCOM cases solved from a range of starting voltages: whether the device
// starts absorbing or injecting, its current passes zero on the way to the
// solution and every start reaches the same point.
#include <gtest/gtest.h>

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

}  // namespace
