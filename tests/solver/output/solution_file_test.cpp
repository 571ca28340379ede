// The solution file's records: the angle folding and reactive-limit letters
// of the bus records, the device records after them, the transformer entries
// and area exports, and the file written in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

using testing_support::InProcessRun;

// One-line bus records: the letter after the reactive generation and the angle
// folded into [-pi, pi] (written and stored back).
TEST(SolutionFile, BusRecordsFoldTheAngleAndMarkReactiveLimits) {
    struct Case {
        double angle, qg, qMax, qMin;
        const char* degrees;
        const char* radians;
        char letter;
        double storedAngle;
    };
    const double twoPi = 6.283185308;
    const Case cases[] = {
        {7.0, 0.2, 0.5, -0.5, " 41.07", " 0.7168", ' ', 7.0 - twoPi},
        {-7.0, 0.5, 0.5, -0.5, "-41.07", "-0.7168", 'H', -7.0 + twoPi},
        {4.0, -0.5, 0.5, -0.5, "-130.82", "-2.2832", 'L', 4.0 - twoPi},
        {0.1, 0.6, 0.5, -0.5, "  5.73", " 0.1000", 'O', 0.1},
        {0.1, -0.6, 0.5, -0.5, "  5.73", " 0.1000", 'U', 0.1},
        {0.1, 0.0, 0.0, 0.0, "  5.73", " 0.1000", ' ', 0.1},  // equal limits: never a letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        InProcessRun run(FIXTURE_DIR "/two_bus_editor.cdf", {"-I"});
        run.prepare();
        Bus* bus = run.bus(2);
        bus->branchList = nullptr;  // a bus without elements is written on one line
        bus->angle = c.angle;
        bus->reactiveGeneration = c.qg;
        bus->qMax = c.qMax;
        bus->qMin = c.qMin;
        std::string line;
        run.solver.AppendBusRecord(line, *bus);
        ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        EXPECT_EQ(line.substr(50, 8), "        ");
        const std::string second = line.substr(58);
        const size_t deg = second.find(' ', second.find_first_not_of(' '));
        EXPECT_EQ(second.substr(0, deg), c.degrees);
        EXPECT_EQ(line.substr(58 + deg + 1, 7), c.radians);
        const size_t letterAt = 58 + deg + 1 + 7 + 1 + 8;
        EXPECT_EQ(line[letterAt], c.letter) << line;
        EXPECT_NEAR(bus->angle, c.storedAngle, 1e-12);
    }
}

}  // namespace

namespace {

// Device records follow the bus records; here an SVC and a STATCOM made by hand
// at the solved load bus of the two-bus case (bus names keep their 12 card columns).
TEST(SolutionFile, DeviceRecordsFollowTheBusRecords) {
    InProcessRun run(FIXTURE_DIR "/two_bus_editor.cdf", {"-I"});
    ASSERT_GT(run.solve(), 0);
    Solver& s = run.solver;
    Bus* load = run.bus(2);
    Svc* svc = s.network->svcs.make();
    svc->name = "SVC1";
    svc->bus = svc->regulatedBus = load;
    svc->reactivePower = 0.25;
    svc->alpha = 2.0;
    svc->alphaMin = 1.6;
    svc->alphaMax = 2.0;
    svc->susceptance = 0.3;
    s.network->svcList = svc;
    Statcom* st = s.network->statcoms.make();
    st->name = "ST1";
    st->bus = st->regulatedBus = load;
    st->modulation = 0.9;
    st->dcVoltage = 1.1;
    st->alpha = -0.1;
    st->activePower = 0.001;
    st->reactivePower = -0.2;
    st->current = 0.5;
    st->currentLimitAbsorb = 0.5;
    st->baseMva = 50.0;
    st->phi = 7.0;
    s.network->statcomList = st;
    const std::string text = s.SolutionText();
    const std::string expected =
        "-99\n"
        "  1  0    2 Load         0.9412  -6.10    2         SVC1 0.9412  -6.10    25.00   114.59H  0.3000 \n\n"
        "\nSTAT DATA\n-99\n"
        "  1  0    2 Load         0.9412  -6.10    2          ST1 0.9900 0.900000 1.100000   -5.730   0.1000"
        "   -20.00    0.209          1.000L  41.070 \n\n";
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

}  // namespace

namespace {

// Transformer entries show the turns ratio seen from their own end and the same
// phase shift at both ends; the area section closes each area with its export.
TEST(SolutionFile, TransformerEntriesAndAreaExports) {
    InProcessRun run(FIXTURE_DIR "/two_area_controls.cdf", {"-I", "-n", "-T1e-10"});
    ASSERT_GT(run.solve(), 0);
    const std::string text = run.solver.SolutionText();
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
    }
    struct Case {
        int bus, far;
        const char* ratio;
        const char* phase;
    };
    const Case cases[] = {{1, 3, " 0.9700", "  3.000"}, {3, 1, " 1.0309", "  3.000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        int current = 0;
        bool found = false;
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::string& line = lines[i];
            // First lines of an element start with the bus's first part, or with 50
            // blanks and the far bus; second lines start with blanks and no far bus.
            if (line.size() < 60) continue;
            const bool continued = line.compare(0, 50, std::string(50, ' ')) == 0;
            if (continued && line.substr(50, 4).find_first_not_of(' ') == std::string::npos) continue;
            if (!continued && line.compare(0, 8, std::string(8, ' ')) == 0) continue;
            if (!continued) current = std::stoi(line.substr(3, 4));
            if (current != c.bus || std::stoi(line.substr(50, 4)) != c.far) continue;
            EXPECT_EQ(line.substr(84, 7), c.ratio) << line;
            EXPECT_EQ(lines[i + 1].substr(84, 7), c.phase) << lines[i + 1];
            found = true;
            break;
        }
        EXPECT_TRUE(found);
    }
    const size_t area = text.find("\n\nAREA DATA\n-99\n 1 ");
    ASSERT_NE(area, std::string::npos);
    EXPECT_NE(text.find("| MW EXPORT : -10.00      MW SCHED  : -10.00    \n-99\n 2 ", area), std::string::npos);
    EXPECT_NE(text.find("| MW EXPORT : 10.00       MW SCHED  : 10.00     \n", area), std::string::npos);
}

// The file goes out in pieces as the text is made: what lands in the file, and
// on standard output, is the text whole, also for a case whose text spans
// several pieces.
TEST(SolutionFile, FileWrittenInPiecesHoldsTheWholeText) {
    InProcessRun run(TESTDATA_DIR "/ieee300.cdf", {"-I", "-n"});
    ASSERT_GT(run.solve(), 0);
    const std::string text = run.solver.SolutionText();
    ASSERT_GT(text.size(), 2u * 65536u);
    const std::string path = testing_support::tempPath("pieces.sol");
    run.solver.WriteSolutionFile(path);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    EXPECT_EQ(written.size(), text.size());
    EXPECT_TRUE(written == text);
    testing::internal::CaptureStdout();
    run.solver.WriteSolutionFile("");
    EXPECT_TRUE(testing::internal::GetCapturedStdout() == text);
}

}  // namespace
