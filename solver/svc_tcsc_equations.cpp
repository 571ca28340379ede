// Equations of the SVCs and TCSCs. Not modelled yet: nothing is added.
#include "solver.h"

void Solver::AssembleSvcEquations(SparseMatrix*, int, int) {}

void Solver::AssembleTcscEquations(SparseMatrix*, int, int) {}
