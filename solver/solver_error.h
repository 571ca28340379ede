// The solver's single fatal exit: ErrorExit throws SolverExit, which only the
// run driver catches. Nothing else in the library may catch it.
#ifndef SOLVER_ERROR_H
#define SOLVER_ERROR_H

#include <string>

struct SolverExit {
    std::string reason;
};

#endif
