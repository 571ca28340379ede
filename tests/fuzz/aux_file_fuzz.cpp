// libFuzzer target for one auxiliary file reader, chosen when the target is
// built: AUX_OPTION is 'K' (increase directions and limits), 'V' (starting
// values), '3' (detailed generators) or 'D' (load model). The file is read
// against one of the fixture cases and the run goes on to its analysis. The
// first byte picks the case (bits 0-1) and options; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_run.h"

#ifndef AUX_OPTION
#error "AUX_OPTION must name the option letter of the file"
#endif
#ifndef FUZZ_CASE_DIR
#error "FUZZ_CASE_DIR must name the folder of the fixture cases"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kCases[] = {"ieee/ieee14.cdf", "hvdc_link.cdf", "two_area_controls.cdf",
                                         "svc_at_radial_bus.cdf"};
    const fuzz::Input input(data, size, 1, 0);
    const std::string auxPath = fuzz::pathOf("aux.txt");
    const std::string solution = fuzz::pathOf("solution.txt");
    fuzz::writeFile(auxPath, input.files[0]);
    const std::string casePath = std::string(FUZZ_CASE_DIR) + "/" + kCases[input.bits & 3u];
    std::vector<std::string> words = {"fuzz", "-I", casePath, solution, "-M20",
                                      std::string("-") + AUX_OPTION + auxPath};
    const char* choices[] = {"-L0.5", "-A", "-b", "-#", "-x", "-n"};
    for (int bit = 2; bit < 8; ++bit)
        if (input.bit(bit)) words.push_back(choices[bit - 2]);
    // A loading point needs -K; with an empty text it solves the base case only.
    if (AUX_OPTION != 'K' && input.bit(2)) words.push_back("-K");
    fuzz::checkedRun(words, {{solution, true}}, input);
    return 0;
}
