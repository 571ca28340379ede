// An in-process point-of-collapse run: the driver's steps up to the layout,
// then the run, keeping the solver's records for inspection; and the lambda
// that the reason of a run ending early names.
#ifndef COLLAPSE_RUN_H
#define COLLAPSE_RUN_H

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hand_network.h"

// The driver's steps up to the layout for a collapse run, then the run; the
// solver keeps its records. "" when the run ended normally, else its reason.
struct CollapseRun {
    explicit CollapseRun(std::vector<std::string> options) : words(std::move(options)) {
        words.insert(words.begin(), "solvra");
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
    }
    std::string run(const std::function<void(Solver&)>& beforeLayout = {}) {
        return exitReason([&] {
            s.SetArguments(static_cast<int>(words.size()), argv.data());
            s.ReadModelSwitches();
            s.ReadNetwork(s.PositionalArgument(1).value_or(""));
            s.ReadNumericSettings();
            s.collapseRun = 1;
            s.ReadAuxFiles();
            s.dcReactanceFactor = 3.0 / Solver::kPi;
            s.dcVoltageFactor = 3.0 * std::sqrt(2.0) / Solver::kPi;
            s.lambda = 0.0;
            if (beforeLayout) beforeLayout(s);
            s.SetUpDevicesAndLayout();
            result = s.RunPointOfCollapse();
        });
    }
    Bus* bus(int number) {
        for (Bus* b = s.network->busList; b; b = b->next)
            if (b->number == number) return b;
        return nullptr;
    }
    std::vector<std::string> words;
    std::vector<char*> argv;
    Solver s;
    int result = 0;
};

// The lambda that a reason names after "at lambda "; NaN when it names none.
inline double lambdaInReason(const std::string& reason) {
    const std::size_t at = reason.find("at lambda ");
    return at == std::string::npos ? std::nan("") : std::stod(reason.substr(at + 10));
}

#endif
