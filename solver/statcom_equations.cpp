// Equations of the STATCOMs. Not modelled yet: nothing is added.
#include "solver.h"

void Solver::AssembleStatcomEquations(SparseMatrix*, int, int) {}
