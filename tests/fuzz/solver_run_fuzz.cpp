// libFuzzer target for whole runs on small cases: the base case, a loading
// point, the continuation (-c, -H) and the point of collapse (-C), with the
// eigenvector output, an iteration cap and a step cap. The first byte picks the
// analysis (bits 0-1) and options; the rest is an IEEE case, a line "%%", then
// its increase direction file (-K).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Input input(data, size, 2, 1);
    const std::string casePath = fuzz::pathOf("case.cdf");
    const std::string increase = fuzz::pathOf("increase.txt");
    const std::string solution = fuzz::pathOf("solution.txt");
    const std::string table = fuzz::pathOf("table.txt");
    const std::string vector = fuzz::pathOf("vector.txt");
    fuzz::writeFile(casePath, input.files[0]);
    fuzz::writeFile(increase, input.files[1]);
    std::vector<std::string> words = {"fuzz", "-I", casePath, solution, "-K" + increase, "-M15", "-z4"};
    std::vector<fuzz::Output> outputs;
    switch (input.bits & 3u) {
        case 0:  // continuation, table named by -c
            words.push_back("-c" + table);
            outputs.push_back({table, false});
            break;
        case 1:  // continuation with -H, matrix-style table with generator columns
            words.insert(words.end(), {"-H" + table, "-m", "-e"});
            outputs.push_back({table, false});
            break;
        case 2:  // point of collapse with its null vector
            words.push_back("-C" + vector);
            outputs.push_back({solution, true});
            outputs.push_back({vector, false});
            break;
        default:  // loading point with the left critical eigenvector
            words.insert(words.end(), {"-L0.3", "-y" + vector});
            outputs.push_back({solution, true});
            outputs.push_back({vector, false});
            break;
    }
    const char* choices[] = {"-x", "-A", "-N", "-n", "-G", "-k0.5"};
    for (int bit = 2; bit < 8; ++bit)
        if (input.bit(bit)) words.push_back(choices[bit - 2]);
    fuzz::checkedRun(words, outputs, input);
    return 0;
}
