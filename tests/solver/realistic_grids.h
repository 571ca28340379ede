// Test support: the realistic meshed grids of bench/solver, made by their
// generator with its fixed seed the first time a test of this process asks
// for one, and removed when the process ends.
#ifndef REALISTIC_GRIDS_H
#define REALISTIC_GRIDS_H

#include <string>

namespace testing_support {

// Path of the grid of `buses` buses (grid2000.cdf, ...; grids above 10,000
// buses are card-format .txt files). Empty when the generator could not run
// (no python3): the caller skips its test then.
std::string realisticGrid(int buses);

}  // namespace testing_support

#endif
