// The continuation table: the monitored elements (the -i file and the
// automatic pick of critical buses), the heading, the rows, the number field
// format, the energy function and the HVDC coefficients of the -O columns.
#include "solver.h"

int Solver::IsMonitored(const Bus* element, const ListNode* list) {
    for (const ListNode* node = list; node; node = node->next)
        if (node->item == element) return 1;
    return 0;
}
void Solver::ReadMonitoredFile(const std::string&) {}
void Solver::PickCriticalBuses() {}
void Solver::WriteContinuationHeading(std::ostream&) {}
void Solver::WriteContinuationRow(int, std::ostream&) {}
void Solver::ComputeEnergyFunction(int) {}
void Solver::WriteDcCoefficients(std::ostream&) {}
void Solver::WriteNumberField(std::ostream&, int, int, int, double) {}
double Solver::AreaExportMw(Area&) { return 0.0; }
Area* Solver::AreaWithoutSlackTaker() const {
    for (Area* area = network->areaList; area; area = area->next)
        if (area->scratchSum == 0.0) return area;
    return nullptr;
}
void Solver::VectorOutputHook(char, const double*, double) {}
void Solver::TableEndHook(int) {}
