// The files of a run: an output never replaces an input or shares its file
// with another output, and a run that fails before it writes an output leaves
// an earlier file of that name as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cerr_capture.h"
#include "command_child.h"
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

// A folder of the test's own with a subfolder "sub", removed with this object.
class Scratch {
public:
    explicit Scratch(const std::string& name)
        : path_(fs::temp_directory_path() / ("solvra_test_" + std::to_string(::getpid()) + "_" + name)) {
        fs::remove_all(path_);
        fs::create_directories(path_ / "sub");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Every entry below the folder, links by their own names.
    std::set<std::string> entries() const {
        std::set<std::string> found;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(path_)) found.insert(e.path().string());
        return found;
    }

private:
    fs::path path_;
};

// Names that are not there yet and lead to one file: through a symbolic link
// whose target is missing (read from the link's own folder, or at the end of a
// chain), or by two paths of one folder. Refused as the names of an existing
// file are, with both named and nothing written.
TEST(RunFiles, NamesNotYetThereThatLeadToOneFileAreRefused) {
    Files files;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;  // link in the scratch folder, its target
        std::vector<std::string> options;                        // "@" stands for the scratch folder
        const char* solution;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"-l through a dangling link to the solution file", {{"log.txt", "o.sol"}}, {"-C", "-l@/log.txt"}, "@/o.sol",
         "(-l)", "the solution file"},
        {"solution file through a dangling link to the -y file", {{"s.sol", "e.y"}}, {"-y@/e.y"}, "@/s.sol",
         "the solution file", "(-y)"},
        {"-c table through a dangling link to the -y file", {{"t.cpf", "e.y"}}, {"-c@/t.cpf", "-y@/e.y"}, "", "(-c)",
         "(-y)"},
        {"a link's relative target read from the link's folder", {{"sub/n.vec", "../o.sol"}}, {"-C@/sub/n.vec"},
         "@/o.sol", "(-C)", "the solution file"},
        {"a chain of two dangling links", {{"a.cpf", "sub/b"}, {"sub/b", "../o.sol"}}, {"-H@/a.cpf"}, "@/o.sol",
         "(-H)", "the solution file"},
        {"the folder through a link to it", {{"here", "."}}, {"-y@/here/o.sol"}, "@/o.sol", "(-y)",
         "the solution file"},
        {"the folder by a second path", {}, {"-y@/sub/../o.sol"}, "@/o.sol", "(-y)", "the solution file"},
        {"-l through a dangling link to a -K file not there", {{"log.txt", "new.k"}}, {"-l@/log.txt", "-K@/new.k"},
         "@/o.sol", "(-l)", "(-K)"},
        {"-y through a dangling link into the folder of an -i file not there", {{"sub/e.y", "../mon.i"}},
         {"-i@/mon.i", "-y@/sub/e.y"}, "@/o.sol", "(-y)", "(-i)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch scratch("names_not_there");
        auto placed = [&](std::string text) {
            if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, scratch.path());
            return text;
        };
        for (const auto& [link, target] : c.links) fs::create_symlink(target, scratch / link);
        std::vector<std::string> options;
        for (const std::string& option : c.options) options.push_back(placed(option));
        const std::set<std::string> before = scratch.entries();
        const Outcome r = run(files.words(options, files.cdf.path(), false, placed(c.solution)));
        EXPECT_EQ(r.result, 0);
        EXPECT_NE(r.standardError.find(c.first), std::string::npos) << r.standardError;
        EXPECT_NE(r.standardError.find(c.second), std::string::npos) << r.standardError;
        EXPECT_NE(r.standardError.find("are the same file"), std::string::npos) << r.standardError;
        EXPECT_EQ(scratch.entries(), before);
    }
}

// A bind mount shows a folder under a second path that no link names: two
// outputs not there yet, one by each path, are one file. The mount is made by a
// child process in a mount namespace of its own, so it goes with the child; a
// system that allows no such namespace skips the test.
TEST(RunFiles, OutputsInAFolderAndItsBindMountAreOneFile) {
    Files files;
    const Scratch scratch("bind_mount");
    fs::create_directory(scratch / "view");
    constexpr int kNoNamespace = 77;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((scratch / "sub").c_str(), (scratch / "view").c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(kNoNamespace);
        const std::set<std::string> before = scratch.entries();
        const Outcome r = run(files.words({"-y" + scratch / "view/o.sol"}, files.cdf.path(), false, scratch / "sub/o.sol"));
        const bool refused = r.result == 0 && r.standardError.find("(-y)") != std::string::npos &&
                             r.standardError.find("the solution file") != std::string::npos;
        ::_exit(refused && scratch.entries() == before ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace for a bind mount here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the outputs by the folder and by its bind mount were not refused";
}

// Standard output open on a regular file that is an input is refused as a named
// output would be, for the solution file and a table alike; a device, or a
// regular file that is no input, takes the output.
TEST(RunFiles, StandardOutputOpenOnAnInputIsRefused) {
    Files files;
    TempFile elsewhere("stdout_elsewhere.txt");
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string standardOutput;
        int flags;
        int status;
        const char* first;
        const char* second;
    };
    const std::string k = "-K" + files.increase.path();
    const Case cases[] = {
        {"read-write on the case", {"-I", files.cdf.path()}, files.cdf.path(), O_RDWR, 1,
         "the solution file on standard output", "the case file"},
        {"appending to the case", {"-I", files.cdf.path()}, files.cdf.path(), O_WRONLY | O_APPEND, 1,
         "the solution file on standard output", "the case file"},
        {"the table on the -K file", {"-I", k, "-c", files.cdf.path(), "/dev/null"}, files.increase.path(), O_RDWR, 1,
         "the continuation table (-c) on standard output", "(-K)"},
        {"the null device", {"-I", files.cdf.path()}, "/dev/null", O_WRONLY, 0, "", ""},
        {"a file that is no input", {"-I", files.cdf.path()}, elsewhere.path(), O_WRONLY | O_TRUNC, 0, "", ""},
    };
    const std::string caseBefore = files.cdf.read(), increaseBefore = files.increase.read();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptor = ::open(c.standardOutput.c_str(), c.flags);
        ASSERT_NE(descriptor, -1);
        const CommandOutcome r = runCommandChild(c.words, descriptor);
        ::close(descriptor);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status) << r.standardError;
        EXPECT_NE(r.standardError.find(c.first), std::string::npos) << r.standardError;
        EXPECT_NE(r.standardError.find(c.second), std::string::npos) << r.standardError;
        EXPECT_EQ(files.cdf.read(), caseBefore);
        EXPECT_EQ(files.increase.read(), increaseBefore);
    }
    EXPECT_EQ(elsewhere.read().rfind("GENERATED BY SOLVRA", 0), 0u);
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
