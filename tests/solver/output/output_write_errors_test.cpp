// Output files that cannot be written: a full device ends the run with a reason
// naming the file, for the solution file, the continuation table, the null
// vector and the eigenvector alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver_test_support.h"

namespace {

using testing_support::runSolver;
using testing_support::TempFile;

TEST(OutputWriteErrors, AFullDeviceEndsTheRunNamingTheFile) {
    const std::string ieee14 = std::string(TESTDATA_DIR) + "/ieee14.cdf";
    TempFile increase("write_errors_increase.txt", "4 0 0 0.5 0.1 0\n5 0 0 0.3 0.05 0\n9 0 0 0.4 0.2 0\n");
    TempFile solution("write_errors_solution.txt");
    const std::string k = "-K" + increase.path();
    struct Case {
        const char* name;
        std::vector<std::string> words;
        const char* reason;
    };
    const Case cases[] = {
        {"solution file", {"-I", ieee14, "/dev/full"}, "cannot write the solution file /dev/full"},
        {"continuation table (-c)", {"-I", ieee14, k, "-c/dev/full", "-z3"}, "cannot write the continuation table /dev/full"},
        {"continuation table (-H)", {"-I", ieee14, k, "-H/dev/full", "-z3"}, "cannot write the continuation table /dev/full"},
        {"null vector (-C)", {"-I", ieee14, k, "-C/dev/full", solution.path()}, "cannot write the null vector file (-C) /dev/full"},
        {"eigenvector (-y)", {"-I", ieee14, "-y/dev/full", solution.path()}, "cannot write the eigenvector file (-y) /dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"solvra"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const auto run = runSolver(words);
        EXPECT_EQ(run.result, 0);
        EXPECT_NE(run.log.find(c.reason), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("No space left on device"), std::string::npos) << run.log;
    }
    // The same runs with writable files succeed.
    EXPECT_EQ(runSolver({"solvra", "-I", ieee14, solution.path()}).result, 1);
    TempFile eigenvector("write_errors_eigenvector.txt");
    EXPECT_EQ(runSolver({"solvra", "-I", ieee14, "-y" + eigenvector.path(), solution.path()}).result, 1);
}

}  // namespace
