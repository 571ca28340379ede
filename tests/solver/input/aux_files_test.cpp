#include <gtest/gtest.h>

#include <cmath>

#include "hand_network.h"
#include "solver_test_support.h"

namespace {

// Three buses: a slack generator, a generator with PG0 = 6 and a load bus.
struct ThreeBuses : HandNetwork {
    explicit ThreeBuses(std::vector<std::string> words = {}) : HandNetwork(std::move(words)) {
        north = bus(1, "NORTH 1", "BQS", "V");
        south = bus(2, "SOUTH BAY", "BQ", "V");
        east = bus(3, "EAST", "B");
        north->participation = north->participationEffective = 1.0;
        south->scheduledGeneration = 6.0;
        north->voltageBus = south->voltageBus = nullptr;
        north->voltage = 1.04;
        south->voltage = 1.02;
    }
    Bus* north;
    Bus* south;
    Bus* east;
};

TEST(IncreaseFile, RecordsReachTheirBusAndField) {
    struct Case {
        const char* record;
        int bus;  // 1, 2, 3
        double Bus::*field;
        double expected;
    };
    double Bus::*const pe = &Bus::participationEffective;
    const Case cases[] = {
        {"2 x 0.7 0 0 0", 2, pe, 0.7},                           // by number
        {"9 'SOUTH B' 0.3 0 0 0", 2, pe, 0.3},                   // quoted name with a blank, prefix
        {"9 \"SOUTH B\" 0.3 0 0 0", 2, pe, 0.3},                 // double quotes
        {"9 'SOUTH B 0.3 0 0 0", 2, pe, 0.0},                    // unclosed quote swallows the values
        {"3 SOUTH 0.6 0 0 0", 2, pe, 0.6},                       // first bus in list order wins
        {"9 EAST 0.4 0.1 0.2 0", 3, &Bus::increasePowerP, 0.1},  // load directions
        {"9 EAST 0.4 0.1 0.2 0", 3, &Bus::increasePowerQ, 0.2},
        {"2 x 1 2 0 5", 2, &Bus::pMax, kNoLimit},  // 5 is not above PG0 = 6
        {"2 x 1 2 0 8", 2, &Bus::pMax, 8.0},
        {"2 x 1 0 0 8 7", 2, &Bus::sMax, kNoLimit},  // rating below the new pMax
        {"2 x 1 0 0 8 9", 2, &Bus::sMax, 9.0},
        {"3 x 1 0 0 0 0 1.1 0.9", 3, &Bus::stopVMax, 1.1},
        {"3 x 1 0 0 0 0 1.1 0.9", 3, &Bus::stopVMin, 0.9},
        {"3 x 1 0 0 0 0 0.9 1.1", 3, &Bus::stopVMax, 0.0},  // not an open band
        {"3 x 1 0 0 0 0 1.1 0", 3, &Bus::stopVMin, 0.0},
        {"3 x 1 0 0 0 0 0 0 0.25 0.5", 3, &Bus::increaseImpedanceP, 0.25},
        {"3 x 1 0 0 0 0 0 0 0.25 0.5", 3, &Bus::increaseImpedanceQ, 0.5},
        {"3 x 1 0 0 0", 3, &Bus::increaseImpedanceQ, 0.0},  // missing trailing values are 0
        {"3 x 1 0 0", 3, pe, 0.0},                          // fewer than four values: skipped
        {"C 3 x 1 0 0 0", 3, pe, 0.0},                      // comment
        {"7 \"\" 0.5 0 0 0", 1, pe, 1.0},                   // empty name: by number only
        {"7 0 0.5 0 0 0", 1, pe, 1.0},                      // name "0" matches no bus
        {"2 0 0.7 0 0 0", 2, pe, 0.7},                      // name "0": by number only
        {"3 \"\" 0.4 0 0 0", 3, pe, 0.4},                   // empty name: the numbered bus
        {"7 nobody 0.5 0 0 0", 1, pe, 1.0},                 // no bus at all
        {"1 x 2.5e-1 0 0 0\r", 1, pe, 0.25},                // exponent notation, CRLF
    };
    for (const Case& c : cases) {
        ThreeBuses n;
        n.solver.ReadIncreaseFile(writeTempFile("record.k", std::string(c.record) + "\n"));
        Bus* target = c.bus == 1 ? n.north : c.bus == 2 ? n.south : n.east;
        EXPECT_DOUBLE_EQ(target->*c.field, c.expected) << c.record;
    }
}

TEST(IncreaseFile, ParticipationsAreNormalisedPerSum) {
    // Without area control: one sum over the directions read; the values read stay
    // in participationEffective.
    {
        ThreeBuses n;
        double total = n.solver.ReadIncreaseFile(writeTempFile("norm.k", "2 x 3 0.5 0 0\n3 x 4 -0.2 0 0\n"));
        EXPECT_DOUBLE_EQ(n.south->participation, 0.6);
        EXPECT_DOUBLE_EQ(n.east->participation, 0.8);
        EXPECT_DOUBLE_EQ(n.north->participation, 0.2);  // the slack's default 1.0 divided too
        EXPECT_DOUBLE_EQ(n.east->participationEffective, 4.0);
        EXPECT_DOUBLE_EQ(total, 0.3);
    }
    // No direction read: the first slack bus takes the whole increase, also
    // where its own record gives it 0, and that is the participation in use.
    for (const char* file : {"3 x 0 1 0 0\n", "1 x 0 0 0 0\n3 x 0 1 0 0\n"}) {
        ThreeBuses n;
        n.solver.ReadIncreaseFile(writeTempFile("zero.k", file));
        EXPECT_DOUBLE_EQ(n.north->participation, 1.0) << file;
        EXPECT_DOUBLE_EQ(n.north->participationEffective, 1.0) << file;
        EXPECT_DOUBLE_EQ(n.east->participation, 0.0) << file;
    }
    // Two areas with interchange control: each area has its own sum, and an area
    // without directions gives its slack bus the whole of it.
    {
        HandNetwork n;
        Bus* a1 = n.bus(1, "A1", "BQS", "V");
        Bus* a2 = n.bus(2, "A2", "BQ", "V");
        Bus* b1 = n.bus(3, "B1", "BQA", "V");
        Area* first = n.area(1, a1);
        Area* second = n.area(2, b1);
        a1->area = a2->area = first;
        b1->area = second;
        n.solver.ReadIncreaseFile(writeTempFile("areas.k", "1 x 3 0 0 0\n2 x 4 0 0 0\n3 x 0 0 0 0\n"));
        EXPECT_DOUBLE_EQ(a1->participation, 0.6);
        EXPECT_DOUBLE_EQ(a2->participation, 0.8);
        EXPECT_DOUBLE_EQ(a1->participationEffective, 3.0);
        EXPECT_DOUBLE_EQ(b1->participation, 1.0);
        EXPECT_DOUBLE_EQ(b1->participationEffective, 1.0);
    }
}

// On ieee57, a -K file whose only record at the slack bus gives it participation
// 0 (the loads alone grow) leaves the slack to take up the increase: the loading
// point and the point of collapse solve, with and without limits, as they do
// when the slack has no record at all.
TEST(IncreaseFile, TheSlackTakesUpTheIncreaseWhenNobodyElseDoes) {
    using testing_support::TempFile;
    const TempFile slackZero("slack_zero.k", "1 0 0 0 0 0\n8 0 0 1.5 0.2 0\n");
    const TempFile slackLeftOut("slack_left_out.k", "8 0 0 1.5 0.2 0\n");
    const std::string ieee57 = TESTDATA_DIR "/ieee57.cdf";
    const std::vector<std::vector<std::string>> analyses = {
        {"-L0.5"}, {"-C"}, {"-n", "-N", "-L0.5"}, {"-n", "-N", "-C"}};
    for (const auto& analysis : analyses) {
        std::string logs[2];
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> words = {"solvra", "-I", "-K" + (k == 0 ? slackZero : slackLeftOut).path()};
            words.insert(words.end(), analysis.begin(), analysis.end());
            words.insert(words.end(), {ieee57, "-s"});
            const auto run = testing_support::runSolver(words);
            EXPECT_EQ(run.result, 1) << analysis.back() << " " << words[2] << "\n" << run.log;
            logs[k] = run.log;
        }
        EXPECT_EQ(logs[0], logs[1]) << analysis.back();
    }
}

TEST(AuxFiles, MissingLoadDirectionEndsTheAnalysesThatNeedIt) {
    const std::string noLoadIncrease = writeTempFile("noload.k", "2 x 1 0 0 0\n");
    const std::string withLoadIncrease = writeTempFile("load.k", "3 x 0 0.1 0 0\n");
    struct Case {
        std::vector<std::string> words;
        bool ends;
    };
    const Case cases[] = {
        {{"-K" + noLoadIncrease}, false},
        {{"-K" + noLoadIncrease, "-v1.0"}, true},
        {{"-K" + noLoadIncrease, "-H"}, true},
        {{"-K" + noLoadIncrease, "-c"}, true},
        {{"-K" + noLoadIncrease, "-C"}, true},
        {{"-K" + noLoadIncrease, "-H", "-L0.5"}, false},  // -L: no test
        {{"-H"}, true},                                   // no -K file at all
        {{"-K" + withLoadIncrease, "-H"}, false},
        {{"-K" + withLoadIncrease, "-v1.0"}, false},
    };
    for (const Case& c : cases) {
        ThreeBuses n(c.words);
        std::string reason = exitReason([&] { n.solver.ReadAuxFiles(); });
        EXPECT_EQ(!reason.empty(), c.ends) << c.words.back() << ": " << reason;
        if (c.ends) {
            EXPECT_NE(reason.find("load increase direction"), std::string::npos) << reason;
        }
    }
}

TEST(AuxFiles, NamedFileThatCannotBeOpenedEndsTheRunNamingIt) {
    for (const char* option : {"-K", "-V", "-3", "-D"}) {
        const std::string missing = "/nonexistent/solvra_aux_missing";
        ThreeBuses n({option + missing, "-L1"});
        std::string reason = exitReason([&] { n.solver.ReadAuxFiles(); });
        EXPECT_NE(reason.find(missing), std::string::npos) << option << ": " << reason;
    }
}

TEST(StartingValues, FlatStartAndRecords) {
    // "-V" alone: free voltages to 1.0, held ones kept, every angle 0.
    {
        ThreeBuses n({"-V"});
        n.east->voltage = 0.93;
        n.east->angle = -0.2;
        n.south->angle = 0.1;
        n.solver.ReadAuxFiles();
        EXPECT_DOUBLE_EQ(n.east->voltage, 1.0);
        EXPECT_DOUBLE_EQ(n.south->voltage, 1.02);
        EXPECT_DOUBLE_EQ(n.south->angle, 0.0);
        EXPECT_DOUBLE_EQ(n.east->angle, 0.0);
    }
    // Records: a free voltage and an angle; a held voltage keeps its value but takes
    // the angle; a non-positive voltage is ignored; "0" is an ordinary name here.
    {
        ThreeBuses n;
        n.east->name = "0 EAST";
        n.solver.ReadStartingValuesFile(writeTempFile("start.v",
                                                      "C comment\n"
                                                      "9 '0 EA' 0.97 -10\n"
                                                      "2 x 1.10 5\n"
                                                      "1 x -1 0\n"
                                                      "4 nobody 1.2 3\n"));
        EXPECT_DOUBLE_EQ(n.east->voltage, 0.97);
        EXPECT_NEAR(n.east->angle, -10 * 3.141592654 / 180, 1e-15);
        EXPECT_DOUBLE_EQ(n.south->voltage, 1.02);
        EXPECT_NEAR(n.south->angle, 5 * 3.141592654 / 180, 1e-15);
        EXPECT_DOUBLE_EQ(n.north->voltage, 1.04);
    }
}

TEST(StartingValues, ConverterCodesSkipControlledQuantities) {
    struct Case {
        const char* record;
        double alpha, activePower, dcCurrent, tap;
    };
    const Case cases[] = {
        {"0 CONV PAAL 100 15", 15, 50, 2, 1},        // PA is the converter's mode: kept
        {"0 CO IDAT 3 1.05", 0, 50, 3, 1.05},        // name prefix, two codes
        {"0 CONV XXAL 5 7", 7, 50, 2, 1},            // unknown code passes over its value
        {"0 CONV ALID 9", 9, 50, 2, 1},              // a code without a value ends the list
        {"0 OTHER AL 9", 0, 50, 2, 1},               // no converter of that name
        {"0 '' AL 9", 0, 50, 2, 1},                  // an empty name names no converter
    };
    for (const Case& c : cases) {
        ThreeBuses n;
        DcConverter* converter = n.solver.network->dcConverters.make();
        n.solver.network->dcConverterList = converter;
        converter->name = "CONV1";
        converter->mode1 = "PA";
        converter->mode2 = "GA";
        converter->activePower = 50;
        converter->dcCurrent = 2;
        converter->tap = 1;
        n.solver.ReadStartingValuesFile(writeTempFile("conv.v", std::string(c.record) + "\n"));
        EXPECT_DOUBLE_EQ(converter->alpha, c.alpha) << c.record;
        EXPECT_DOUBLE_EQ(converter->activePower, c.activePower) << c.record;
        EXPECT_DOUBLE_EQ(converter->dcCurrent, c.dcCurrent) << c.record;
        EXPECT_DOUBLE_EQ(converter->tap, c.tap) << c.record;
    }
}

TEST(GeneratorFile, ConstantsAndLimits) {
    struct Case {
        const char* record;
        bool model;
        double xq, iaMax, eqMax, eqMin;
    };
    const double none = 9999999999.0;
    const Case cases[] = {
        {"2 x 0.01 1.2 0.8 1.5 2.0 0.5", true, 0.8, 1.5, 2.0, 0.5},
        {"2 x 0.01 1.2 0 1.5 2.0 0.5", true, 1.2, 1.5, 2.0, 0.5},     // xq 0: xd
        {"2 x 0.01 1.2 1.4 1.5 2.0 0.5", true, 1.2, 1.5, 2.0, 0.5},   // xq above xd: xd
        {"2 x 0.01 1.2 -0.8 1.5 2.0 0.5", true, 0.8, 1.5, 2.0, 0.5},  // magnitude
        {"2 x 0.01 1.2 0.8 0 0 3.0", true, 0.8, none, none, 3.0},    // no limits given
        {"2 x 0.01 1.2 0.8 1.5 2.0 2.5", true, 0.8, 1.5, 2.0, 0.0},  // lower above upper
        {"2 x 0.01 1.2 0.8 1.5 2.0 -1", true, 0.8, 1.5, 2.0, 0.0},
        {"1 x 0.01 1.2 0.8 1.5 2.0 0.5", true, 0.8, none, 2.0, 0.5},  // slack: no current limit
        {"2 x 0.01 0 0.8 1.5 2.0 0.5", false, 0, 0, 0, 0},            // xd not above 0
        {"2 x 0.01 1.2 0.8 1.5 2.0", false, 0, 0, 0, 0},              // five values
        {"2 x 0.01 1.2 0.8 1.5 2.0 0.5 7", false, 0, 0, 0, 0},        // seven values
        {"3 x 0.01 1.2 0.8 1.5 2.0 0.5", false, 0, 0, 0, 0},          // a load bus
        {"9 0 0.01 1.2 0.8 1.5 2.0 0.5", false, 0, 0, 0, 0},          // "0" names no bus
    };
    for (const Case& c : cases) {
        ThreeBuses n;
        n.solver.ReadGeneratorDataFile(writeTempFile("gen.3", std::string(c.record) + "\n"));
        Bus* target = c.record[0] == '1' ? n.north : c.record[0] == '2' ? n.south : n.east;
        ASSERT_EQ(target->generator != nullptr, c.model) << c.record;
        if (!c.model) continue;
        EXPECT_DOUBLE_EQ(target->generator->xq, c.xq) << c.record;
        EXPECT_DOUBLE_EQ(target->generator->iaMax, c.iaMax) << c.record;
        EXPECT_DOUBLE_EQ(target->generator->eqMax, c.eqMax) << c.record;
        EXPECT_DOUBLE_EQ(target->generator->eqMin, c.eqMin) << c.record;
    }
}

// The initial state satisfies the machine's own equations (stator without
// resistance): the powers, the q-axis alignment, the frame rotations and the
// current magnitude, at a few operating points.
TEST(GeneratorFile, InitialStateSolvesTheMachineEquations) {
    struct Case {
        double v, theta, p, q, xd, xq;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.8, 0.6, 1.2, 0.8}, {1.05, 0.3, 1.5, -0.4, 1.8, 1.7}, {0.95, -0.6, 0.2, 0.9, 1.0, 1.0}};
    for (const Case& c : cases) {
        Bus bus;
        bus.voltage = c.v;
        bus.angle = c.theta;
        bus.scheduledGeneration = c.p;
        bus.reactiveGeneration = c.q;
        GeneratorData m;
        m.xd = c.xd;
        m.xq = c.xq;
        m.iaMax = m.eqMax = 1e10;
        Solver::InitGeneratorState(bus, m);
        const double cs = std::cos(m.delta), sn = std::sin(m.delta);
        const double residuals[] = {
            c.p - m.vr * m.ir - m.vi * m.ii,  c.q - m.vi * m.ir + m.vr * m.ii, m.eq - m.vq + m.xd * m.id,
            m.vd + m.xq * m.iq,               m.vr - cs * m.vq + sn * m.vd,    m.vi - sn * m.vq - cs * m.vd,
            m.ir - cs * m.iq + sn * m.id,     m.ii - sn * m.iq - cs * m.id,    m.vr - c.v * std::cos(c.theta),
            m.vi - c.v * std::sin(c.theta),   m.ia * m.ia - m.ir * m.ir - m.ii * m.ii};
        for (double r : residuals) EXPECT_NEAR(r, 0.0, 1e-12) << c.p << " " << c.q;
    }
}

TEST(VoltageLambdaTarget, ChoosesTheNumberedPlainBus) {
    struct Case {
        std::vector<std::string> words;
        int expectedNumber;  // 0: no run
    };
    const Case cases[] = {
        {{"-v1.0", "-B5"}, 5},  {{"-v1.0"}, 3},          {{"-v1.0", "-B2"}, 3},  // bus 2 is no "B" bus
        {{"-v1.0", "-B77"}, 3}, {{"-v0.0005"}, 0},       {{"-vx"}, 0},
        {{"-v20", "-B6"}, 6},   {{"-B5"}, 0},
    };
    for (const Case& c : cases) {
        ThreeBuses n(c.words);
        n.bus(5, "FIVE", "B");
        n.bus(6, "SIX", "BA");
        int result = n.solver.SelectVoltageLambdaTarget();
        EXPECT_EQ(result, c.expectedNumber != 0 ? 1 : 0) << c.words[0];
        if (c.expectedNumber == 0) {
            EXPECT_EQ(n.solver.targetBus, nullptr);
            continue;
        }
        ASSERT_NE(n.solver.targetBus, nullptr);
        EXPECT_EQ(n.solver.targetBus->number, c.expectedNumber);
        double expectedVoltage = c.words[0] == "-v20" ? 10.0 : 1.0;
        EXPECT_DOUBLE_EQ(n.solver.targetBus->voltage, expectedVoltage);
    }
}

}  // namespace
