// Shared by the solver's libFuzzer targets: a private folder for the files of
// one fuzzing process, the split of one input into option bits and files, and
// one whole run of the solver with the checks every target makes:
//   - the call leaves no file descriptor open;
//   - a failed run gives a reason in its log;
//   - a successful run writes its output file, a solution beginning with the
//     solution file's header;
//   - no output of a successful run holds nan or inf.
// Any breach prints what was seen and aborts, so that libFuzzer keeps the input.
#ifndef FUZZ_RUN_H
#define FUZZ_RUN_H

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "solver.h"

namespace fuzz {

// Separates the files of one input (case, then a second file where the target
// takes one).
constexpr std::string_view kFileSeparator = "\n%%\n";

// The folder of this process, made with mkdtemp on the first call and removed
// with its files when the process exits normally.
inline const std::string& privateFolder() {
    // Never destroyed: the handler at exit still needs the name.
    static const std::string* const folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvra_fuzz_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(privateFolder(), ignored);
        });
        return new std::string(pattern);
    }();
    return *folder;
}

inline std::string pathOf(const std::string& name) { return privateFolder() + "/" + name; }

inline void writeFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Entries of /proc/self/fd (the count includes the one opendir holds).
inline int openDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
    return count;
}

// The first byte of an input (0 when empty) and the files after it, split at
// kFileSeparator into at most `fileCount` parts (missing parts are empty). The
// first `namingFiles` of them may carry names into the outputs (a case file
// does; an auxiliary file only matches what the case names).
struct Input {
    std::uint8_t bits = 0;
    std::vector<std::string> files;
    std::size_t namingFiles = 0;
    Input(const std::uint8_t* data, std::size_t size, std::size_t fileCount, std::size_t namingFiles)
        : namingFiles(namingFiles) {
        std::string_view rest;
        if (size > 0) {
            bits = data[0];
            rest = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);
        }
        for (std::size_t k = 0; k + 1 < fileCount; ++k) {
            const std::size_t at = rest.find(kFileSeparator);
            if (at == std::string_view::npos) break;
            files.emplace_back(rest.substr(0, at));
            rest.remove_prefix(at + kFileSeparator.size());
        }
        files.emplace_back(rest);
        files.resize(fileCount);
    }
    bool bit(int k) const { return (bits >> k & 1u) != 0; }
    // Whether a file that may name things holds `text` (a name written to an
    // output may then hold it too).
    bool names(std::string_view text) const {
        for (std::size_t k = 0; k < namingFiles && k < files.size(); ++k)
            if (files[k].find(text) != std::string::npos) return true;
        return false;
    }
};

[[noreturn]] inline void fail(const std::string& what, const std::string& log) {
    std::fprintf(stderr, "fuzz: %s\nlog of the run:\n%s\n", what.c_str(), log.c_str());
    std::abort();
}

// One output a successful run must leave: its path, and whether it is a solution
// file (checked for its header).
struct Output {
    std::string path;
    bool solution = false;
};

// Runs the solver on `words` (the first word is the program name) with its log
// in the private folder and checks the run. `outputs` are removed first and
// checked after a successful run; `input` tells which texts a name may carry
// (nan or inf in a name read from a case is no fault).
inline void checkedRun(std::vector<std::string> words, const std::vector<Output>& outputs, const Input& input) {
    const std::string logPath = pathOf("run.log");
    words.push_back("-l" + logPath);
    for (const Output& output : outputs) std::filesystem::remove(output.path);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const int before = openDescriptors();
    int result = 0;
    {
        Solver solver;
        result = solver.RunFromArguments(static_cast<int>(words.size()), argv.data());
    }
    const int after = openDescriptors();
    const std::string log = readFile(logPath);
    if (after != before)
        fail("the run left " + std::to_string(after - before) + " file descriptor(s) open", log);
    if (result == 0) {
        if (log.find("Solvra: error: ") == std::string::npos) fail("a failed run gave no reason", log);
        return;
    }
    for (const Output& output : outputs) {
        const std::string text = readFile(output.path);
        if (!std::filesystem::exists(output.path) || text.empty())
            fail("a successful run wrote nothing to " + output.path, log);
        if (output.solution && text.rfind("GENERATED BY SOLVRA\nAC DATA\n", 0) != 0)
            fail("the solution file lacks its header", log);
        for (const char* bad : {"nan", "inf"})
            if (text.find(bad) != std::string::npos && !input.names(bad))
                fail(std::string("a successful run wrote ") + bad + " to " + output.path + ":\n" + text, log);
    }
}

}  // namespace fuzz

#endif
