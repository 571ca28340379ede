// Time of the file stages of a run, in process: reading and completing a case,
// building the solution text, writing the solution file and releasing the
// network. Cases: the public 300-bus case, generated radial cases of growing
// size (to show the stages stay linear in the case size) and any case files
// named on the command line (*.cdf in IEEE Common Data Format, any other in
// the default card format). Each stage is given as the median and the best of
// the passes.
// Usage: case_read_bench [CASE...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "solver.h"

namespace {

std::string column(std::string line, std::size_t at, const std::string& text) {
    if (line.size() < at - 1 + text.size()) line.resize(at - 1 + text.size(), ' ');
    line.replace(at - 1, text.size(), text);
    return line;
}

std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A chain of `buses` buses: bus 1 the swing bus, every bus a 10 MW load.
std::string chainCase(int buses) {
    std::string text = " 01/01/26 BENCH                 100.0 2026 W CHAIN\r\nBUS DATA FOLLOWS\r\n";
    for (int k = 1; k <= buses; ++k) {
        std::string line = column("", 1, padLeft(std::to_string(k), 4));
        line = column(line, 25, k == 1 ? " 3" : " 0");
        line = column(line, 28, " 1.000");
        line = column(line, 41, "     10.0");
        text += column(line, 77, "  100.0") + "\r\n";
    }
    text += "-999\r\nBRANCH DATA FOLLOWS\r\n";
    for (int k = 1; k < buses; ++k) {
        std::string line = column("", 1, padLeft(std::to_string(k), 4));
        line = column(line, 6, padLeft(std::to_string(k + 1), 4));
        line = column(line, 19, "0");
        line = column(line, 20, "  0.010000");
        text += column(line, 30, "  0.100000") + "\r\n";
    }
    return text + "-999\r\nEND OF DATA\r\n";
}

// Milliseconds of each stage of one pass over a case.
struct StageTimes {
    double read = 0.0;
    double text = 0.0;
    double write = 0.0;
    double release = 0.0;
};

// One pass: read and complete `path`, build the text at the state as read,
// write it to `solutionPath`, release the network. False when the read fails.
bool timeStages(const std::string& path, const std::string& solutionPath, StageTimes* times, std::size_t* bytes) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::vector<std::string> words{"bench"};
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".cdf") == 0) words.push_back("-I");
    words.push_back(path);
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    Solver solver;
    try {
        solver.SetArguments(static_cast<int>(words.size()), args.data());
        solver.ReadModelSwitches();
        const auto t0 = Clock::now();
        solver.ReadNetwork(path);
        const auto t1 = Clock::now();
        const std::string text = solver.SolutionText();
        const auto t2 = Clock::now();
        solver.WriteSolutionFile(solutionPath);
        const auto t3 = Clock::now();
        solver.network.reset();
        const auto t4 = Clock::now();
        *times = {ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4)};
        *bytes = text.size();
    } catch (const SolverExit& exit) {
        std::fprintf(stderr, "read failed: %s: %s\n", path.c_str(), exit.reason.c_str());
        return false;
    }
    return true;
}

// Median and best of `repeats` passes, stage by stage.
void report(const std::string& label, const std::string& path, const std::string& solutionPath, int repeats) {
    std::vector<StageTimes> passes;
    std::size_t bytes = 0;
    for (int k = 0; k < repeats; ++k) {
        StageTimes t;
        if (!timeStages(path, solutionPath, &t, &bytes)) return;
        passes.push_back(t);
    }
    auto median = [&](double StageTimes::*stage) {
        std::vector<double> v;
        for (const StageTimes& t : passes) v.push_back(t.*stage);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto best = [&](double StageTimes::*stage) {
        double b = 1e300;
        for (const StageTimes& t : passes) b = std::min(b, t.*stage);
        return b;
    };
    const auto fileBytes = std::filesystem::file_size(path);
    std::printf("%-24s %8.2f %8.2f %9.1f %8.2f %8.2f %8.2f %8.2f %9.1f\n", label.c_str(), median(&StageTimes::read),
                best(&StageTimes::read), fileBytes / 1e6, median(&StageTimes::text), best(&StageTimes::text),
                median(&StageTimes::write), median(&StageTimes::release), bytes / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(static_cast<long long>(
        std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007));
    const auto chainPath = (dir / ("solvra_bench_chain_" + tag + ".cdf")).string();
    const auto solutionPath = (dir / ("solvra_bench_solution_" + tag + ".sol")).string();
    std::printf("median and best of the passes, ms; read = reading and completion, text = solution text, "
                "write = text and file\n");
    std::printf("%-24s %8s %8s %9s %8s %8s %8s %8s %9s\n", "case", "read", "best", "file_MB", "text", "best", "write",
                "release", "text_MB");
    report("ieee300.cdf", std::string(TESTDATA_DIR) + "/ieee300.cdf", solutionPath, 200);
    for (int buses : {1000, 3000, 9999}) {  // bus numbers have four columns
        {
            std::ofstream out(chainPath, std::ios::binary);
            out << chainCase(buses);
        }
        report("chain of " + std::to_string(buses), chainPath, solutionPath, 20);
    }
    std::filesystem::remove(chainPath);
    for (int k = 1; k < argc; ++k)
        report(std::filesystem::path(argv[k]).filename().string(), argv[k], solutionPath, 30);
    std::filesystem::remove(solutionPath);
    return 0;
}
