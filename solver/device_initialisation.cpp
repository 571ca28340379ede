// Initialisation of the HVDC links and FACTS devices. Not modelled yet: the
// device lists are left as read.
#include "solver.h"

void Solver::InitDcLinks() {}

void Solver::InitSvcs() {}

void Solver::InitTcscs() {}

void Solver::InitStatcoms() {}
