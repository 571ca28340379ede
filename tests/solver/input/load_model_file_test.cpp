/*
 * Checks how Solver::ReadLoadModelFile turns load model records into load coefficients on the
 * buses. The tests build a small network by hand, write a temporary file and let the solver read
 * it, then look at the coefficients or at the reason for ending the run. Records reach buses by
 * number, by name, or as a group limited by area, bus range and load thresholds. Buses that no
 * record reaches keep a constant impedance load.
 */
#include <gtest/gtest.h>

#include "hand_network.h"

namespace {

// Four buses with loads; numbers 1, 2, 3, 40; names padded to 12 columns as the
// IEEE reader stores them, except the short "SHORT".
struct LoadBuses : HandNetwork {
    // The loads tell the group filters apart: bus 1 has none, bus 3 has a negative reactive load,
    // and bus 40 has just 0.05 per unit.
    LoadBuses() {
        Bus* b1 = bus(1, "RIVER 138   ", "BQS", "V");
        Bus* b2 = bus(2, "HILL 69     ", "B");
        Bus* b3 = bus(3, "SHORT", "B");
        Bus* b4 = bus(40, "FAR 13      ", "B");
        double loads[][2] = {{0.0, 0.0}, {0.5, 0.2}, {0.3, -0.1}, {0.05, 0.02}};
        Bus* all[] = {b1, b2, b3, b4};
        for (int i = 0; i < 4; ++i) {
            all[i]->loadP0 = loads[i][0];
            all[i]->loadQ0 = loads[i][1];
        }
    }
    // k is the place in the bus list counted from 1, not the bus number: at(4) is bus 40. It must
    // lie within the list.
    Bus* at(int k) {
        Bus* b = solver.network->busList;
        while (--k > 0) b = b->next;
        return b;
    }
};

// pp, pz, ap, qp, qz, aq of one bus after the file.
struct Model {
    double pp, pz, ap, qp, qz, aq;
};

Model modelOf(const Bus* b) {
    return {b->loadPowerP, b->loadImpedanceP, b->loadExponentP, b->loadPowerQ, b->loadImpedanceQ, b->loadExponentQ};
}

const Model kImpedance = {0, 1, 0, 0, 1, 0};

TEST(LoadModelFile, RecordsGroupsAndRanges) {
    struct Case {
        const char* name;
        std::string body;  // lines after the header, end line included
        // Not a count of buses: a group record that changes three buses still gives 1.
        int result;
        Model expected[4];
    };
    // From a record with 40, 100, 1.5 and 2.0: 40 percent constant power leaves 0.6 as impedance,
    // 100 percent leaves 0, and the last two are the exponents.
    const Model m4010 = {0.4, 0.6, 1.5, 1.0, 0.0, 2.0};
    // Digits without a point are read with five implied decimals, so 150000 is 1.5. In the group
    // with range 2 to 39, bus 40 falls outside; bus 3 passes the 10 MW threshold with 30 MW, but
    // its reactive load of -10 MVAr fails, so its reactive part stays impedance. A name is
    // compared over its full 12 columns, which the unpadded SHORT does not match.
    const Case cases[] = {
        {"by number", "    2   40  100   1.5       2.0\nEDATA\n", 1, {kImpedance, m4010, kImpedance, kImpedance}},
        {"implied decimals", "    2   40  100    150000    200000\nEDATA\n", 1,
         {kImpedance, m4010, kImpedance, kImpedance}},
        {"by name", "HILL 69        40  100   1.5       2.0\n  END\n", 1, {kImpedance, m4010, kImpedance, kImpedance}},
        {"short name only by number", "SHORT          40  100   1.5       2.0\nEDATA\n", 0,
         {kImpedance, kImpedance, kImpedance, kImpedance}},
        {"no such bus", "   77   40  100   1.5       2.0\nEDATA\n", 0, {kImpedance, kImpedance, kImpedance, kImpedance}},
        {"comments anywhere", "! note\nC note\n    2   40  100   1.5       2.0\nEDATA\n", 1,
         {kImpedance, m4010, kImpedance, kImpedance}},
        // All buses from 2 to 39, active part above 0.1 pu, reactive above 0.
        {"group with range and thresholds", "60000   40  100   1.5       2.0\n    0    2   39     10.0       0.0\nEDATA\n", 1,
         {kImpedance, m4010, {0.4, 0.6, 1.5, 0, 1, 0}, kImpedance}},
        // Thresholds 0, no range: every bus with a positive load.
        {"group over all buses", "60000   40  100   1.5       2.0\n    0    0    0\nEDATA\n", 1,
         {kImpedance, m4010, {0.4, 0.6, 1.5, 0, 1, 0}, m4010}},
        // Without areas "50000" takes every bus like "60000".
        {"area group without areas", "50000   40  100   1.5       2.0\n    3    0    0\nEDATA\n", 1,
         {kImpedance, m4010, {0.4, 0.6, 1.5, 0, 1, 0}, m4010}},
        {"group without range line", "60000   40  100   1.5       2.0\nEDATA\n", 0,
         {kImpedance, kImpedance, kImpedance, kImpedance}},
        {"only header and end", "EDATA\n", 0, {kImpedance, kImpedance, kImpedance, kImpedance}},
    };
    for (const Case& c : cases) {
        // A new network for each case, because the coefficients stay on the buses.
        LoadBuses n;
        std::string path = writeTempFile("model.d", "ignored line\n NLBS\n" + c.body);
        EXPECT_EQ(n.solver.ReadLoadModelFile(path), c.result) << c.name;
        for (int k = 0; k < 4; ++k) {
            Model got = modelOf(n.at(k + 1));
            const Model& want = c.expected[k];
            EXPECT_DOUBLE_EQ(got.pp, want.pp) << c.name << " bus " << k + 1;
            EXPECT_DOUBLE_EQ(got.pz, want.pz) << c.name << " bus " << k + 1;
            EXPECT_DOUBLE_EQ(got.ap, want.ap) << c.name << " bus " << k + 1;
            EXPECT_DOUBLE_EQ(got.qp, want.qp) << c.name << " bus " << k + 1;
            EXPECT_DOUBLE_EQ(got.qz, want.qz) << c.name << " bus " << k + 1;
            EXPECT_DOUBLE_EQ(got.aq, want.aq) << c.name << " bus " << k + 1;
        }
    }
}

TEST(LoadModelFile, AreaGroupTakesOnlyItsArea) {
    LoadBuses n;
    Area* a1 = n.area(1, n.at(1));
    Area* a2 = n.area(2, n.at(4));
    n.at(1)->area = n.at(2)->area = a1;
    n.at(3)->area = n.at(4)->area = a2;
    // The 2 on the line after the record is the area number. Bus 2 has the largest load but lies
    // in area 1 and stays unchanged.
    EXPECT_EQ(n.solver.ReadLoadModelFile(
                  writeTempFile("area.d", " NLBS\n50000   40  100   1.5       2.0\n    2    0    0\nEDATA\n")),
              1);
    EXPECT_DOUBLE_EQ(n.at(2)->loadPowerP, 0.0);
    EXPECT_DOUBLE_EQ(n.at(3)->loadPowerP, 0.4);
    EXPECT_DOUBLE_EQ(n.at(4)->loadPowerP, 0.4);
}

TEST(LoadModelFile, EveryBusMatchingARecordTakesIt) {
    LoadBuses n;
    n.at(3)->number = 2;  // two buses numbered 2
    n.solver.ReadLoadModelFile(writeTempFile("dup.d", " NLBS\n    2   40  100   1.5       2.0\nEDATA\n"));
    EXPECT_DOUBLE_EQ(n.at(2)->loadPowerP, 0.4);
    EXPECT_DOUBLE_EQ(n.at(3)->loadPowerP, 0.4);
}

TEST(LoadModelFile, FileWithoutHeaderOrEndLineEndsTheRun) {
    // The first text lacks the NLBS header and the second the end line; the reason has to name the
    // file.
    for (const char* text : {"    2   40  100\n", " NLBS\n    2   40  100\n", ""}) {
        LoadBuses n;
        std::string path = writeTempFile("bad.d", text);
        std::string reason = exitReason([&] { n.solver.ReadLoadModelFile(path); });
        EXPECT_NE(reason.find(path), std::string::npos) << text;
    }
    LoadBuses n;
    EXPECT_EQ(n.solver.ReadLoadModelFile(""), 0);
}

}  // namespace
