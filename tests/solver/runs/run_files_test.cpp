// The files of a run: an output never replaces an input or shares its file
// with another output, and a run that fails before it writes an output leaves
// an earlier file of that name as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cerr_capture.h"
#include "solver_test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempFile;
using testing_support::Words;

const fs::path kExamples = fs::path(FIXTURE_DIR).parent_path().parent_path() / "examples";

std::string example(const char* name) { return readFile(kExamples / name); }

// A run through the library's driver; what it said on standard error and its result.
struct Outcome {
    int result;
    std::string standardError;
};
Outcome run(std::vector<std::string> words) {
    words.insert(words.begin(), "solvra");
    Words w(std::move(words));
    CerrCapture capture;
    const int result = Solver().RunFromArguments(w.argc(), w.data());
    return Outcome{result, capture.text()};
}

// An option naming a file: its word for a path, and the part of a reason that names it.
struct FileOption {
    const char* prefix;  // "" for the positional case and solution files
    const char* named;
};

const FileOption kInputs[] = {
    {"", "the case file"},
    {"-6", "(-6)"},
    {"-K", "(-K)"},
    {"-V", "(-V)"},
    {"-3", "(-3)"},
    {"-D", "(-D)"},
    {"-i", "(-i)"},
};
const FileOption kOutputs[] = {
    {"-l", "(-l)"}, {"", "the solution file"}, {"-H", "(-H)"}, {"-c", "(-c)"}, {"-C", "(-C)"}, {"-y", "(-y)"},
};

// The words of a run on the IEEE 14-bus case (the column-80 four-bus case when
// the supplement is named) with `extra` option words, the increase file and the
// solution file.
struct Files {
    TempFile cdf{"clash_case.cdf", example("ieee14.cdf")};
    TempFile c80{"clash_case.c80", example("four-bus.c80")};
    TempFile increase{"clash_increase.k", example("ieee14.k")};

    std::vector<std::string> words(std::vector<std::string> extra, const std::string& casePath, bool column80,
                                   const std::string& solutionPath) const {
        std::vector<std::string> w;
        if (!column80) w.push_back("-I");
        w.insert(w.end(), extra.begin(), extra.end());
        w.push_back("-K" + increase.path());  // after `extra`: a -K there wins
        w.push_back(casePath);
        if (!solutionPath.empty()) w.push_back(solutionPath);
        return w;
    }
};

// Ways of naming a file a second time: its own path, another path to it, a
// hard link and a symbolic link (removed again with this object).
class SecondNames {
public:
    explicit SecondNames(const std::string& path) {
        const fs::path file(path);
        hard_ = file.string() + ".hard";
        soft_ = file.string() + ".soft";
        fs::create_hard_link(file, hard_);
        fs::create_symlink(file, soft_);
        forms = {{"same path", path},
                 {"second path", (file.parent_path() / "." / ".." / file.parent_path().filename() / file.filename()).string()},
                 {"hard link", hard_.string()},
                 {"symbolic link", soft_.string()}};
    }
    ~SecondNames() {
        std::error_code ignored;
        fs::remove(hard_, ignored);
        fs::remove(soft_, ignored);
    }
    SecondNames(const SecondNames&) = delete;
    SecondNames& operator=(const SecondNames&) = delete;
    std::vector<std::pair<const char*, std::string>> forms;

private:
    fs::path hard_, soft_;
};

// Every output against every input, by each way of naming the input: refused
// before anything is written, with a reason naming both, and the input as it was.
TEST(RunFiles, AnOutputNamingAnInputIsRefused) {
    Files files;
    for (const FileOption& input : kInputs) {
        const bool caseInput = input.prefix[0] == '\0';
        const bool column80 = std::string(input.prefix) == "-6";
        TempFile inputFile("clash_input.txt", column80 ? example("four-bus.sup") : example("ieee14.v"));
        const std::string inputPath = caseInput ? files.cdf.path() : inputFile.path();
        const std::string before = readFile(inputPath);
        const SecondNames names(inputPath);
        for (const auto& [form, alias] : names.forms) {
            for (const FileOption& output : kOutputs) {
                SCOPED_TRACE(std::string(output.named) + " naming " + input.named + " by its " + form);
                std::vector<std::string> extra;
                if (!caseInput) extra.push_back(std::string(input.prefix) + inputPath);
                if (column80) extra[0] = "-6" + inputPath;
                std::string solution;
                if (output.prefix[0] == '\0')
                    solution = alias;
                else
                    extra.push_back(std::string(output.prefix) + alias);
                const Outcome r = run(files.words(extra, column80 ? files.c80.path() : files.cdf.path(), column80, solution));
                EXPECT_EQ(r.result, 0);
                EXPECT_EQ(readFile(inputPath), before);
                EXPECT_NE(r.standardError.find(output.named), std::string::npos) << r.standardError;
                EXPECT_NE(r.standardError.find(input.named), std::string::npos) << r.standardError;
            }
        }
    }
}

// Every pair of outputs naming one file, by each way of naming it: refused, the
// file as it was, the reason naming both.
TEST(RunFiles, TwoOutputsNamingOneFileAreRefused) {
    Files files;
    TempFile earlier("clash_earlier_output.txt", "an earlier output\n");
    const SecondNames names(earlier.path());
    for (const auto& [form, alias] : names.forms) {
        for (std::size_t a = 0; a < std::size(kOutputs); ++a) {
            for (std::size_t b = a + 1; b < std::size(kOutputs); ++b) {
                if (std::string(kOutputs[a].prefix) == "-H" && std::string(kOutputs[b].prefix) == "-c")
                    continue;  // the table is named by -H alone when both are given
                SCOPED_TRACE(std::string(kOutputs[a].named) + " and " + kOutputs[b].named + " by its " + form);
                std::vector<std::string> extra;
                std::string solution;
                for (const auto& [output, path] : {std::pair{kOutputs[a], earlier.path()}, std::pair{kOutputs[b], alias}}) {
                    if (output.prefix[0] == '\0')
                        solution = path;
                    else
                        extra.push_back(std::string(output.prefix) + path);
                }
                const Outcome r = run(files.words(extra, files.cdf.path(), false, solution));
                EXPECT_EQ(r.result, 0);
                EXPECT_EQ(earlier.read(), "an earlier output\n");
                EXPECT_NE(r.standardError.find(kOutputs[a].named), std::string::npos) << r.standardError;
                EXPECT_NE(r.standardError.find(kOutputs[b].named), std::string::npos) << r.standardError;
            }
        }
    }
}

// What is not refused: outputs sent to a device, a solution file that -s does
// not write, and an output named like the supplement of a case read with -I.
TEST(RunFiles, DevicesAndFilesNotWrittenOrReadAreNotRefused) {
    Files files;
    TempFile elsewhere("clash_elsewhere.txt");
    const std::string before = files.cdf.read();
    struct Case {
        const char* name;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"solution and eigenvector on the null device", {"-I", files.cdf.path(), "-y/dev/null", "/dev/null"}},
        {"log and solution on the null device", {"-I", files.cdf.path(), "-l/dev/null", "/dev/null"}},
        {"no solution file with -s", {"-I", "-s", files.cdf.path(), files.cdf.path()}},
        {"-6 not read with -I", {"-I", "-6" + elsewhere.path(), files.cdf.path(), elsewhere.path()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.words);
        EXPECT_EQ(r.result, 1) << r.standardError;
        EXPECT_EQ(files.cdf.read(), before);
    }
}

// A run that fails before it writes the first row of its table, or before its
// solution, null-vector or eigenvector file, leaves an earlier file of that
// name as it was.
TEST(RunFiles, ARunFailingBeforeItsOutputLeavesTheEarlierFile) {
    Files files;
    TempFile earlier("earlier_output.txt", "an earlier output\n");
    TempFile solution("earlier_solution.txt");
    TempFile longLine("monitored_long_line.i", "14 0 V\n" + std::string(300, '1') + " 0 V\n");
    const std::string out = earlier.path();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string solution;
    };
    const Case cases[] = {
        {"-c table, base case not solved", {"-M0", "-c" + out}, ""},
        {"-H table, base case not solved", {"-M0", "-H" + out}, ""},
        {"-c table, monitored-element file refused", {"-i" + longLine.path(), "-c" + out}, ""},
        {"-H table, -L start not solved", {"-L9", "-H" + out}, ""},
        {"-C file, base case not solved", {"-M0", "-C" + out}, solution.path()},
        {"-y file, base case not solved", {"-M0", "-y" + out}, solution.path()},
        {"solution file, base case not solved", {"-M0"}, out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(out, std::ios::binary) << "an earlier output\n";
        const Outcome r = run(files.words(c.options, files.cdf.path(), false, c.solution));
        EXPECT_EQ(r.result, 0) << r.standardError;
        EXPECT_EQ(earlier.read(), "an earlier output\n") << r.standardError;
    }
    // A table that cannot be created still ends the run with its reason, once its first row is made.
    const Outcome r = run(files.words({"-c/nonexistent/dir/table.txt"}, files.cdf.path(), false, ""));
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.standardError.find("cannot create continuation table /nonexistent/dir/table.txt"), std::string::npos)
        << r.standardError;
}

}  // namespace
