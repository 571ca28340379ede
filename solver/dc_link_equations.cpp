// Equations of the two-terminal HVDC links. No HVDC link is modelled yet:
// the builder adds nothing and always finds a valid operating point.
#include "solver.h"

int Solver::AssembleDcLinkEquations(SparseMatrix*, int, int) { return 0; }
