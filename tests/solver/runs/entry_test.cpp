/*
 * Drives the solver through its three outer surfaces: fnSolvra called in process, the command run
 * in a shell, and the shared library's symbol table. The in-process cases expect 0 for calls that
 * cannot run, whereas the command exits with 0 on success and 1 on failure.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "solvra.h"

namespace {

// Taking the words by value gives fnSolvra writable strings that live until it returns; the
// closing null is left out of the count.
int callSolvra(int code, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return fnSolvra(code, static_cast<int>(words.size()), argv.data());
}

TEST(Entry, WrongInterfaceCodeReturnsZeroAndWritesNothing) {
    auto out = std::filesystem::temp_directory_path() /
               ("solvra_entry_wrong_code_" + std::to_string(::getpid()) + ".sol");
    // A file left by an earlier process with the same id would make the final check fail.
    std::filesystem::remove(out);
    EXPECT_EQ(callSolvra(SOLVRA_INTERFACE_CODE + 1,
                         {"Solvra", "-I", FIXTURE_DIR "/ieee/ieee14.cdf", out.string()}),
              0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Entry, NoWordsOrOnlyTheProgramNameFail) {
    EXPECT_EQ(fnSolvra(SOLVRA_INTERFACE_CODE, 0, nullptr), 0);
    EXPECT_EQ(callSolvra(SOLVRA_INTERFACE_CODE, {"Solvra"}), 0);
}

TEST(Entry, NullWordsCountAsNoWords) {
    char program[] = "Solvra";
    char option[] = "-I";
    char* words[] = {program, nullptr, option, nullptr};
    EXPECT_EQ(fnSolvra(SOLVRA_INTERFACE_CODE, 5, nullptr), 0);
    // The count of 3 includes the null in the middle, so "-I" lies beyond it.
    EXPECT_EQ(fnSolvra(SOLVRA_INTERFACE_CODE, 3, words), 0);  // no case file among the words
}

TEST(Entry, CommandExitStatusFollowsTheRunResult) {
    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {" -I " FIXTURE_DIR "/ieee/ieee14.cdf", 0},
        {" -I /nonexistent.cdf", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        std::string command = std::string(SOLVRA_COMMAND) + c.arguments + " 2>/dev/null";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        // std::system returns a wait status, where exit code 1 is typically 256, so it must be
        // decoded first.
        EXPECT_EQ(WEXITSTATUS(status), c.status) << command;
    }
}

TEST(Entry, SharedLibraryExportsOnlyTheEntry) {
    void* handle = dlopen(SOLVRA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "fnSolvra"), nullptr);
    // The mangled name of Solver::RunFromArguments(int, char**), which must stay hidden.
    EXPECT_EQ(dlsym(handle, "_ZN6Solver16RunFromArgumentsEiPPc"), nullptr);
    dlclose(handle);
}

}  // namespace
