// The increase file of the voltage-stability tests.
#ifndef LOAD_GROWTH_H
#define LOAD_GROWTH_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// The increase file that examples/increase.awk writes for an IEEE
// common-format case: every load grows by its base P and Q (a voltage-holding
// bus's negative generation counted as load), taken up by the slack alone or,
// with byMw, by every generating bus in proportion to its scheduled MW. Only
// buses up to `lastBus` grow; `scale` multiplies every dP and dQ.
inline std::string awkIncrease(const std::string& casePath, const std::string& name, bool byMw, int lastBus = 1 << 30,
                               double scale = 1.0) {
    std::ifstream in(casePath);
    std::string line, records;
    bool buses = false;
    auto number = [](const std::string& text, std::size_t from, std::size_t count) {
        return from < text.size() ? std::atof(text.substr(from, count).c_str()) : 0.0;
    };
    auto g = [](const char* format, double value) {
        char text[40];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("BUS DATA", 0) == 0) {
            buses = true;
            continue;
        }
        if (line.rfind("-999", 0) == 0) buses = false;
        if (!buses || line.size() <= 60) continue;
        const int bus = static_cast<int>(number(line, 0, 4));
        const int type = static_cast<int>(number(line, 24, 2));
        double p = number(line, 40, 9);
        const double q = number(line, 49, 9), generation = number(line, 58, 9);
        if ((type == 2 || type == 3) && generation < 0) p -= generation;
        const double share = byMw ? ((type == 2 || type == 3) && generation > 0 ? generation / 100 : 0) : type == 3;
        if (bus > lastBus) p = 0.0;
        const double dq = bus > lastBus ? 0.0 : q;
        if (p == 0 && dq == 0 && share == 0 && type != 3) continue;
        const double dp4 = std::atof(g("%.4g", p / 100).c_str()), dq4 = std::atof(g("%.4g", dq / 100).c_str());
        records += std::to_string(bus) + " 0 " + g("%.6g", share) + " " + g("%.6g", dp4 * scale) + " " +
                   g("%.6g", dq4 * scale) + " 0\n";
    }
    return writeTempFile(name, records);
}

#endif
