// The increase file of the voltage-stability tests.
#ifndef LOAD_GROWTH_H
#define LOAD_GROWTH_H

#include <string>

#include "case_run.h"
#include "run_support.h"

// -K records by bus number: the increase of every bus is its base load, with
// the negative generation of a voltage-holding bus counted as load; the slack
// alone takes up the growth (participation 1).
inline std::string baseLoadIncrease(const std::string& casePath, const std::string& name) {
    std::string records;
    testing_support::InProcessRun read(casePath, {"-I"});
    read.prepare();
    for (Bus* b = read.solver.network->busList; b; b = b->next) {
        double p = b->loadP0;
        if (b->voltageBus != b && b->scheduledGeneration < 0.0) p -= b->scheduledGeneration;
        const bool slack = b->type.find('S') != std::string::npos;
        if (p == 0.0 && b->loadQ0 == 0.0 && !slack) continue;
        records += std::to_string(b->number) + " 0 " + (slack ? "1" : "0") + " " + fixed(p, 8) + " " +
                   fixed(b->loadQ0, 8) + " 0\n";
    }
    return writeTempFile(name, records);
}

// -K records by bus number: every load grows by its base P and Q as above, and
// every voltage-holding bus with a scheduled output takes part in proportion to
// its scheduled MW, as a study of the whole network's margin shares it.
inline std::string scheduledShareIncrease(const std::string& casePath, const std::string& name) {
    std::string records;
    testing_support::InProcessRun read(casePath, {"-I"});
    read.prepare();
    for (Bus* b = read.solver.network->busList; b; b = b->next) {
        double p = b->loadP0;
        const bool holdsVoltage = b->voltageBus != b;
        if (holdsVoltage && b->scheduledGeneration < 0.0) p -= b->scheduledGeneration;
        const double share = holdsVoltage && b->scheduledGeneration > 0.0 ? b->scheduledGeneration : 0.0;
        if (p == 0.0 && b->loadQ0 == 0.0 && share == 0.0) continue;
        records += std::to_string(b->number) + " 0 " + fixed(share, 6) + " " + fixed(p, 8) + " " +
                   fixed(b->loadQ0, 8) + " 0\n";
    }
    return writeTempFile(name, records);
}

#endif
