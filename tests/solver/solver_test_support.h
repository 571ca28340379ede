// Helpers shared by the solver tests: argument vectors, case text written to
// temporary files, fixed-column cards and runs that keep the completed network.
#ifndef SOLVER_TEST_SUPPORT_H
#define SOLVER_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solver.h"

namespace testing_support {

// An argument vector that outlives the Solver using it.
struct Words {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Words(std::vector<std::string> w) : words(std::move(w)) {
        for (auto& s : words) argv.push_back(s.data());
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
    char** data() { return argv.data(); }
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file under the test's temporary directory, removed again at the end.
class TempFile {
public:
    explicit TempFile(const std::string& name, const std::string& text = "")
        : path_(std::filesystem::temp_directory_path() / ("solvra_test_" + std::to_string(::getpid()) + "_" + name)) {
        std::ofstream out(path_, std::ios::binary);
        out << text;
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path() const { return path_.string(); }
    std::string read() const { return readFile(path_); }

private:
    std::filesystem::path path_;
};

// A card with texts placed at 1-based columns; gaps are blanks.
inline std::string card(std::initializer_list<std::pair<int, std::string_view>> fields) {
    std::string line;
    for (const auto& [column, text] : fields) {
        std::size_t start = static_cast<std::size_t>(column - 1);
        if (line.size() < start + text.size()) line.resize(start + text.size(), ' ');
        line.replace(start, text.size(), text);
    }
    return line;
}

// Right-justifies `text` in `width` columns.
inline std::string right(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.insert(0, width - out.size(), ' ');
    return out;
}
inline std::string right(int value, std::size_t width) { return right(std::to_string(value), width); }

// Joins lines with CR LF, the line end of the public case files.
inline std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The records of a list, from its head along `next`.
template <class Record>
std::vector<Record*> recordList(Record* head) {
    std::vector<Record*> list;
    for (Record* record = head; record != nullptr; record = record->next) list.push_back(record);
    return list;
}

// The bus numbered `number` in `network`, or null.
inline Bus* findBus(const Network& network, int number) {
    for (Bus* bus = network.busList; bus != nullptr; bus = bus->next)
        if (bus->number == number) return bus;
    return nullptr;
}

// Reads a case through the driver's first steps and keeps the completed network.
// `error` holds the reason when the case was rejected.
struct LoadedCase {
    TempFile log{"load_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".log"};
    Words words;
    std::unique_ptr<Solver> solver = std::make_unique<Solver>();
    std::string error;

    explicit LoadedCase(std::vector<std::string> arguments) : words(withLog(std::move(arguments), log.path())) {
        solver->SetArguments(words.argc(), words.data());
        solver->OpenLogFile();
        solver->ReadModelSwitches();
        try {
            solver->ReadNetwork(solver->PositionalArgument(1).value_or(""));
            solver->ReadNumericSettings();
        } catch (const SolverExit& exit) {
            error = exit.reason;
        }
    }
    Network& network() { return *solver->network; }
    std::vector<Bus*> buses() { return recordList(solver->network->busList); }
    std::vector<Branch*> branches() { return recordList(solver->network->branchList); }
    Bus* bus(int number) { return findBus(*solver->network, number); }

private:
    static std::vector<std::string> withLog(std::vector<std::string> arguments, const std::string& logPath) {
        arguments.push_back("-l" + logPath);
        return arguments;
    }
};

// Runs the whole driver; gives the result and the log text.
struct RunResult {
    int result;
    std::string log;
};
inline RunResult runSolver(std::vector<std::string> arguments) {
    TempFile log("run.log");
    arguments.push_back("-l" + log.path());
    Words words(std::move(arguments));
    Solver solver;
    int result = solver.RunFromArguments(words.argc(), words.data());
    return {result, log.read()};
}

inline int countLines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace testing_support

#endif
