// The lean Newton: polar Newton-Raphson on the active and reactive power
// mismatches of the load buses and the active power mismatches of the
// voltage-holding buses, the slack bus fixed, the Jacobian assembled into a
// column pattern laid out once, KLU for the linear solves.
#pragma once

#include <string>
#include <vector>

#include "lean_case.h"

namespace lean {

struct Settings {
    double tolerance = 1e-4;    // on the largest mismatch, per unit
    double stagnation = 1e-4;   // on the relative improvement of an iteration
    int maxIterations = 50;
    double (*clock)() = nullptr;  // milliseconds for the KLU times; null: wall time
};

// Milliseconds spent in KLU during one solve.
struct KluTimes {
    double analyse = 0.0, factor = 0.0, refactor = 0.0, solve = 0.0;
    double total() const { return analyse + factor + refactor + solve; }
};

struct Solution {
    bool converged = false;
    int iterations = 0;  // Newton iterations made
    std::string reason;  // when not converged
    std::vector<double> voltage, angle, pGen, qGen;  // per bus, per unit and radians
    KluTimes klu;
    double assembleMs = 0.0;  // the passes that assemble the Jacobian (with their zeroing)
};

// Solves the case from its starting point. The convergence test is taken
// over the same equations as the solver's: also the reactive rows of the
// voltage-holding buses and the slack's two rows, whose generation follows
// from the linearised rows at each step, so that both take the same steps.
Solution solveNewton(const Case& c, const Settings& settings);

// Writes a plain per-bus table (number, name, voltage, angle in degrees,
// generation and load in MW and MVAr) to `file`; false when it cannot.
bool writeBusTable(const Case& c, const Solution& s, const std::string& file);

}  // namespace lean
