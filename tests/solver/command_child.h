// The solvra command run in a child process, as a shell would start it, with
// its standard output on a descriptor of the test's choosing and, if asked,
// a file-size limit: how it ended and what it wrote on standard error.
#ifndef COMMAND_CHILD_H
#define COMMAND_CHILD_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct CommandOutcome {
    bool exited = false;  // false: ended by a signal (or never ran)
    int status = -1;      // the exit status, or the signal
    std::string standardError;
};

// Runs SOLVRA_COMMAND with `words`. `standardOutput` (when not -1) becomes its
// descriptor 1; `fileSizeLimit` (when not -1) its RLIMIT_FSIZE in bytes.
inline CommandOutcome runCommandChild(std::vector<std::string> words, int standardOutput = -1,
                                      long fileSizeLimit = -1) {
    words.insert(words.begin(), SOLVRA_COMMAND);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int errorPipe[2];
    if (::pipe(errorPipe) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        if (standardOutput != -1) ::dup2(standardOutput, STDOUT_FILENO);
        ::dup2(errorPipe[1], STDERR_FILENO);
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        if (fileSizeLimit != -1) {
            const struct rlimit limit {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(errorPipe[1]);
    CommandOutcome outcome;
    char buffer[4096];
    for (ssize_t got; (got = ::read(errorPipe[0], buffer, sizeof buffer)) > 0;)
        outcome.standardError.append(buffer, static_cast<std::size_t>(got));
    ::close(errorPipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return outcome;
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return outcome;
}

#endif
