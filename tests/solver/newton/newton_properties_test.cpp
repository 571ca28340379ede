// Properties every solution must have whatever the path to it: the same answer
// for any bus order, pivot threshold or pivot order, identical files from
// identical runs, and conservation of power over the network and per branch.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <vector>

#include "run_support.h"
#include "solvra.h"

namespace {

using testing_support::InProcessRun;
using testing_support::readFile;
using testing_support::tempPath;
using testing_support::Words;
using testing_support::writeFile;

struct BusState {
    double voltage, angle, pg, qg;
};
using Solution = std::map<int, BusState>;

// Keying by bus number makes snapshots comparable whatever the order of the bus list, which the
// reversed-card test relies on. The values are copied, so the result outlives the run.
Solution snapshot(InProcessRun& run) {
    Solution s;
    for (Bus* b = run.solver.network->busList; b; b = b->next)
        s[b->number] = {b->voltage, b->angle, b->activeGeneration, b->reactiveGeneration};
    return s;
}

double largestDifference(const Solution& a, const Solution& b) {
    double worst = 0.0;
    // The loop below walks the first map alone; the size check catches extra buses in the second.
    // A bus missing from the second yields infinity, which fails any tolerance.
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [number, x] : a) {
        auto it = b.find(number);
        if (it == b.end()) return INFINITY;
        const BusState& y = it->second;
        worst = std::max({worst, std::fabs(x.voltage - y.voltage), std::fabs(x.angle - y.angle),
                          std::fabs(x.pg - y.pg), std::fabs(x.qg - y.qg)});
    }
    return worst;
}

Solution solved(const std::string& path, std::vector<std::string> options) {
    InProcessRun run(path, options);
    // EXPECT is used because ASSERT returns without a value and cannot be used in a function that
    // returns one.
    EXPECT_GT(run.solve(), 0) << path;
    return snapshot(run);
}

// The case with its bus cards in reverse order (everything else unchanged).
std::string reversedBusCards(const std::string& path) {
    std::string text = readFile(path);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // When the last line has no newline, its end is set to the last character, so the
        // substring takes the whole rest and the loop ends. In "ab\ncd" the second line starts at
        // 3, end becomes 4, and "cd" is kept.
        if (end == std::string::npos) end = text.size() - 1;
        lines.push_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    // The two searches stop at the "BUS DATA" header and at the first "-999" line after it. The
    // input must contain both. The reversed range excludes them, so header and terminator stay in
    // place.
    size_t first = 0;
    while (lines[first].rfind("BUS DATA", 0) != 0) ++first;
    size_t last = first + 1;
    while (lines[last].rfind("-999", 0) != 0) ++last;
    std::reverse(lines.begin() + first + 1, lines.begin() + last);
    std::string out;
    for (const auto& l : lines) out += l;
    return out;
}

struct CaseOptions {
    const char* name;
    std::vector<std::string> options;
};
const std::vector<CaseOptions> kCases = {
    {"ieee14", {"-I"}},
    {"ieee57", {"-I"}},
    {"ieee118", {"-I", "-n"}},
    {"ieee300", {"-I", "-n", "-N"}},
};

std::string casePath(const char* name) { return std::string(TESTDATA_DIR) + "/" + name + ".cdf"; }

TEST(NewtonInvariance, ReversedBusCardsGiveTheSameSolution) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto reversed = tempPath(std::string("reversed_") + c.name + ".cdf");
        writeFile(reversed, reversedBusCards(casePath(c.name)));
        EXPECT_LT(largestDifference(solved(casePath(c.name), c.options), solved(reversed.string(), c.options)), 1e-10);
        std::filesystem::remove(reversed);
    }
}

TEST(NewtonInvariance, PureLargestPivotOrderingGivesTheSameSolution) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto options = c.options;
        options.push_back("-F1.0");
        EXPECT_LT(largestDifference(solved(casePath(c.name), c.options), solved(casePath(c.name), options)), 1e-10);
    }
}

// One Newton iteration per call, each ordering the matrix anew (force), until
// the iterate is within tolerance: the same answer as a kept pivot order.
TEST(NewtonInvariance, NewOrderingEveryIterationGivesTheSameSolution) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto options = c.options;
        options.push_back("-T1e-10");  // the IEEE files start close to their solution
        InProcessRun run(casePath(c.name), options);
        run.prepare();
        Solver& s = run.solver;
        // The loop needs a negative result to mean "not solved yet" and to be able to call again
        // after it.
        s.softFailure = 1;
        int result = -1, calls = 0;
        for (int k = 1; k <= 30 && result < 0; ++k, ++calls) {
            // The first iteration number and the cap are both k, so the k-th call gets a single
            // iteration and continues from the state the previous call left in the network.
            s.maxIterations = k;
            s.limitsRechecked = 0;
            result = s.SolveNewton(k, 1, 1, 1);
        }
        ASSERT_GT(result, 0);
        // A solve finished in one call would have ordered the matrix once and shown nothing about
        // repeated ordering.
        EXPECT_GT(calls, 1);
        // The reference takes the tightened options too, so both solutions are converged to the
        // same tolerance.
        EXPECT_LT(largestDifference(solved(casePath(c.name), options), snapshot(run)), 1e-10);
    }
}

TEST(NewtonInvariance, TwoRunsWriteByteIdenticalFiles) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string files[2];
        // Both runs share one process, so state left behind by the first call would also show up
        // as a difference. The output paths differ, so the path must not influence the contents.
        for (int k = 0; k < 2; ++k) {
            auto out = tempPath(std::string("repeat_") + c.name + std::to_string(k) + ".sol");
            std::vector<std::string> words{"solvra"};
            words.insert(words.end(), c.options.begin(), c.options.end());
            words.push_back(casePath(c.name));
            words.push_back(out.string());
            Words w(words);
            ASSERT_EQ(fnSolvra(SOLVRA_INTERFACE_CODE, w.argc(), w.argv.data()), 1);
            files[k] = readFile(out);
            std::filesystem::remove(out);
        }
        // Two empty or cut-short files would compare equal; the minimum size rules that out.
        EXPECT_GT(files[0].size(), 1000u);
        EXPECT_EQ(files[0], files[1]);
    }
}

// Losses of a branch from its series and shunt admittances: the from side sees
// the ideal transformer a e^{-j phi}, the series element carries (Vk' - Vm) y.
std::complex<double> independentLoss(const Branch& br) {
    const std::complex<double> vk = std::polar(br.fromBus->voltage, br.fromBus->angle);
    const std::complex<double> vm = std::polar(br.toBus->voltage, br.toBus->angle);
    // The series loss is the squared voltage drop times the conjugate admittance, hence the plus
    // sign on g and the minus on b. With tap 1, no phase shift, voltages 1.0 and 0.9 at equal
    // angles, g = 1, b = -10 and no shunts, the drop is 0.01 and the loss is 0.01 active and 0.1
    // reactive.
    const std::complex<double> inner = vk * std::polar(br.tap, -br.phase);
    const double drop = std::norm(inner - vm);
    const double p = br.g * drop + br.gFrom * std::norm(inner) + br.gTo * std::norm(vm);
    const double q = -br.b * drop - br.bFrom * std::norm(inner) - br.bTo * std::norm(vm);
    return {p, q};
}

TEST(NewtonConservation, GenerationMinusLoadMinusLossesIsZeroAndBranchEndsAddUpToTheLoss) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto options = c.options;
        options.push_back("-T1e-10");
        InProcessRun run(casePath(c.name), options);
        ASSERT_GT(run.solve(), 0);
        Solver& s = run.solver;
        // The balance gathers generation minus load and shunt consumption over the buses, then
        // subtracts the branch losses.
        double balance = 0.0, worstBranch = 0.0;
        for (Bus* b = s.network->busList; b; b = b->next)
            balance += b->activeGeneration - b->loadP0 - b->shuntG * b->voltage * b->voltage;
        for (Branch* br = s.network->branchList; br; br = br->next) {
            // Both flows are counted from their bus into the branch, so their sum is what the
            // branch consumes, not a difference of two transfers.
            const auto from = s.FlowAtEnd(*br, *br->fromBus), to = s.FlowAtEnd(*br, *br->toBus);
            const auto loss = independentLoss(*br);
            balance -= from.p + to.p;
            worstBranch = std::max({worstBranch, std::fabs(from.p + to.p - loss.real()),
                                    std::fabs(from.q + to.q - loss.imag())});
        }
        // This sum contains the remaining mismatch of the buses, so it depends on the tight -T
        // option. The branch check below holds at any voltages and differs by rounding alone,
        // which allows a much smaller bound.
        EXPECT_LT(std::fabs(balance), 1e-9);
        EXPECT_LT(worstBranch, 1e-12);
    }
}

}  // namespace
