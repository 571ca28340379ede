// Cases that cannot be solved end the call with result 0 and one reason line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_support.h"
#include "solvra.h"

namespace {

using testing_support::readFile;
using testing_support::tempPath;
using testing_support::Words;

// Each case runs the whole program in process through fnSolvra and checks three results together:
// return value 0, no solution file, and a log holding a single error line with the expected
// reason.
TEST(NewtonFailures, UnsolvableCasesReturnZeroWithTheirReason) {
    struct Case {
        const char* fixture;
        std::vector<std::string> options;
        const char* reason;  // part of the one reason line
    };
    // The overload fixture appears twice: with its default settings the stall check ends the run,
    // while -M3 cuts it off at three iterations first and so gives the other message. With -M0 no
    // iteration is allowed, so the mismatch reported is that of the starting state.
    const Case cases[] = {
        {"two_bus_islanded_bus.cdf", {}, "bus 3 (Load3): isolated"},
        {"island_without_slack.cdf", {}, "singular Jacobian at bus 3 (P equation)"},
        {"two_bus_overload.cdf", {}, "Newton-Raphson stalled in iteration"},
        {"two_bus_overload.cdf", {"-M3"}, "Newton-Raphson did not converge in 3 iterations: largest mismatch"},
        {"two_bus_editor.cdf", {"-M0"},
         "Newton-Raphson did not converge in 0 iterations: largest mismatch 1.0e+00 in the P equation of bus 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + (c.options.empty() ? "" : c.options[0]));
        auto log = tempPath("failure.log"), solution = tempPath("failure.sol");
        std::vector<std::string> words{"solvra", "-I", "-l" + log.string()};
        words.insert(words.end(), c.options.begin(), c.options.end());
        words.push_back(std::string(FIXTURE_DIR) + "/" + c.fixture);
        words.push_back(solution.string());
        Words w(words);
        EXPECT_EQ(fnSolvra(SOLVRA_INTERFACE_CODE, w.argc(), w.argv.data()), 0);
        EXPECT_FALSE(std::filesystem::exists(solution));
        const std::string text = readFile(log);
        // Searching backwards from position 0 can match at the start of the text and nowhere else,
        // so this is a prefix test. With the newline count below, it also rules out warnings or
        // progress lines before the error.
        EXPECT_EQ(text.rfind("Solvra: error: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        std::filesystem::remove(log);
    }
}

}  // namespace
