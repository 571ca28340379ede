// The user's guide (docs/solvra.md) runs as written: every "console" block of the
// guide is a transcript whose "$ " lines are run with bash, in a fresh folder that
// holds a copy of examples/, with the solvra command of this build first on the
// PATH. The lines after a command are what it prints (standard output and
// standard error together); a line "..." stands for any number of lines, and
// "..." inside a line for any text. Trailing blanks and carriage returns are not
// compared. Every command must end with exit status 0 (a transcript that shows a
// failing run prints the status itself, for example with `; echo "exit status $?"`).
// The folder also holds bench/solver/make_realistic_grids.py, the grid generator.
//
// The blocks of the worked study (each marked by a line "<!-- study -->" just
// before its fence) are one session: they run in order in one folder, each
// finding the files the blocks before it made. Their runs on the 2,000-bus grid
// take far too long under the sanitizers, so the sanitizer build skips them.
//
// Two more tests keep the guide's option table equal to the option letters the
// solver reads and to those the command knows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "solver.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(FIXTURE_DIR).parent_path().parent_path();
const fs::path kGuide = kSourceRoot / "docs" / "solvra.md";

struct Command {
    int line = 0;  // of the "$ " line in the guide
    std::string text;
    std::vector<std::string> expected;
};

struct Block {
    int line = 0;  // of the opening fence
    std::vector<Command> commands;
    std::string error;  // a transcript the test cannot read
    bool study = false;  // a block of the worked study
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

std::string rightTrimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    return s;
}

std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<Block> readGuideBlocks() {
    const std::vector<std::string> lines = readLines(kGuide);
    std::vector<Block> blocks;
    bool inConsole = false, inOther = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = rightTrimmed(lines[i]);
        const int number = static_cast<int>(i) + 1;
        if (!inConsole && !inOther) {
            if (line == "```console") {
                inConsole = true;
                const bool study = i > 0 && rightTrimmed(lines[i - 1]) == "<!-- study -->";
                blocks.push_back(Block{number, {}, "", study});
            } else if (line.rfind("```", 0) == 0) {
                inOther = true;
            }
            continue;
        }
        if (line == "```") {
            inConsole = inOther = false;
            continue;
        }
        if (inOther) continue;
        Block& block = blocks.back();
        if (line.rfind("$ ", 0) == 0) {
            block.commands.push_back(Command{number, line.substr(2), {}});
        } else if (block.commands.empty()) {
            block.error = "line " + std::to_string(number) + ": output before the first \"$ \" command";
        } else {
            block.commands.back().expected.push_back(line);
        }
    }
    if (inConsole) blocks.back().error = "the block is not closed";
    return blocks;
}

// One line against a pattern in which "..." stands for any text.
bool lineMatches(const std::string& pattern, const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at; (at = pattern.find("...", from)) != std::string::npos; from = at + 3)
        pieces.push_back(pattern.substr(from, at - from));
    pieces.push_back(pattern.substr(from));
    if (pieces.size() == 1) return pattern == text;
    if (text.size() < pieces.front().size() + pieces.back().size()) return false;
    if (text.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
    if (text.compare(text.size() - pieces.back().size(), pieces.back().size(), pieces.back()) != 0) return false;
    std::size_t at = pieces.front().size();
    const std::size_t end = text.size() - pieces.back().size();
    for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
        at = text.find(pieces[k], at);
        if (at == std::string::npos || at + pieces[k].size() > end) return false;
        at += pieces[k].size();
    }
    return true;
}

// The expected lines from e against the output lines from a; a line "..." takes
// any number of output lines.
bool outputMatches(const std::vector<std::string>& expected, std::size_t e, const std::vector<std::string>& actual,
                   std::size_t a) {
    if (e == expected.size()) return a == actual.size();
    if (expected[e] == "...") {
        for (std::size_t k = a; k <= actual.size(); ++k)
            if (outputMatches(expected, e + 1, actual, k)) return true;
        return false;
    }
    return a < actual.size() && lineMatches(expected[e], actual[a]) && outputMatches(expected, e + 1, actual, a + 1);
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    int status = -1;
    std::vector<std::string> output;
};

// Runs one command line with bash in `folder`; the script and its output are kept
// beside the folder, so that they do not show in it.
Outcome runCommand(const fs::path& folder, const std::string& command) {
    const fs::path script = folder.parent_path() / "command.sh";
    const fs::path output = folder.parent_path() / "output.txt";
    {
        std::ofstream out(script, std::ios::binary);
        out << command << '\n';
    }
    const std::string bin = fs::path(SOLVRA_COMMAND).parent_path().string();
    const std::string shell = "cd " + quoted(folder.string()) + " && PATH=" + quoted(bin) +
                              ":\"$PATH\" timeout 300 bash " + quoted(script.string()) + " > " +
                              quoted(output.string()) + " 2>&1";
    const int raw = std::system(shell.c_str());
    Outcome outcome;
    outcome.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    for (const std::string& line : readLines(output)) outcome.output.push_back(rightTrimmed(line));
    return outcome;
}

std::string joined(const std::vector<std::string>& lines, std::size_t limit = 80) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < limit; ++i) text += "    " + lines[i] + "\n";
    if (lines.size() > limit) text += "    (" + std::to_string(lines.size() - limit) + " more lines)\n";
    return text;
}

// A fresh folder `root`/work holding a copy of examples/ and of the grid
// generator; returns the work folder.
fs::path makeWorkFolder(const fs::path& root) {
    fs::remove_all(root);
    const fs::path folder = root / "work";
    fs::create_directories(folder / "bench" / "solver");
    fs::copy(kSourceRoot / "examples", folder / "examples", fs::copy_options::recursive);
    fs::copy(kSourceRoot / "bench" / "solver" / "make_realistic_grids.py", folder / "bench" / "solver");
    return folder;
}

// Runs the commands of `block` in `folder`; returns what went wrong, or "".
std::string runBlock(const Block& block, const fs::path& folder) {
    if (!block.error.empty()) return "docs/solvra.md:" + std::to_string(block.line) + ": " + block.error + "\n";
    if (block.commands.empty())
        return "docs/solvra.md:" + std::to_string(block.line) + ": a console block without commands\n";
    std::string failures;
    for (const Command& command : block.commands) {
        const Outcome outcome = runCommand(folder, command.text);
        std::string failure;
        if (outcome.status != 0) failure = "exit status " + std::to_string(outcome.status) + "\n";
        if (!outputMatches(command.expected, 0, outcome.output, 0))
            failure += "the guide says:\n" + joined(command.expected) + "it printed:\n" + joined(outcome.output);
        if (!failure.empty())
            failures += "docs/solvra.md:" + std::to_string(command.line) + ": $ " + command.text + "\n" + failure;
    }
    return failures;
}

std::vector<Block> guideBlocks(bool study) {
    std::vector<Block> chosen;
    for (const Block& block : readGuideBlocks())
        if (block.study == study) chosen.push_back(block);
    return chosen;
}

// Names a block by its line in the guide in test messages.
void PrintTo(const Block& block, std::ostream* out) { *out << "docs/solvra.md:" << block.line; }

class GuideTranscript : public testing::TestWithParam<Block> {};

TEST_P(GuideTranscript, GivesWhatTheGuideSays) {
    const Block& block = GetParam();
    const fs::path root =
        fs::temp_directory_path() / ("solvra-guide-" + std::to_string(getpid()) + "-" + std::to_string(block.line));
    const std::string failures = runBlock(block, makeWorkFolder(root));
    fs::remove_all(root);
    EXPECT_TRUE(failures.empty()) << failures;
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideTranscript, testing::ValuesIn(guideBlocks(false)),
                         [](const testing::TestParamInfo<Block>& info) {
                             return "line_" + std::to_string(info.param.line);
                         });

// The worked study as one session, its blocks in the order of the guide.
TEST(Guide, WorkedStudyGivesWhatTheGuideSays) {
    const std::vector<Block> blocks = guideBlocks(true);
    ASSERT_FALSE(blocks.empty()) << "no block of the guide is marked <!-- study -->";
    if (kSanitizerBuild) GTEST_SKIP() << "the study's runs on the 2,000-bus grid are left to the normal build";
    const fs::path root = fs::temp_directory_path() / ("solvra-guide-" + std::to_string(getpid()) + "-study");
    const fs::path folder = makeWorkFolder(root);
    std::string failures;
    for (const Block& block : blocks) failures += runBlock(block, folder);
    fs::remove_all(root);
    EXPECT_TRUE(failures.empty()) << failures;
}

TEST(Guide, HasTranscripts) { EXPECT_GE(readGuideBlocks().size(), 10u) << kGuide; }

// The letters of the guide's option table (rows of the section "## Options" whose
// first cell starts with `-x`) against the letters the solver's sources read.
std::set<char> documentedOptionLetters() {
    std::set<char> documented;
    bool inOptions = false;
    for (const std::string& line : readLines(kGuide)) {
        if (line.rfind("## ", 0) == 0) inOptions = rightTrimmed(line) == "## Options";
        if (inOptions && line.rfind("| `-", 0) == 0 && line.size() > 4) documented.insert(line[4]);
    }
    return documented;
}

TEST(Guide, OptionTableListsEveryOptionTheSolverReads) {
    const std::set<char> documented = documentedOptionLetters();
    std::set<char> read;
    const std::regex call(R"((HasOption|OptionText|IntOption|DoubleOption)\('(.)')");
    for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot / "solver")) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
            read.insert((*it)[2].str()[0]);
    }
    ASSERT_GE(read.size(), 50u);
    for (char letter : read)
        EXPECT_TRUE(documented.count(letter)) << "-" << letter << " is read by the solver but not in the guide's option table";
    for (char letter : documented)
        EXPECT_TRUE(read.count(letter)) << "-" << letter << " is in the guide's option table but the solver does not read it";
}

// The letters the command takes for options, and so does not warn of as unknown,
// are those of the guide's table.
TEST(Guide, OptionTableListsTheLettersTheCommandKnows) {
    const std::set<char> documented = documentedOptionLetters();
    for (int c = 1; c < 128; ++c)
        EXPECT_EQ(Solver::IsOptionLetter(char(c)), documented.count(char(c)) == 1) << "-" << char(c);
}

}  // namespace
