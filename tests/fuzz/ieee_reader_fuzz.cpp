// libFuzzer target for the IEEE Common Data Format reader and the network
// completion. Build and run (clang only):
//   CXX=clang++ cmake -S . -B /tmp/fuzz -DFUZZ=ON -DBUILD_EDITOR=OFF -DBUILD_BENCH=OFF
//   cmake --build /tmp/fuzz --target ieee_reader_fuzz -j8
//   mkdir -p /tmp/fuzz/corpus
//   /tmp/fuzz/tests/fuzz/ieee_reader_fuzz -max_total_time=60 -max_len=20000 /tmp/fuzz/corpus tests/data/ieee
// (libFuzzer adds the inputs it finds to the first folder, so the cases' own folder comes second.)
// The first byte picks reader options; the rest is the case file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "solver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/solvra_fuzz_" + std::to_string(::getpid()) + ".cdf";
    if (size == 0) return 0;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    std::vector<std::string> words = {"fuzz", "-I", path, "-l/dev/null"};
    const char* choices[] = {"-#", "-g", "-N", "-A", "-R", "-$37.5", "-T1e-6", "-M3"};
    for (int bit = 0; bit < 8; ++bit)
        if (data[0] & (1u << bit)) words.push_back(choices[bit]);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Solver solver;
    solver.RunFromArguments(static_cast<int>(words.size()), argv.data());
    return 0;
}
