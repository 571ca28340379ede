// The voltage-lambda run (-v, -B) against the curve of the network that the
// continuation traces: a held voltage the loading passes through is found at
// that point, also for a bus tied to its neighbour by a stiff tie; one that the
// curve never reaches ends the run naming the voltage where the curve turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "case_run.h"
#include "cerr_capture.h"
#include "load_growth.h"
#include "realistic_grids.h"
#include "solver_test_support.h"

namespace {

// Columns [first, first + width - 1] of `line` replaced by `text`, right-aligned.
void setField(std::string& line, int first, int width, const std::string& text) {
    if (line.size() < static_cast<std::size_t>(first + width)) line.resize(first + width, ' ');
    line.replace(first - 1, width, std::string(width, ' '));
    putField(line, first, width, text);
}

// The case at `path` with the load of load bus `bus` moved onto a new load bus
// `tied`, joined to `bus` by a line of reactance 6e-5 pu and no resistance: the
// new bus can move its voltage only together with its neighbour.
std::string withStiffTie(const std::string& path, int bus, int tied, const std::string& name) {
    std::istringstream in(testing_support::readFile(path));
    std::string text, line, busLine;
    int section = 0;  // 1 bus data, 2 branch data
    while (std::getline(in, line)) {
        const std::string ending = !line.empty() && line.back() == '\r' ? "\r" : "";
        if (!ending.empty()) line.pop_back();
        if (line.rfind("BUS DATA", 0) == 0) section = 1;
        else if (line.rfind("BRANCH DATA", 0) == 0) section = 2;
        else if (line.rfind("-999", 0) == 0 && section == 1) {
            std::string added = busLine;
            putField(added, 1, 4, std::to_string(tied));
            added.replace(5, 12, "TIED        ");
            setField(added, 107, 8, fixed(0.0, 4));
            setField(added, 115, 8, fixed(0.0, 4));
            text += added + ending + "\n";
            section = 0;
        } else if (line.rfind("-999", 0) == 0 && section == 2) {
            std::string added;
            putField(added, 1, 4, std::to_string(bus));
            putField(added, 6, 4, std::to_string(tied));
            putField(added, 11, 2, "1");
            putField(added, 13, 3, "1");
            putField(added, 17, 1, "1");
            putField(added, 19, 1, "0");
            putField(added, 20, 10, fixed(0.0, 6));
            putField(added, 30, 10, fixed(6e-5, 6));
            putField(added, 41, 9, fixed(0.0, 5));
            text += added + ending + "\n";
            section = 0;
        } else if (section == 1 && std::stoi(line.substr(0, 4)) == bus) {
            busLine = line;
            setField(line, 41, 9, fixed(0.0, 2));
            setField(line, 50, 9, fixed(0.0, 2));
        }
        text += line + ending + "\n";
    }
    return writeTempFile(name, text);
}

// (lambda, voltage) rows of a continuation table with one monitored voltage.
std::vector<std::pair<double, double>> traceRows(const std::string& table) {
    std::vector<std::pair<double, double>> rows;
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        if (!(words >> first >> second) || first == "L.F.") continue;
        rows.emplace_back(std::stod(first), std::stod(second));
    }
    return rows;
}

enum class Branch { Upper, Lower, OutOfReach };

// The lambda range of the rows between which the trace passes `voltage` on
// `branch` (before or after the row of the largest lambda); empty when none.
std::vector<std::pair<double, double>> crossings(const std::vector<std::pair<double, double>>& rows, double voltage,
                                                 Branch branch) {
    std::size_t nose = 0;
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (rows[k].first > rows[nose].first) nose = k;
    std::vector<std::pair<double, double>> found;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        const auto [l0, v0] = rows[k - 1];
        const auto [l1, v1] = rows[k];
        const bool upper = k <= nose;
        if (branch != Branch::OutOfReach && upper != (branch == Branch::Upper)) continue;
        if (v0 != v1 && (v0 - voltage) * (v1 - voltage) <= 0.0) found.emplace_back(std::min(l0, l1), std::max(l0, l1));
    }
    return found;
}

struct HeldVoltage {
    double voltage;
    Branch branch;  // where the trace passes it
};

struct Network {
    const char* what;
    std::string (*casePath)();
    std::vector<std::string> options;
    int bus;
    std::vector<HeldVoltage> held;
};

std::string ieee(const char* name) { return std::string(TESTDATA_DIR) + "/" + name; }
std::string stiff14() { return withStiffTie(ieee("ieee14.cdf"), 14, 15, "vl_stiff14.cdf"); }
std::string stiff118() { return withStiffTie(ieee("ieee118.cdf"), 118, 119, "vl_stiff118.cdf"); }
std::string plain118() { return ieee("ieee118.cdf"); }
// Bus 1878 rises with the loading before it falls; bus 984 lies where the
// network collapses with its limits.
std::string grid1878() {
    const std::string grid = testing_support::realisticGrid(2000);
    return grid.empty() ? grid : withStiffTie(grid, 1878, 2001, "vl_grid1878.cdf");
}
std::string grid984() {
    const std::string grid = testing_support::realisticGrid(2000);
    return grid.empty() ? grid : withStiffTie(grid, 984, 2001, "vl_grid984.cdf");
}

// Every held voltage of the table is found where the continuation passes it (its
// lambda within the rows around the crossing, 5 digits), or, out of reach, ends
// the run naming the held voltage and the farthest voltage of the trace.
TEST(VoltageLambda, HeldVoltageLiesOnTheTracedCurve) {
    const Network networks[] = {
        {"ieee14, bus 14's load on a stiff tie", stiff14, {"-n", "-N"}, 15, {{1.0, Branch::Upper}, {0.75, Branch::Upper}, {0.65, Branch::Lower}}},
        {"the same with its limits", stiff14, {}, 15, {{0.95, Branch::Upper}}},
        {"ieee118, bus 118's load on a stiff tie", stiff118, {"-n", "-N"}, 119, {{0.91, Branch::Upper}, {0.85, Branch::Lower}}},
        {"ieee118, beyond the lowest voltage of bus 38", plain118, {"-n", "-N"}, 38, {{0.80, Branch::OutOfReach}}},
        {"ieee118 with its limits, beyond bus 21's", plain118, {}, 21, {{0.91, Branch::OutOfReach}}},
        {"2,000-bus grid, bus 1878's load on a stiff tie", grid1878, {"-n", "-N"}, 2001, {{0.97, Branch::Upper}, {0.95, Branch::Upper}}},
        {"the grid with its limits, bus 984 on a stiff tie", grid984, {}, 2001, {{0.95, Branch::Upper}, {0.91, Branch::Lower}}},
    };
    for (const Network& n : networks) {
        SCOPED_TRACE(n.what);
        const std::string casePath = n.casePath();
        if (casePath.empty()) GTEST_SKIP() << "no python3 to make the realistic grid";
        const std::string increase = baseLoadIncrease(casePath, "vl.k");
        const std::string monitored = writeTempFile("vl.i", std::to_string(n.bus) + " 0 V\n");
        const std::string table = tempPath("vl.cpf");
        std::vector<std::string> trace = {"-I", "-K" + increase, "-i" + monitored, "-c" + table, casePath};
        trace.insert(trace.begin() + 1, n.options.begin(), n.options.end());
        ASSERT_EQ(runSolvra(trace), 1);
        const auto rows = traceRows(table);
        ASSERT_GT(rows.size(), 10u);

        for (const HeldVoltage& h : n.held) {
            SCOPED_TRACE("held at " + fixed(h.voltage, 4));
            const std::string solution = tempPath("vl.sol");
            std::vector<std::string> words = {"solvra", "-I", "-K" + increase, "-v" + fixed(h.voltage, 4),
                                              "-B" + std::to_string(n.bus), casePath, solution};
            words.insert(words.begin() + 2, n.options.begin(), n.options.end());
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            Solver s;
            CerrCapture log;
            const int result = s.RunFromArguments(static_cast<int>(words.size()), argv.data());
            const auto passes = crossings(rows, h.voltage, h.branch);
            if (h.branch == Branch::OutOfReach) {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(passes.empty());
                double farthest = rows[0].second;
                for (const auto& row : rows) farthest = std::min(farthest, row.second);
                EXPECT_NE(log.text().find("the held voltage " + fixed(h.voltage, 4) + " of bus " +
                                          std::to_string(n.bus) + " could not be reached"),
                          std::string::npos)
                    << log.text();
                EXPECT_NE(log.text().find("goes no further than " + fixed(farthest, 4)), std::string::npos)
                    << log.text();
                continue;
            }
            if (result != 1 || passes.size() != 1) {
                ADD_FAILURE() << "not found, or not passed once on its branch by the trace: " << log.text();
                continue;
            }
            const auto [low, high] = passes[0];
            EXPECT_GE(s.lambda, low - 1e-5);
            EXPECT_LE(s.lambda, high + 1e-5);
            const std::vector<std::string> held = solutionBusLine(solution, n.bus);
            EXPECT_EQ(held.size() > 2 ? held[2] : "", fixed(h.voltage, 4));
        }
    }
}

}  // namespace
