// Output files that cannot be written: a full device ends the run with a reason
// naming the file, for the solution file, the continuation table, the null
// vector and the eigenvector alike; so does the file-size limit, and a log that
// cannot be written hands its lines to standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cerr_capture.h"
#include "command_child.h"
#include "solver_test_support.h"

namespace {

using testing_support::runSolver;
using testing_support::TempFile;
using testing_support::Words;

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

// Past the file-size limit the command ends with the write's reason instead of
// being killed, for an output file and for the log (whose lines then go to
// standard error).
TEST(OutputWriteErrors, TheFileSizeLimitEndsTheCommandWithItsReason) {
    const std::string ieee14 = std::string(TESTDATA_DIR) + "/ieee14.cdf";
    TempFile solution("size_limit_solution.txt");
    TempFile log("size_limit_log.txt");
    struct Case {
        const char* name;
        std::vector<std::string> words;
        long limit;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"solution file", {"-I", ieee14, solution.path()}, 1024,
         {"Solvra: error: cannot write the solution file " + solution.path() + ": File too large"}},
        {"log file", {"-I", "-M0", "-l" + log.path(), ieee14, solution.path()}, 16,
         {"Solvra: warning: cannot write log file " + log.path() + ": File too large; logging to standard error",
          "Solvra: error: Newton-Raphson"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandOutcome r = runCommandChild(c.words, -1, c.limit);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.status;
        EXPECT_EQ(r.status, 1);
        for (const std::string& line : c.said) EXPECT_NE(r.standardError.find(line), std::string::npos) << r.standardError;
    }
}

// A -l file that takes nothing (a full device): the warnings and the reason of
// the run appear on standard error after a line saying why, and the run's
// result is what it would be with a writable log.
TEST(OutputWriteErrors, ALogThatCannotBeWrittenHandsItsLinesToStandardError) {
    const std::filesystem::path examples = std::filesystem::path(FIXTURE_DIR).parent_path().parent_path() / "examples";
    TempFile solution("full_log_solution.txt");
    struct Case {
        const char* lambda;
        int result;
        const char* said;
    };
    const Case cases[] = {
        {"-Lx", 1, "Solvra: warning: option -L: \"x\" is not one number; its default stands"},
        {"-L5", 0, "Solvra: error: Newton-Raphson stalled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lambda);
        Words words({"solvra", "-l/dev/full", "-I", "-K" + (examples / "ieee14.k").string(), c.lambda,
                     (examples / "ieee14.cdf").string(), solution.path()});
        CerrCapture capture;
        EXPECT_EQ(Solver().RunFromArguments(words.argc(), words.data()), c.result);
        const std::string said = capture.text();
        EXPECT_EQ(said.find("Solvra: warning: cannot write log file /dev/full: No space left on device; logging to standard error\n"), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

}  // namespace
