#include <new>

#include "solver.h"

int Solver::RunFromArguments(int argc, char** argv) {
    try {
        if (argc < 2 || argv == nullptr) ErrorExit("no case file given");
        (void)argv;
        ErrorExit("the run driver is not built yet");
    } catch (const SolverExit&) {
        return 0;
    } catch (const std::bad_alloc&) {
        Log() << "Solvra: error: out of memory\n";
        return 0;
    }
    return 1;
}
