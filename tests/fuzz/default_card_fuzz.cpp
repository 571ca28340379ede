// libFuzzer target for the default card format reader (with its HVDC and FACTS
// cards), the network completion and the base case. The first byte picks
// options; the rest is the case file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Input input(data, size, 1, 1);
    const std::string casePath = fuzz::pathOf("case.dcf");
    const std::string solution = fuzz::pathOf("solution.txt");
    fuzz::writeFile(casePath, input.files[0]);
    std::vector<std::string> words = {"fuzz", casePath, solution, "-M20"};
    const char* choices[] = {"-#", "-N", "-A", "-R", "-$37.5", "-P", "-Q", "-n"};
    for (int bit = 0; bit < 8; ++bit)
        if (input.bit(bit)) words.push_back(choices[bit]);
    fuzz::checkedRun(words, {{solution, true}}, input);
    return 0;
}
