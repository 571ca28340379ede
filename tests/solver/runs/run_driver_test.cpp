// The run driver: options into switches and settings, the log stream, and the
// release of everything a run holds, also when it ends through the error exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cdf_text.h"
#include "cerr_capture.h"
#include "solver_test_support.h"
#include "solvra.h"

namespace {

using testing_support::TempFile;
using testing_support::Words;

// Runs the driver on a good two-bus case; the solver keeps its settings.
struct DriverRun {
    // The object's address goes into both file names, so two runs alive at the same time never
    // share a case file or a log.
    TempFile file{"driver_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".cdf", cdf::twoBus()};
    TempFile log{"driver_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".log"};
    // Must stay declared after file and log: members are initialised in declaration order, and
    // arguments() reads both paths while words is being built.
    Words words;
    Solver solver;
    int result;
    explicit DriverRun(const std::vector<std::string>& options) : words(arguments(options)) {
        // The driver returns 1 for a completed run and 0 for one that ended with an error; the
        // tests compare against these two values.
        result = solver.RunFromArguments(words.argc(), words.data());
    }
    // The case path and the log come first and the tested options follow in the order given, which
    // matters where the first of two equal options wins.
    std::vector<std::string> arguments(const std::vector<std::string>& options) const {
        std::vector<std::string> w = {"Solvra", "-I", file.path(), "-l" + log.path()};
        w.insert(w.end(), options.begin(), options.end());
        return w;
    }
};

// The switches in one text, in this order: area, flow, remote, ltc, local
// reactance, flow band, tap, generator Q, bus voltage, EMF, current, BZ, shunt
// steps, no P limits, no S limits, reactive sharing.
std::string switches(const Solver& s) {
    // The order here fixes the character positions in every expected text of
    // ModelSwitchesFromOptions, so a switch added or moved means rewriting all of them.
    const int values[] = {s.areaControl,      s.flowControl,       s.remoteVoltageControl, s.ltcVoltageControl,
                          s.localReactanceControl, s.flowBandLimits, s.tapLimits,         s.generatorQLimits,
                          s.busVoltageLimits, s.generatorEmfLimits, s.generatorCurrentLimits, s.zBusLimits,
                          s.switchedShuntSteps, s.noPowerLimits,   s.noApparentPowerLimits, s.reactiveSharing};
    std::string text;
    // One character per switch holds only for values 0 to 9; any other value gives a character
    // that is no digit, and the comparison fails.
    for (int v : values) text += static_cast<char>('0' + v);
    return text;
}

TEST(RunDriver, ModelSwitchesFromOptions) {
    struct Case {
        std::vector<std::string> options;
        const char* expected;
    };
    // The first row is the default, and the others are read against it. With no options,
    // characters 10 and 11 (EMF, current) and the last three are 0. -P clears characters 2 and 6,
    // flow control and its band. -3 sets 10 and 11, after which -4 clears 10 and -5 clears 11. -n
    // clears characters 6 to 13, even those -3 asks for, and sets 14 and 15.
    const Case cases[] = {
        {{}, "1111111110011000"},
        {{"-A"}, "0111111110011000"},
        {{"-6"}, "0111111110011000"},  // with -I the case is still IEEE; -6 only drops area control
        {{"-P"}, "1011101110011000"},
        {{"-p"}, "1111101110011000"},
        {{"-QX"}, "1111011110011000"},
        {{"-Qx"}, "1111111110011000"},
        {{"-QXX"}, "1111111110011000"},
        {{"-R"}, "1110111110011000"},
        {{"-N"}, "0000011110011000"},
        {{"-a"}, "1111110110011000"},
        {{"-qz"}, "1111111110001000"},
        {{"-qx"}, "1111111110010000"},
        {{"-qzx"}, "1111111110011000"},
        {{"-r"}, "1111111100011000"},
        {{"-3"}, "1111111111111000"},
        {{"-3", "-4"}, "1111111110111000"},
        {{"-3", "-5"}, "1111111111011000"},
        {{"-4", "-5"}, "1111111110011000"},  // without -3 no generator model limits
        {{"-X"}, "1111111110011100"},
        {{"-9"}, "1111111110011010"},
        {{"-n", "-3"}, "1111100000000110"},
        {{"-#"}, "1111111110011001"},
        {{"-N", "-n"}, "0000000000000110"},
    };
    for (const Case& c : cases) {
        // A new solver for each row, so no switch carries over from the row before.
        DriverRun run(c.options);
        // The first row has no options, so options[0] may be read only after the empty check. Rows
        // that start with the same option share a trace; the expected text tells them apart.
        SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0]);
        EXPECT_EQ(run.result, 1) << run.log.read();
        EXPECT_EQ(switches(run.solver), c.expected);
    }
}

TEST(RunDriver, NumericSettingsAndTheirClamps) {
    struct Case {
        std::vector<std::string> options;
        double mismatch, stagnation, pivot;
        int iterations;
    };
    // A bare option keeps the default, and a value out of range is brought to the nearer end: -T5
    // becomes 0.001 and -T0 becomes 1e-10. The low end for -t is the mismatch tolerance itself, so
    // -t1e-9 gives 1e-4. -M-5 leaves no iterations and must still return 1, so this test relies on
    // the two-bus case being accepted with a limit of zero.
    const Case cases[] = {
        {{}, 1e-4, 1e-4, 0.01, 50},
        {{"-T"}, 1e-4, 1e-4, 0.01, 50},
        {{"-T5"}, 0.001, 1e-4, 0.01, 50},
        {{"-T0"}, 1e-10, 1e-4, 0.01, 50},
        {{"-T0.01", "-T1e-6"}, 0.001, 1e-4, 0.01, 50},   // the first word wins
        {{"-T0.001", "-t"}, 0.001, 0.001, 0.01, 50},     // preset raised to the -T value
        {{"-t0.5"}, 1e-4, 0.1, 0.01, 50},
        {{"-t1e-9"}, 1e-4, 1e-4, 0.01, 50},
        {{"-F"}, 1e-4, 1e-4, 0.01, 50},
        {{"-F0"}, 1e-4, 1e-4, 0.001, 50},
        {{"-F2"}, 1e-4, 1e-4, 1.0, 50},
        {{"-F0.25"}, 1e-4, 1e-4, 0.25, 50},
        {{"-M"}, 1e-4, 1e-4, 0.01, 50},
        {{"-M2000"}, 1e-4, 1e-4, 0.01, 1000},
        {{"-M-5"}, 1e-4, 1e-4, 0.01, 0},
        {{"-M7x"}, 1e-4, 1e-4, 0.01, 7},
    };
    for (const Case& c : cases) {
        DriverRun run(c.options);
        SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0]);
        EXPECT_EQ(run.result, 1);
        EXPECT_DOUBLE_EQ(run.solver.mismatchTolerance, c.mismatch);
        EXPECT_DOUBLE_EQ(run.solver.stagnationTolerance, c.stagnation);
        EXPECT_DOUBLE_EQ(run.solver.pivotThreshold, c.pivot);
        EXPECT_EQ(run.solver.maxIterations, c.iterations);
    }
}

TEST(RunDriver, AnalysisStateAfterSetUp) {
    struct Case {
        std::vector<std::string> options;
        int continuation, collapse, followsLambda;
    };
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{"-H", "-L"}, 0, 0, 0},        // no increase data: no continuation
        {{"-c", "-K", "-L"}, 0, 0, 0},  // -K without a file is no increase data
        {{"-C", "-L"}, 0, 0, 0},
        {{"-x"}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        DriverRun run(c.options);
        SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0]);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.solver.continuationRun, c.continuation);
        EXPECT_EQ(run.solver.collapseRun, c.collapse);
        EXPECT_EQ(run.solver.generationFollowsLambda, c.followsLambda);
        EXPECT_EQ(run.solver.lambda, 0.0);
        // The shortened pi is part of the expected value. EXPECT_DOUBLE_EQ allows only 4 units in
        // the last place, so a full-precision pi, which differs from the tenth significant digit
        // on, would fail here and in the next check.
        EXPECT_DOUBLE_EQ(run.solver.dcReactanceFactor, 3.0 / 3.141592654);
        EXPECT_DOUBLE_EQ(run.solver.dcVoltageFactor, 3.0 * std::sqrt(2.0) / 3.141592654);
        // The solver object is still alive here, so the null pointer shows that the run itself
        // gave up the network, not the destructor.
        EXPECT_EQ(run.solver.network, nullptr);  // released after a completed run
    }
}

// -C given with -c or -H: the continuation runs alone, its table as without -C,
// and no null-vector file is written.
TEST(RunDriver, AContinuationAskedWithACollapseRunTracesAlone) {
    const std::string examples = std::string(FIXTURE_DIR) + "/../../examples/";
    for (const char* table : {"-c", "-H"}) {
        SCOPED_TRACE(table);
        TempFile alone("continuation_alone.txt"), withCollapse("continuation_with_c.txt");
        // The known text acts as a marker: if the run with -C wrote or emptied this file, the last
        // comparison would show it.
        TempFile nullVector("continuation_null_vector.txt", "an earlier file\n");
        const std::vector<std::string> common = {"Solvra", "-I", "-K" + examples + "ieee14.k", "-z4"};
        std::vector<std::string> a = common, b = common;
        a.push_back(table + alone.path());
        b.push_back(table + withCollapse.path());
        b.push_back("-C" + nullVector.path());
        a.push_back(examples + "ieee14.cdf");
        b.push_back(examples + "ieee14.cdf");
        Words wa(a), wb(b);
        // This is the reference run. Without its table the comparison below would mean nothing,
        // hence ASSERT here and EXPECT for the run under test.
        ASSERT_EQ(Solver().RunFromArguments(wa.argc(), wa.data()), 1);
        EXPECT_EQ(Solver().RunFromArguments(wb.argc(), wb.data()), 1);
        EXPECT_EQ(withCollapse.read(), alone.read());
        EXPECT_EQ(nullVector.read(), "an earlier file\n");
    }
}

TEST(RunDriver, AuxiliaryFilesNamedEndTheRun) {
    // The names are relative, so no files of these names may lie in the working directory of the
    // test.
    for (const char* option : {"-Kinc.dat", "-Vstart.dat", "-3gen.dat", "-Dload.dat"}) {
        DriverRun run({option});
        EXPECT_EQ(run.result, 0) << option;
        EXPECT_NE(run.log.read().find(std::string("cannot open ")), std::string::npos) << option;
        // Skipping two characters drops the dash and the letter: "-Kinc.dat" leaves "inc.dat", the
        // name the log has to mention.
        EXPECT_NE(run.log.read().find(option + 2), std::string::npos) << option;
    }
    DriverRun flatStart({"-V"});  // -V without a file: nothing to read
    EXPECT_EQ(flatStart.result, 1);
}

TEST(RunDriver, LogGoesToTheLFileOrStandardError) {
    TempFile log("l_option.log");
    // The -l word stands after the case path, yet the error about the case must already reach the
    // log, so the log has to be opened before the case.
    Words toFile({"Solvra", "-I", "/nonexistent.cdf", "-l" + log.path()});
    {
        CerrCapture standardError;
        EXPECT_EQ(Solver().RunFromArguments(toFile.argc(), toFile.data()), 0);
        EXPECT_EQ(standardError.text(), "");
    }
    EXPECT_EQ(log.read(), "Solvra: error: cannot open case file /nonexistent.cdf: No such file or directory\n");

    Words badLog({"Solvra", "-I", "/nonexistent.cdf", "-l/nonexistent/dir/run.log"});
    // Declared outside the block so that the text outlives the capture and can be shown in the
    // failure messages.
    std::string err;
    {
        CerrCapture standardError;
        EXPECT_EQ(Solver().RunFromArguments(badLog.argc(), badLog.data()), 0);
        err = standardError.text();
    }
    EXPECT_NE(err.find("cannot create log file /nonexistent/dir/run.log"), std::string::npos) << err;
    // A log that cannot be created does not end the run: it goes on to the case file, and that
    // error too comes out on standard error.
    EXPECT_NE(err.find("Solvra: error: cannot open case file"), std::string::npos) << err;
}

// Counts the entries of /proc/self/fd, so it needs Linux. The descriptor the iterator holds on
// that folder is counted as well, equally in each call, so only differences between counts matter.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Many runs in one process, most of them ending deep inside the reader or the
// completion, keep no file open and leave the standard streams usable; the
// sanitizer build turns any storage they keep into a failure.
TEST(RunDriver, RepeatedFailingRunsReleaseEverything) {
    TempFile good("repeat_good.cdf", cdf::twoBus());
    // The branch leads to bus 5, while the case has only buses 1 and 2.
    TempFile readerError("repeat_reader.cdf", cdf::text({cdf::bus(1, 3), cdf::bus(2, 0)}, {cdf::branch(1, 5, 0)}));
    // Bus 3 has no branch, so this case fails later than the one above.
    TempFile completionError("repeat_completion.cdf",
                             cdf::text({cdf::bus(1, 3), cdf::bus(2, 0), cdf::bus(3, 0)}, {cdf::branch(1, 2, 0)}));
    TempFile log("repeat.log");
    const std::string logOption = "-l" + log.path();
    // Each word list is built once and passed to the driver 200 times.
    std::vector<Words> runs;
    runs.emplace_back(std::vector<std::string>{"Solvra", "-I", readerError.path(), logOption});
    runs.emplace_back(std::vector<std::string>{"Solvra", "-I", completionError.path(), logOption});
    runs.emplace_back(std::vector<std::string>{"Solvra", "-I", "/nonexistent.cdf", logOption});
    runs.emplace_back(std::vector<std::string>{"Solvra", "-I", good.path(), "-Kmissing.dat", logOption});
    runs.emplace_back(std::vector<std::string>{"Solvra", "-I", good.path(), logOption});

    // Taken after the temporary files and word lists exist, so only descriptors left by the runs
    // can change the count.
    const int before = openDescriptors();
    int succeeded = 0;
    for (int k = 0; k < 1000; ++k) {
        Words& words = runs[static_cast<std::size_t>(k) % runs.size()];
        succeeded += fnSolvra(SOLVRA_INTERFACE_CODE, words.argc(), words.data());
    }
    // 1000 runs over five word lists make 200 of each. Only the last list succeeds, adding 1 each
    // time, and the four failing ones add 0.
    EXPECT_EQ(succeeded, 200);
    EXPECT_EQ(openDescriptors(), before);
    // F_GETFD gives -1 for a closed descriptor, which would show that a run closed a standard
    // stream along with its own files.
    for (int fd : {0, 1, 2}) EXPECT_NE(fcntl(fd, F_GETFD), -1) << fd;
    EXPECT_TRUE(std::cout.good());
    EXPECT_TRUE(std::cerr.good());
}

}  // namespace
