// The auxiliary files (-K, -V, -3, -D) and the column-80 supplementary file (-6)
// are read in lines of at most 255 characters: a longer line, or a read that
// fails, ends the run with the file and line instead of passing for the end of
// the file. A failed read of a case file does the same, and the continuation's
// monitored-element file (-i) has the same bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "solver_test_support.h"

namespace {

using testing_support::runSolver;
using testing_support::TempFile;

struct FileKind {
    const char* name;
    const char* option;
    std::string firstLine;  // a good first line of the file
    std::string lastLine;   // what closes the file
    std::vector<std::string> caseWords;
};

std::vector<FileKind> fileKinds() {
    const std::string ieee14 = std::string(TESTDATA_DIR) + "/ieee14.cdf";
    const std::string column80 = std::string(FIXTURE_DIR) + "/column80_remote_and_tap_regulation.c80";
    return {
        {"increase directions (-K)", "-K", "4 0 0 0.5 0.1 0", "", {"-I", ieee14}},
        {"starting values (-V)", "-V", "4 0 1.01 -9.0", "", {"-I", ieee14}},
        {"detailed generators (-3)", "-3", "2 0 0.003 1.2 0 8.0 0 0", "", {"-I", ieee14}},
        {"load model (-D)", "-D", " NLBS", "EDATA", {"-I", ieee14}},
        {"supplementary file (-6)", "-6", std::string(66, ' ') + std::string(13, ' ') + "K", "", {column80}},
    };
}

std::string fileText(const FileKind& kind, const std::string& secondLine) {
    std::string text = kind.firstLine + "\n" + secondLine + "\n";
    if (!kind.lastLine.empty()) text += kind.lastLine + "\n";
    return text;
}

TEST(AuxLineBounds, ALineLongerThan255CharactersIsRefusedWithItsLine) {
    for (const FileKind& kind : fileKinds()) {
        SCOPED_TRACE(kind.name);
        // A comment line of exactly 255 characters (and a carriage return) is read.
        TempFile fits("bounds_fits.txt", fileText(kind, "C" + std::string(254, 'x') + "\r"));
        TempFile solution("bounds_solution.txt");
        std::vector<std::string> words = {"solvra", kind.option + fits.path()};
        words.insert(words.end(), kind.caseWords.begin(), kind.caseWords.end());
        words.push_back(solution.path());
        auto run = runSolver(words);
        EXPECT_EQ(run.result, 1) << run.log;

        TempFile tooLong("bounds_long.txt", fileText(kind, "C" + std::string(300, 'x')));
        words[1] = kind.option + tooLong.path();
        run = runSolver(words);
        EXPECT_EQ(run.result, 0);
        EXPECT_NE(run.log.find(tooLong.path() + ":2: line longer than 255 characters"), std::string::npos) << run.log;
    }
}

TEST(AuxLineBounds, AFailedReadIsAnErrorNotTheEndOfTheFile) {
    // A folder opens for reading, but every read of it fails.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("solvra_test_folder_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const FileKind& kind : fileKinds()) {
        SCOPED_TRACE(kind.name);
        std::vector<std::string> words = {"solvra", kind.option + folder.string()};
        words.insert(words.end(), kind.caseWords.begin(), kind.caseWords.end());
        words.push_back("-s");
        const auto run = runSolver(words);
        EXPECT_EQ(run.result, 0);
        EXPECT_NE(run.log.find(folder.string() + ":1: read failed"), std::string::npos) << run.log;
    }
    // The case readers likewise.
    for (const char* format : {"-I", "-6", "-#"}) {
        SCOPED_TRACE(format);
        const auto run = runSolver({"solvra", format, folder.string(), "-s"});
        EXPECT_EQ(run.result, 0);
        EXPECT_NE(run.log.find(folder.string() + ":1: read failed"), std::string::npos) << run.log;
    }
    std::filesystem::remove(folder);
}

TEST(AuxLineBounds, TheMonitoredElementFileIsBoundedToo) {
    // The -i file of the continuation: lines that name nothing are passed over,
    // a line longer than 255 characters is refused with its line.
    const std::string ieee14 = std::string(TESTDATA_DIR) + "/ieee14.cdf";
    TempFile increase("bounds_increase.k", "3 0 0 0.942 0.19 0\n");
    TempFile table("bounds_table.txt");
    TempFile solution("bounds_solution.txt");
    TempFile fits("bounds_fits.i", "12 0 V\n" + std::string(255, 'x') + "\n");
    TempFile tooLong("bounds_long.i", "12 0 V\n" + std::string(300, 'x') + "\n");
    for (const TempFile* monitored : {&fits, &tooLong}) {
        const auto run = runSolver({"solvra", "-I", "-K" + increase.path(), "-c" + table.path(), "-z2",
                                    "-i" + monitored->path(), ieee14, solution.path()});
        if (monitored == &fits) {
            EXPECT_EQ(run.result, 1) << run.log;
        } else {
            EXPECT_EQ(run.result, 0);
            EXPECT_NE(run.log.find(tooLong.path() + ":2: line longer than 255 characters"), std::string::npos)
                << run.log;
        }
    }
}

}  // namespace
