// Speed of the sparse LU package on Jacobian-shaped matrices of synthetic grid
// networks: buses on a square grid with random bus numbering, a random
// spanning tree of grid branches plus 0.4 branches per bus more (about 1.4
// branches per bus, as in real transmission grids), 2x2 blocks per bus and per
// branch. Each size runs plain and with a dense last row and column (the
// continuation's shape, its row pivoted last in a block of its own).
//
// Prints per case: order, elements before and after factorization (fill), the
// times of OrderAndFactor, RefactorMatrix and SolveFactored (best of several
// runs), and the peak resident memory of the process that ran the case. With
// --work, a second line gives the arithmetic of the factorization: its
// multiply-subtract operations (the same for OrderAndFactor and
// RefactorMatrix) and the entries of L and U.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "solver.h"
#include "sparse/sparse_matrix.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Network {
    int buses = 0;
    std::vector<int> number;                      // grid position -> bus number (0-based)
    std::vector<std::pair<int, int>> branches;    // bus numbers
    std::vector<double> conductance, susceptance;
};

// A synthetic transmission grid: a meshed backbone of one bus in eight on a
// square lattice (a random spanning tree of lattice branches plus 0.3 more
// lattice branches per backbone bus), and the other buses in radial
// sub-networks hanging off it (each new bus fed from a random backbone bus or
// from an earlier radial bus, one in ten also tied back to its feeder's
// feeder). About 1.2 branches per bus, as in real transmission grids. With
// `lattice`, every bus is on the meshed lattice instead (a harder shape).
Network gridNetwork(int buses, std::uint64_t seed, bool lattice) {
    std::mt19937_64 rng(seed);
    const int backbone = lattice ? buses : std::max(1, buses / 8);
    const int width = int(std::ceil(std::sqrt(double(backbone))));
    Network net;
    net.buses = buses;
    net.number.resize(std::size_t(buses));
    std::iota(net.number.begin(), net.number.end(), 0);
    std::shuffle(net.number.begin(), net.number.end(), rng);
    auto connect = [&](int a, int b) { net.branches.push_back({net.number[std::size_t(a)], net.number[std::size_t(b)]}); };

    // Backbone: spanning tree of the lattice, then extra lattice branches.
    std::vector<std::pair<int, int>> candidates;
    for (int p = 0; p < backbone; ++p) {
        if ((p % width) + 1 < width && p + 1 < backbone) candidates.push_back({p, p + 1});
        if (p + width < backbone) candidates.push_back({p, p + width});
    }
    std::shuffle(candidates.begin(), candidates.end(), rng);
    std::vector<int> parent(static_cast<std::size_t>(backbone));
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int b) {
        while (parent[std::size_t(b)] != b) b = parent[std::size_t(b)] = parent[std::size_t(parent[std::size_t(b)])];
        return b;
    };
    std::vector<std::pair<int, int>> rest;
    for (auto [a, b] : candidates) {
        const int ra = root(a), rb = root(b);
        if (ra != rb) {
            parent[std::size_t(ra)] = rb;
            connect(a, b);
        } else {
            rest.push_back({a, b});
        }
    }
    const std::size_t extra = std::min(rest.size(), std::size_t((lattice ? 0.4 : 0.3) * backbone));
    for (std::size_t k = 0; k < extra; ++k) connect(rest[k].first, rest[k].second);

    // Radial sub-networks.
    std::vector<int> feeder(std::size_t(buses), -1);
    for (int bus = backbone; bus < buses; ++bus) {
        const bool fromBackbone = bus == backbone || rng() % 10 < 7;
        const int from = fromBackbone ? int(rng() % unsigned(backbone)) : backbone + int(rng() % unsigned(bus - backbone));
        feeder[std::size_t(bus)] = from;
        connect(bus, from);
        if (rng() % 10 == 0 && feeder[std::size_t(from)] >= 0) connect(bus, feeder[std::size_t(from)]);
    }

    std::uniform_real_distribution<double> b(5.0, 40.0), g(0.5, 4.0);
    for (std::size_t k = 0; k < net.branches.size(); ++k) {
        net.susceptance.push_back(b(rng));
        net.conductance.push_back(g(rng));
    }
    return net;
}

// Enters the Jacobian the way the network builder does: per branch the two
// off-diagonal 2x2 blocks and the contributions to both diagonal blocks, then
// a 2x2 block per bus; with `border`, a dense row and column N+1.
void assemble(Solver& s, const Network& net, bool border) {
    SparseMatrix* m = s.jacobian.get();
    auto block = [&](int busA, int busB, double bv, double gv) {
        const int r = 2 * busA + 1, c = 2 * busB + 1;
        s.AddToElement(m, r, c, bv);
        s.AddToElement(m, r, c + 1, gv);
        s.AddToElement(m, r + 1, c, -gv);
        s.AddToElement(m, r + 1, c + 1, bv);
    };
    for (std::size_t k = 0; k < net.branches.size(); ++k) {
        const auto [a, b] = net.branches[k];
        const double bv = net.susceptance[k], gv = net.conductance[k];
        block(a, b, -bv, -gv);
        block(b, a, -bv, -gv);
        block(a, a, bv, gv);
        block(b, b, bv, gv);
    }
    for (int bus = 0; bus < net.buses; ++bus) block(bus, bus, 0.5, 0.1);
    if (border) {
        const int n = 2 * net.buses;
        for (int j = 1; j <= n; ++j) s.AddToElement(m, n + 1, j, 0.01 * double(j % 7 + 1));
        for (int i = 1; i <= n; ++i) s.AddToElement(m, i, n + 1, -0.02 * double(i % 5 + 1));
        s.AddToElement(m, n + 1, n + 1, 1.0);
    }
}

std::size_t elementCount(const SparseMatrix* m) {
    std::size_t count = 0;
    for (int i = 1; i <= m->rows; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow) ++count;
    return count;
}

// Arithmetic of the factors in step numbering (rows ascending by column):
// eliminating row i by an earlier row k costs one multiply-subtract per entry
// of row k's upper part.
struct FactorArithmetic {
    std::size_t multiplySubtracts = 0;
    std::size_t lower = 0;
    std::size_t upper = 0;
};

FactorArithmetic factorArithmetic(const SparseMatrix* m) {
    std::vector<std::size_t> upperLength(std::size_t(m->rows) + 1, 0);
    FactorArithmetic a;
    for (int i = 1; i <= m->rows; ++i)
        for (const SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow) {
            if (e->column < i) {
                ++a.lower;
                a.multiplySubtracts += upperLength[std::size_t(e->column)];
            } else if (e->column > i) {
                ++a.upper;
                ++upperLength[std::size_t(i)];
            }
        }
    return a;
}

void zeroValues(SparseMatrix* m) {
    for (int i = 1; i <= m->rows; ++i)
        for (SparseElement* e = m->rowHeads[std::size_t(i)]; e; e = e->nextInRow) e->value = 0.0;
}

// Runs one case in this process and prints its line.
void runCase(int buses, bool border, bool lattice, bool work) {
    const Network net = gridNetwork(buses, 1000003ull * std::uint64_t(buses), lattice);
    const int n = 2 * buses + (border ? 1 : 0);
    Solver s;
    s.jacobian = NewSparseMatrix(n, n);
    s.rowToStep = Solver::NewIntVector(n);
    s.columnToStep = Solver::NewIntVector(n);
    s.stepToRow = Solver::NewIntVector(n);
    s.stepToColumn = Solver::NewIntVector(n);
    s.rowBlocks = Solver::NewBlockBounds(border ? std::vector<int>{n - 1, n} : std::vector<int>{n});
    s.columnBlocks = Solver::NewBlockBounds({n});
    s.rowMap = s.rowToStep.get();
    s.columnMap = s.columnToStep.get();
    SparseMatrix* m = s.jacobian.get();

    // New ordering: assemble, sort, order and factor, sort (best of 3).
    double assembleTime = 1e30, orderTime = 1e30, sortTime = 1e30;
    std::size_t before = 0, after = 0;
    for (int run = 0; run < 3; ++run) {
        s.ClearMatrix(m, s.rowToStep.get(), s.columnToStep.get(), s.stepToRow.get(), s.stepToColumn.get());
        Clock::time_point t0 = Clock::now();
        assemble(s, net, border);
        assembleTime = std::min(assembleTime, secondsSince(t0));
        before = elementCount(m);
        t0 = Clock::now();
        s.SortElementLists(m);
        double sorting = secondsSince(t0);
        t0 = Clock::now();
        if (s.OrderAndFactor(m, 0.01, s.rowBlocks.get(), s.columnBlocks.get(), s.rowToStep.get(),
                             s.columnToStep.get(), s.stepToRow.get(), s.stepToColumn.get()) != 0) {
            std::printf("buses %d: singular\n", buses);
            std::exit(1);
        }
        orderTime = std::min(orderTime, secondsSince(t0));
        t0 = Clock::now();
        s.SortElementLists(m);
        sortTime = std::min(sortTime, sorting + secondsSince(t0));
        after = elementCount(m);
    }

    // Kept ordering: zero, reassemble through the maps, refactor (best of 5).
    double reassembleTime = 1e30, refactorTime = 1e30;
    for (int run = 0; run < 5; ++run) {
        Clock::time_point t0 = Clock::now();
        zeroValues(m);
        assemble(s, net, border);
        reassembleTime = std::min(reassembleTime, secondsSince(t0));
        t0 = Clock::now();
        if (s.RefactorMatrix(m) != 0) {
            std::printf("buses %d: refactorization failed\n", buses);
            std::exit(1);
        }
        refactorTime = std::min(refactorTime, secondsSince(t0));
    }

    // Solution (best of 20).
    std::vector<double> x(std::size_t(n) + 1);
    double solveTime = 1e30;
    for (int run = 0; run < 20; ++run) {
        for (int i = 1; i <= n; ++i) x[std::size_t(i)] = double(i % 11) - 5.0;
        const Clock::time_point t0 = Clock::now();
        s.SolveFactored(m, x.data(), s.stepToRow.get(), s.columnToStep.get());
        solveTime = std::min(solveTime, secondsSince(t0));
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%7d %-13s %8d %9zu %9zu %5.2f %9.1f %9.1f %9.2f %9.1f %9.2f %8.0f\n", buses,
                lattice ? (border ? "lattice+dense" : "lattice") : (border ? "dense" : "plain"), n, before, after, double(after) / double(before),
                orderTime * 1e3, refactorTime * 1e3, solveTime * 1e3, (assembleTime + sortTime) * 1e3,
                reassembleTime * 1e3, double(usage.ru_maxrss) / 1024.0);
    if (work) {
        const FactorArithmetic a = factorArithmetic(m);
        std::printf("%7s work: %zu multiply-subtracts, %zu lower and %zu upper entries\n", "", a.multiplySubtracts,
                    a.lower, a.upper);
    }
    std::fflush(stdout);
}

}  // namespace

// Usage: sparse_bench [--lattice] [--work] [BUSES...]   (default 1000 10000 17500 70000)
int main(int argc, char** argv) {
    std::vector<int> sizes;
    bool lattice = false;
    bool work = false;
    for (int k = 1; k < argc; ++k) {
        if (std::string(argv[k]) == "--lattice")
            lattice = true;
        else if (std::string(argv[k]) == "--work")
            work = true;
        else
            sizes.push_back(std::atoi(argv[k]));
    }
    if (sizes.empty()) sizes = {1000, 10000, 17500, 70000};
    std::printf("  buses  shape            order  elements    factor  fill     order+factor  refactor     solve"
                "  assemble+sort  reassemble  peak MiB\n");
    std::printf("%63s %9s %9s %14s %11s\n", "ms", "ms", "ms", "ms", "ms");
    for (int buses : sizes)
        for (bool border : {false, true}) {
            std::fflush(stdout);
            // Each case in a child process, so that its peak memory is its own.
            const pid_t child = fork();
            if (child == 0) {
                runCase(buses, border, lattice, work);
                std::_Exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
        }
    return 0;
}
