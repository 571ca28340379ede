// libFuzzer target for the IEEE Common Data Format reader, the network
// completion and the base case. The first byte picks options; the rest is the
// case file. tools/fuzz builds and runs every target (see there).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Input input(data, size, 1, 1);
    const std::string casePath = fuzz::pathOf("case.cdf");
    const std::string solution = fuzz::pathOf("solution.txt");
    fuzz::writeFile(casePath, input.files[0]);
    std::vector<std::string> words = {"fuzz", "-I", casePath, solution, "-M20"};
    const char* choices[] = {"-#", "-g", "-N", "-A", "-R", "-$37.5", "-T1e-6", "-n"};
    for (int bit = 0; bit < 8; ++bit)
        if (input.bit(bit)) words.push_back(choices[bit]);
    fuzz::checkedRun(words, {{solution, true}}, input);
    return 0;
}
