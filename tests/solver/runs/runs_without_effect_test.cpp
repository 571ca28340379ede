// Runs whose options select nothing, or something other than what they name,
// go on as before, and the log says what was passed over and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "solver_test_support.h"

namespace {

using testing_support::readFile;
using testing_support::runSolver;
using testing_support::TempFile;

const std::string kIeee14 = std::string(TESTDATA_DIR) + "/ieee14.cdf";
const std::string kIeee14Directions = std::string(FIXTURE_DIR) + "/../../examples/ieee14.k";

// An increase file that gives no direction: the loading point solves the base case
// and says that lambda has no effect; the runs that need a direction refuse it,
// the collapse run beside -L too, where it met a singular system before.
TEST(RunsWithoutEffect, AnIncreaseFileWithoutDirectionIsSaid) {
    TempFile plain("plain.sol");
    ASSERT_EQ(runSolver({"solvra", "-I", kIeee14, plain.path()}).result, 1);
    const std::string why = " needs a load increase direction, and the increase file gives none (-K)\n";
    struct Case {
        std::vector<std::string> words;
        std::string log;
    };
    const Case cases[] = {
        {{"-L0.5"},
         "Solvra: warning: the increase file gives no load increase direction (-K), so lambda (-L) has no "
         "effect: the loads stay at the base case\n"},
        {{"-L0.5", "-C"}, "Solvra: error: the point-of-collapse run (-C)" + why},
        {{"-C"}, "Solvra: error: the point-of-collapse run (-C)" + why},
        {{"-v0.9"}, "Solvra: error: the voltage-lambda run (-v)" + why},
        {{"-v0.9", "-L0.5"}, "Solvra: error: the voltage-lambda run (-v)" + why},
        {{"-c"}, "Solvra: error: the continuation run" + why},
    };
    for (const char* text : {"", "C no records\nC at all\n"}) {
        TempFile directions("no_direction.k", text);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "") + (*text ? " (comments)" : ""));
            TempFile solution("no_direction.sol");
            std::vector<std::string> words = {"solvra", "-I", "-K" + directions.path()};
            words.insert(words.end(), c.words.begin(), c.words.end());
            words.insert(words.end(), {kIeee14, solution.path()});
            const auto run = runSolver(words);
            const bool warning = c.log.starts_with("Solvra: warning:");
            EXPECT_EQ(run.result, warning ? 1 : 0);
            EXPECT_EQ(run.log, c.log);
            EXPECT_EQ(solution.read(), warning ? plain.read() : "");
        }
    }
}

// A value that selects no run, a bus or a value other than the one given, a word
// that is no option, a file that cannot be opened, an output that the analysis
// does not write: each gives its warning, and the run, its files and its result
// are those of the run without the word (or with the value it was taken as).
TEST(RunsWithoutEffect, ValuesThatSelectNothingOrSomethingElseAreSaid) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("solvra_test_" + std::to_string(::getpid()) + "_effect");
    fs::create_directories(folder);
    const std::string solution = (folder / "run.sol").string(), table = (folder / "run.cpf").string();
    const std::string eigenvector = (folder / "run.eig").string(), nullVector = (folder / "run.null").string();
    const std::string missing = (folder / "missing.i").string();
    const std::string noRun = "Solvra: warning: no voltage-lambda run is selected: the voltage to hold (-v) must be "
                              "above 0.001 per unit, and ";
    const std::string heldInstead = "; the voltage-lambda run holds bus 4, the first load bus, instead\n";
    struct Case {
        std::vector<std::string> words, plain;
        std::string warnings;
        std::vector<std::string> trailing = {};
    };
    const Case cases[] = {
        {{"-vnan"}, {},
         "Solvra: warning: option -v: \"nan\" is not a number; the low end of its range, 0, is used\n" + noRun +
             "\"nan\" is not a number\n"},
        {{"-v-1"}, {}, noRun + "\"-1\" is not\n"},
        {{"-v0"}, {}, noRun + "\"0\" is not\n"},
        {{"-v0.0005"}, {}, noRun + "\"0.0005\" is not\n"},
        {{"-v0.9", "-B1"}, {"-v0.9", "-B4"}, "Solvra: warning: option -B: bus 1 is not a load bus (its type is BQS)" + heldInstead},
        {{"-v0.9", "-B2"}, {"-v0.9", "-B4"}, "Solvra: warning: option -B: bus 2 is not a load bus (its type is BQ)" + heldInstead},
        {{"-v0.9", "-B99"}, {"-v0.9"}, "Solvra: warning: option -B: there is no bus 99" + heldInstead},
        {{"-v11"}, {"-v10"}, "Solvra: warning: option -v: the voltage to hold, 11, is brought to 10, the top of its range\n"},
        {{"-Lnan"}, {"-L-1e6"}, "Solvra: warning: option -L: \"nan\" is not a number; the low end of its range, -1e6, is used\n"},
        {{"-Tnan"}, {"-T1e-10"}, "Solvra: warning: option -T: \"nan\" is not a number; the low end of its range, 1e-10, is used\n"},
        {{"-h"}, {}, "Solvra: warning: \"-h\" is not an option; it is passed over\n"},
        {{"--help"}, {}, "Solvra: warning: \"--help\" is not an option; it is passed over\n"},
        {{}, {}, "Solvra: warning: \"third\" after the case and solution file names is passed over\n", {"third"}},
        {{"-c" + table, "-i" + missing}, {"-c" + table},
         "Solvra: warning: cannot open the monitored-element file (-i) " + missing +
             ": No such file or directory; the table shows the buses it picks itself\n"},
        {{"-C", "-y" + eigenvector}, {"-C"},
         "Solvra: warning: the point-of-collapse run (-C) writes no eigenvector file: -y is passed over\n"},
        {{"-v0.9", "-y" + eigenvector}, {"-v0.9"},
         "Solvra: warning: the voltage-lambda run (-v) writes no eigenvector file: -y is passed over\n"},
        {{"-c" + table, "-C" + nullVector}, {"-c" + table},
         "Solvra: warning: the continuation run (-c) writes no point-of-collapse file: -C is passed over\n"},
    };
    struct Outcome {
        testing_support::RunResult run;
        std::string solution, table;
    };
    auto outcome = [&](const std::vector<std::string>& options, const std::vector<std::string>& trailing) {
        std::vector<std::string> words = {"solvra", "-I", "-K" + kIeee14Directions};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), {kIeee14, solution});
        words.insert(words.end(), trailing.begin(), trailing.end());
        Outcome o{runSolver(words), readFile(solution), readFile(table)};
        EXPECT_FALSE(fs::exists(eigenvector));
        EXPECT_FALSE(fs::exists(nullVector));
        fs::remove(solution);
        fs::remove(table);
        return o;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? c.trailing[0] : c.words.back());
        const Outcome plain = outcome(c.plain, {});
        const Outcome warned = outcome(c.words, c.trailing);
        EXPECT_NE(plain.solution + plain.table + plain.run.log, "");
        EXPECT_EQ(warned.run.result, plain.run.result);
        EXPECT_EQ(warned.run.log, c.warnings + plain.run.log);
        EXPECT_EQ(warned.solution, plain.solution);
        EXPECT_EQ(warned.table, plain.table);
    }
    fs::remove_all(folder);
}

}  // namespace
