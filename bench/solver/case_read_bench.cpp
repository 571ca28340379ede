// Time to read and complete IEEE Common Data Format cases: the public 300-bus
// case, and generated radial cases of growing size (to show the reader stays
// linear in the case size).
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

// Microseconds per read and completion of the case in `path`.
double timeRead(const std::string& path, int repeats) {
    std::string file = path;
    char program[] = "bench";
    char ieee[] = "-I";
    char log[] = "-l/dev/null";
    char* argv[] = {program, ieee, file.data(), log, nullptr};
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < repeats; ++k) {
        Solver solver;
        if (solver.RunFromArguments(4, argv) != 1) std::fprintf(stderr, "read failed: %s\n", path.c_str());
    }
    auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
    return elapsed.count() / repeats;
}

}  // namespace

int main() {
    std::printf("%-24s %12s\n", "case", "us per read");
    std::printf("%-24s %12.1f\n", "ieee300.cdf", timeRead(std::string(TESTDATA_DIR) + "/ieee300.cdf", 200));
    const auto path = (std::filesystem::temp_directory_path() / "solvra_bench_chain.cdf").string();
    for (int buses : {1000, 3000, 9999}) {  // bus numbers have four columns
        {
            std::ofstream out(path, std::ios::binary);
            out << chainCase(buses);
        }
        int repeats = 20;
        std::printf("%-24s %12.1f\n", ("chain of " + std::to_string(buses)).c_str(), timeRead(path, repeats));
    }
    std::filesystem::remove(path);
    return 0;
}
