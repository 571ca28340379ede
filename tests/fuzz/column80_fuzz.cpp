// libFuzzer target for the column-80 card format reader and its supplementary
// file (-6), the network completion and the base case. The first byte picks
// options; the rest is the main deck, a line "%%", then the supplementary file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Input input(data, size, 2, 2);
    const std::string casePath = fuzz::pathOf("case.c80");
    const std::string supplement = fuzz::pathOf("case.sup");
    const std::string solution = fuzz::pathOf("solution.txt");
    fuzz::writeFile(casePath, input.files[0]);
    fuzz::writeFile(supplement, input.files[1]);
    std::vector<std::string> words = {"fuzz", "-6" + supplement, casePath, solution, "-M20"};
    const char* choices[] = {"-#", "-N", "-R", "-$37.5", "-L0.5", "-b", "-q", "-n"};
    for (int bit = 0; bit < 8; ++bit)
        if (input.bit(bit)) words.push_back(choices[bit]);
    // A loading point needs -K; with an empty text the case's own directions serve.
    if (input.bit(4)) words.push_back("-K");
    fuzz::checkedRun(words, {{solution, true}}, input);
    return 0;
}
