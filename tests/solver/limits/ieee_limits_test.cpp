#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "case_run.h"

namespace {

// What a case file itself says about a bus: its printed solution voltage (and the
// number of decimals it is printed with), and for a generator its set point and
// reactive limits in per unit.
struct PrintedBus {
    int type = 0;
    double v = 0.0;
    int decimals = 0;
    double setPoint = 0.0, qMax = 0.0, qMin = 0.0;
    int remote = 0;
};

double columns(const std::string& line, int first, int width) {
    if (line.size() < static_cast<std::size_t>(first)) return 0.0;
    return std::atof(line.substr(first - 1, width).c_str());
}

std::map<int, PrintedBus> readPrintedBuses(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::map<int, PrintedBus> buses;
    std::string line;
    bool inBuses = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("BUS DATA", 0) == 0) {
            inBuses = true;
            continue;
        }
        if (!inBuses) continue;
        if (line.rfind("-999", 0) == 0) break;
        PrintedBus b;
        b.type = static_cast<int>(columns(line, 25, 2));
        std::string vText = line.substr(27, 6);
        b.v = std::atof(vText.c_str());
        std::size_t point = vText.find('.');
        b.decimals = point == std::string::npos ? 0 : static_cast<int>(vText.find_last_not_of(' ') - point);
        b.setPoint = columns(line, 85, 6);
        if (b.setPoint <= 0.0) b.setPoint = 1.0;
        b.qMax = columns(line, 91, 8) / 100.0;
        b.qMin = columns(line, 99, 8) / 100.0;
        b.remote = static_cast<int>(columns(line, 124, 4));
        buses[static_cast<int>(columns(line, 1, 4))] = b;
    }
    return buses;
}

const char* const kCases[] = {"ieee14", "ieee30", "ieee57", "ieee118", "ieee300"};

std::string casePath(const std::string& name) { return std::string(TESTDATA_DIR) + "/" + name + ".cdf"; }

// After convergence every voltage-controlling generator either holds its set point
// with QG inside its limits, or sits on a limit with its voltage on the side of the
// set point that limit pushes it to; every tap lies within its limits and a band
// regulator that still regulates keeps its bus inside the band.
TEST(IeeeLimits, SolvedCasesAreComplementary) {
    for (const char* name : kCases) {
        SCOPED_TRACE(name);
        CaseRun run(casePath(name));
        ASSERT_EQ(run.solve(), "");
        int generators = 0;
        for (const auto& [number, printed] : readPrintedBuses(casePath(name))) {
            if (printed.type < 2 || printed.qMax == printed.qMin) continue;
            ASSERT_EQ(printed.remote == 0 || printed.remote == number, true) << "remote regulation at " << number;
            const Bus* g = run.bus(number);
            const double qMax = printed.qMax == 0.0 && printed.qMin == 0.0 ? 9999999.0 : printed.qMax;
            const double qMin = printed.qMax == 0.0 && printed.qMin == 0.0 ? -999999.0 : printed.qMin;
            const double qg = g->reactiveGeneration;
            const bool holds = std::fabs(g->voltage - printed.setPoint) < 1e-12 && qg <= qMax + 1e-9 && qg >= qMin - 1e-9;
            const bool atUpper = std::fabs(qg - qMax) < 1e-12 && g->voltage <= printed.setPoint + 1e-12;
            const bool atLower = std::fabs(qg - qMin) < 1e-12 && g->voltage >= printed.setPoint - 1e-12;
            EXPECT_TRUE(holds || atUpper || atLower)
                << "bus " << number << ": V " << g->voltage << " set " << printed.setPoint << " QG " << qg << " in ["
                << qMin << ", " << qMax << "]";
            ++generators;
        }
        EXPECT_GT(generators, 0);

        for (const Branch* b = run.s.network->branchList; b != nullptr; b = b->next) {
            if (b->controlledBus == nullptr || b->type.find_first_of("PM") != std::string::npos) continue;
            EXPECT_GE(b->tap, 1.0 / b->controlMax - 1e-12) << b->fromBus->number << "-" << b->toBus->number;
            EXPECT_LE(b->tap, 1.0 / b->controlMin + 1e-12) << b->fromBus->number << "-" << b->toBus->number;
            if (b->type == "RV") {
                EXPECT_GE(b->controlledBus->voltage, b->quantityMin - 1e-9) << b->controlledBus->number;
                EXPECT_LE(b->controlledBus->voltage, b->quantityMax + 1e-9) << b->controlledBus->number;
            }
        }
    }
}

// The solved voltages against the solutions printed in the files. The files were
// solved with their own control settings; the allowance covers what those settings
// move: ieee118 within its 3 printed decimals but for a few generator buses and one
// load bus; ieee300 within 0.0005 (printed with 4).
TEST(IeeeLimits, SolvedVoltagesAgreeWithThePrintedSolutions) {
    struct Case {
        const char* name;
        double typical;    // allowance for almost every bus
        int exceptions;    // buses allowed beyond it
        double worst;      // allowance for those
    };
    const Case cases[] = {{"ieee118", 0.0005 + 1e-9, 4, 0.018}, {"ieee300", 0.0005, 0, 0.0005}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseRun run(casePath(c.name));
        ASSERT_EQ(run.solve(), "");
        int beyond = 0;
        for (const auto& [number, printed] : readPrintedBuses(casePath(c.name))) {
            const double difference = std::fabs(run.bus(number)->voltage - printed.v);
            EXPECT_LE(difference, c.worst) << "bus " << number;
            if (difference > c.typical) ++beyond;
        }
        EXPECT_LE(beyond, c.exceptions);
    }
}

}  // namespace
