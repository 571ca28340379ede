// Initialisation of the HVDC links and FACTS devices. Not modelled yet: a case
// holding a device ends the run with a reason.
#include "solver.h"

void Solver::InitDcLinks() {
    if (dcConverterCount > 0) ErrorExit("HVDC links are not modelled yet");
}

void Solver::InitSvcs() {
    if (svcCount > 0) ErrorExit("SVCs are not modelled yet");
}

void Solver::InitTcscs() {
    if (tcscCount > 0) ErrorExit("TCSCs are not modelled yet");
}

void Solver::InitStatcoms() {
    if (statcomCount > 0) ErrorExit("STATCOMs are not modelled yet");
}
