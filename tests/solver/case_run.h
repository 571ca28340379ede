// Small IEEE Common Data Format cases written by tests, and an in-process run
// that goes through the driver's steps up to the base-case solve and keeps the
// solved records for inspection.
#ifndef CASE_RUN_H
#define CASE_RUN_H

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hand_network.h"

// The tokens of the first line of bus `number`'s record in a solution file.
inline std::vector<std::string> solutionBusLine(const std::string& path, int number) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;) tokens.push_back(w);
        if (line.size() > 8 && line[2] == ' ' && line[7] == ' ' && tokens.size() > 5 && tokens[1] == std::to_string(number) &&
            tokens[2].find('.') != std::string::npos)
            return tokens;
    }
    return {};
}

struct CdfBus {
    int number;
    const char* name;
    int type;  // 0 load, 1 voltage-limited, 2 generator, 3 swing
    double v = 1.0, angle = 0.0, loadMw = 0.0, loadMvar = 0.0, genMw = 0.0, genMvar = 0.0;
    double desiredV = 0.0, qMaxMvar = 0.0, qMinMvar = 0.0, shuntB = 0.0;
    int remoteBus = 0;
};

struct CdfBranch {
    int from, to;
    double r, x, charging = 0.0;
    int type = 0;  // 0 line, 1 fixed tap, 2 tap changer
    int controlledBus = 0;
    double ratio = 0.0, tapMin = 0.0, tapMax = 0.0, vMin = 0.0, vMax = 0.0;
};

// Puts `text` right-aligned into columns [first, first + width - 1] of `line`.
inline void putField(std::string& line, int first, int width, const std::string& text) {
    if (line.size() < static_cast<std::size_t>(first + width)) line.resize(first + width, ' ');
    line.replace(first - 1 + width - text.size(), text.size(), text);
}

inline std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

inline std::string cdfText(const std::vector<CdfBus>& buses, const std::vector<CdfBranch>& branches) {
    std::string title = " 01/01/26 TEST CASE";
    putField(title, 32, 6, "100.0");
    std::string text = title + "\r\n";
    text += "BUS DATA FOLLOWS\r\n";
    for (const CdfBus& b : buses) {
        std::string line;
        putField(line, 1, 4, std::to_string(b.number));
        line.replace(5, 12, (std::string(b.name) + "            ").substr(0, 12));
        putField(line, 19, 2, "1");
        putField(line, 21, 3, "1");
        putField(line, 25, 2, std::to_string(b.type));
        putField(line, 28, 6, fixed(b.v, 4));
        putField(line, 34, 7, fixed(b.angle, 2));
        putField(line, 41, 9, fixed(b.loadMw, 2));
        putField(line, 50, 9, fixed(b.loadMvar, 2));
        putField(line, 59, 9, fixed(b.genMw, 2));
        putField(line, 68, 8, fixed(b.genMvar, 2));
        putField(line, 77, 7, fixed(138.0, 2));
        putField(line, 85, 6, fixed(b.desiredV, 4));
        putField(line, 91, 8, fixed(b.qMaxMvar, 2));
        putField(line, 99, 8, fixed(b.qMinMvar, 2));
        putField(line, 107, 8, fixed(0.0, 4));
        putField(line, 115, 8, fixed(b.shuntB, 4));
        putField(line, 124, 4, std::to_string(b.remoteBus));
        text += line + "\r\n";
    }
    text += "-999\r\nBRANCH DATA FOLLOWS\r\n";
    for (const CdfBranch& br : branches) {
        std::string line;
        putField(line, 1, 4, std::to_string(br.from));
        putField(line, 6, 4, std::to_string(br.to));
        putField(line, 11, 2, "1");
        putField(line, 13, 3, "1");
        putField(line, 17, 1, "1");
        putField(line, 19, 1, std::to_string(br.type));
        putField(line, 20, 10, fixed(br.r, 6));
        putField(line, 30, 10, fixed(br.x, 6));
        putField(line, 41, 9, fixed(br.charging, 5));
        putField(line, 51, 5, "0");
        putField(line, 69, 4, std::to_string(br.controlledBus));
        putField(line, 77, 6, fixed(br.ratio, 4));
        putField(line, 84, 7, fixed(0.0, 2));
        putField(line, 91, 7, fixed(br.tapMin, 4));
        putField(line, 98, 7, fixed(br.tapMax, 4));
        putField(line, 113, 7, fixed(br.vMin, 4));
        putField(line, 120, 7, fixed(br.vMax, 4));
        text += line + "\r\n";
    }
    text += "-999\r\nEND OF DATA\r\n";
    return text;
}

// The driver's steps 1 to 11 and the base-case solve, in process, with -I and -s
// added to the words; `beforeSolve` may change the records before the layout is
// made. The solver keeps its records afterwards.
struct CaseRun {
    explicit CaseRun(std::string caseFile, std::vector<std::string> options = {}) {
        words = {"solvra", "-I", "-s"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(std::move(caseFile));
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
    }
    // "" when the run solved, else the reason of its error exit.
    std::string solve(const std::function<void(Solver&)>& beforeSolve = {}) {
        return exitReason([&] {
            s.SetArguments(static_cast<int>(words.size()), argv.data());
            s.ReadModelSwitches();
            s.ReadNetwork(s.PositionalArgument(1).value_or(""));
            s.ReadNumericSettings();
            s.ReadAuxFiles();
            s.generationFollowsLambda = s.HasOption('x');
            s.lambda = 0.0;
            if (beforeSolve) beforeSolve(s);
            s.RunBaseCase("");
        });
    }
    Bus* bus(int number) {
        for (Bus* b = s.network->busList; b != nullptr; b = b->next)
            if (b->number == number) return b;
        return nullptr;
    }
    std::vector<std::string> words;
    std::vector<char*> argv;
    Solver s;
};

// Runs the whole driver through its entry, as the command does; 1 when solved.
inline int runSolvra(std::vector<std::string> words) {
    words.insert(words.begin(), "solvra");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Solver s;
    return s.RunFromArguments(static_cast<int>(words.size()), argv.data());
}

// Bus 3 made a switched-shunt bus carrying its own capacitive steps of 10 MVAr,
// with the voltage band [vMin, vMax].
inline void makeSwitchedShunt(Solver& s, double vMin, double vMax) {
    for (Bus* b = s.network->busList; b != nullptr; b = b->next) {
        if (b->number != 3) continue;
        b->type = "BX";
        b->state = "X";
        b->vMin = vMin;
        b->vMax = vMax;
        b->shuntStepSign = 1.0;
        b->shuntStepCount = 4;
        for (int k = 1; k <= 4; ++k) b->shuntSteps[k] = 0.1;
        b->shuntB = 0.02;
        ++s.switchedShuntCount;
    }
}

#endif
