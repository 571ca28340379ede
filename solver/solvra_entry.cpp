/*
 * Runs each accepted call on a Solver of its own.
 */
#include "solver.h"
#include "solvra.h"

extern "C" int fnSolvra(int code, int argc, char** argv) {
    if (code != SOLVRA_INTERFACE_CODE) return 0;
    try {
        Solver solver;
        return solver.RunFromArguments(argc, argv);
    } catch (...) {
        // No exception may unwind into a C caller.
        return 0;
    }
}
