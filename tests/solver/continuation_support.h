// Continuation runs for tests: the whole command with its table read back, and
// an in-process run prepared in continuation mode with its base case solved.
#ifndef CONTINUATION_SUPPORT_H
#define CONTINUATION_SUPPORT_H

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "case_run.h"
#include "solver.h"

namespace continuation_test {

// The table of one continuation run, split into lines and tab-separated fields.
struct Table {
    int result = 0;
    std::string text;
    std::vector<std::string> lines;
    // Lines after the heading that hold a row (parameter switches add empty lines).
    std::vector<std::vector<std::string>> rows;
    std::vector<double> lambdas;
    double maxLambda() const {
        double m = -1e9;
        for (double l : lambdas) m = l > m ? l : m;
        return m;
    }
};

inline std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

// Rows that repeat a row written earlier, other than the rows repeated right
// after it (a point written again at a switch or at a limit landing).
inline int rowsWrittenAgain(const Table& table) {
    std::set<std::vector<std::string>> earlier;
    int again = 0;
    std::size_t blockStart = 0;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        if (i > 0 && table.rows[i] != table.rows[i - 1]) {
            for (std::size_t k = blockStart; k < i; ++k) earlier.insert(table.rows[k]);
            blockStart = i;
        }
        if (earlier.count(table.rows[i])) ++again;
    }
    return again;
}

// Runs "solvra -I -K<increase> <options> -H<table> case" (or -c when asked)
// and reads the table back.
inline Table runTable(const std::string& casePath, const std::string& increasePath, std::vector<std::string> options,
                      const char* tableOption = "-H") {
    static int serial = 0;
    const std::string tablePath = tempPath("table" + std::to_string(++serial) + ".txt");
    std::vector<std::string> words{"-I", "-K" + increasePath, std::string(tableOption) + tablePath};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(casePath);
    Table table;
    table.result = runSolvra(words);
    std::ifstream in(tablePath, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    table.text = all.str();
    std::istringstream lines(table.text);
    std::string line;
    while (std::getline(lines, line)) table.lines.push_back(line);
    for (std::size_t i = 1; i < table.lines.size(); ++i) {
        if (table.lines[i].empty() || table.lines[i] == "x=[") continue;
        table.rows.push_back(splitTabs(table.lines[i]));
        table.lambdas.push_back(std::stod(table.rows.back()[0]));
    }
    return table;
}

// A solver prepared as the driver prepares a continuation run (options, case,
// auxiliary files, layout with the continuation row), or with `collapse` a
// point-of-collapse run (layout of order N), base case solved.
struct PreparedRun {
    std::vector<std::string> words;
    std::vector<char*> argv;
    Solver s;
    int base = 0;
    bool collapse = false;
    PreparedRun(const std::string& casePath, const std::string& increasePath, std::vector<std::string> options = {}) {
        words = {"solvra", "-I", "-s", "-K" + increasePath, "-H"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(casePath);
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
    }
    // "" when prepared and solved, else the reason of the error exit.
    std::string prepare() {
        return exitReason([&] {
            s.SetArguments(static_cast<int>(words.size()), argv.data());
            s.ReadModelSwitches();
            s.ReadNetwork(s.PositionalArgument(1).value_or(""));
            s.ReadNumericSettings();
            (collapse ? s.collapseRun : s.continuationRun) = 1;
            s.ReadAuxFiles();
            s.generationFollowsLambda = s.HasOption('x');
            s.dcReactanceFactor = 3.0 / Solver::kPi;
            s.dcVoltageFactor = 3.0 * std::sqrt(2.0) / Solver::kPi;
            s.lambda = 0.0;
            s.SetUpDevicesAndLayout();
            base = s.SolveNewton(1, 0, 1, 1);
        });
    }
    int order() const { return s.PowerFlowOrder(); }
    // The present value of every variable in layout order (the predictor's save).
    std::vector<double> state() {
        s.ApplyPredictorStep(1, 0, 0);
        return s.savedState;
    }
};

}  // namespace continuation_test

#endif
