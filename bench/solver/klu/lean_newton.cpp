// The lean Newton's layout, assembly and iteration (see lean_newton.h).
#include "lean_newton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

extern "C" {
#include <klu.h>
}

namespace lean {

namespace {

double wallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// ---- The pattern, laid out once ----
//
// Unknowns, bus by bus: the angle of every bus but the slack, the voltage of
// every load bus; the equation of an unknown has its number (active power for
// an angle, reactive power for a voltage). The rows of the generation the
// voltage-holding buses and the slack take up ("generator rows") are kept
// beside the matrix: their entries in the unknowns' columns give the change
// of that generation at each step. Every Jacobian entry a branch end or a bus
// adds has its place in one value array, found once: the matrix in column
// form first, then the generator rows, then one slot that takes the entries
// of columns that do not exist.
struct Layout {
    int n = 0;                        // unknowns
    std::vector<int> angleOf, voltageOf;  // per bus: unknown number, or -1
    std::vector<int> start, row;      // column form of the matrix
    int entries = 0;                  // entries of the matrix
    // Generator rows: per bus the row of its active and reactive generation
    // (-1 when the bus has none); per row its entries' columns.
    std::vector<int> genP, genQ, genStart, genColumn;
    int genRows = 0;
    int trash = 0;                    // the slot of entries that are not kept
    std::vector<int> branchSlot;      // 8 per branch: Pf-at, Pf-vt, Qf-at, Qf-vt, Pt-af, Pt-vf, Qt-af, Qt-vf
    std::vector<int> busSlot;         // 4 per bus: Pk-ak, Pk-vk, Qk-ak, Qk-vk
};

// Lays out the unknowns, the pattern and the places of every entry.
Layout layOut(const Case& c) {
    Layout L;
    const int buses = int(c.buses.size());
    L.angleOf.assign(std::size_t(buses), -1);
    L.voltageOf.assign(std::size_t(buses), -1);
    L.genP.assign(std::size_t(buses), -1);
    L.genQ.assign(std::size_t(buses), -1);
    for (int k = 0; k < buses; ++k) {
        const BusKind kind = c.buses[std::size_t(k)].kind;
        if (kind != BusKind::Slack) L.angleOf[std::size_t(k)] = L.n++;
        if (kind == BusKind::Load) L.voltageOf[std::size_t(k)] = L.n++;
        if (kind == BusKind::Slack) L.genP[std::size_t(k)] = L.genRows++;
        if (kind != BusKind::Load) L.genQ[std::size_t(k)] = L.genRows++;
    }
    // Neighbours of each bus, itself included, in bus order without repeats.
    std::vector<int> adjStart(std::size_t(buses) + 1, 0), adj;
    for (const Branch& b : c.branches) ++adjStart[std::size_t(b.from) + 1], ++adjStart[std::size_t(b.to) + 1];
    for (int k = 0; k < buses; ++k) adjStart[std::size_t(k) + 1] += adjStart[std::size_t(k)] + 1;
    adj.resize(std::size_t(adjStart[std::size_t(buses)]));
    std::vector<int> fill(adjStart.begin(), adjStart.end() - 1);
    for (int k = 0; k < buses; ++k) adj[std::size_t(fill[std::size_t(k)]++)] = k;
    for (const Branch& b : c.branches) {
        adj[std::size_t(fill[std::size_t(b.from)]++)] = b.to;
        adj[std::size_t(fill[std::size_t(b.to)]++)] = b.from;
    }
    {
        int out = 0;
        for (int k = 0; k < buses; ++k) {
            auto first = adj.begin() + adjStart[std::size_t(k)], last = adj.begin() + adjStart[std::size_t(k) + 1];
            std::sort(first, last);
            last = std::unique(first, last);
            const int begin = out;
            for (auto it = first; it != last; ++it) adj[std::size_t(out++)] = *it;
            adjStart[std::size_t(k)] = begin;
        }
        adjStart[std::size_t(buses)] = out;
        adj.resize(std::size_t(out));
    }
    // Offsets of each neighbour's rows within a column of the bus, and of its
    // columns within a generator row of the bus.
    const std::size_t busCount = std::size_t(buses);
    std::vector<int> rowOffset(adj.size()), columnOffset(adj.size()), rowsOfBus(busCount), columnsOfBus(busCount);
    for (int k = 0; k < buses; ++k) {
        int rows = 0, cols = 0;
        for (int e = adjStart[std::size_t(k)]; e < adjStart[std::size_t(k) + 1]; ++e) {
            const std::size_t j = std::size_t(adj[std::size_t(e)]);
            rowOffset[std::size_t(e)] = rows;
            columnOffset[std::size_t(e)] = cols;
            const int own = (L.angleOf[j] >= 0) + (L.voltageOf[j] >= 0);
            rows += own;
            cols += own;
        }
        rowsOfBus[std::size_t(k)] = rows;
        columnsOfBus[std::size_t(k)] = cols;
    }
    // The matrix in column form.
    L.start.assign(std::size_t(L.n) + 1, 0);
    for (int k = 0; k < buses; ++k) {
        if (L.angleOf[std::size_t(k)] >= 0) L.start[std::size_t(L.angleOf[std::size_t(k)]) + 1] = rowsOfBus[std::size_t(k)];
        if (L.voltageOf[std::size_t(k)] >= 0)
            L.start[std::size_t(L.voltageOf[std::size_t(k)]) + 1] = rowsOfBus[std::size_t(k)];
    }
    for (int j = 0; j < L.n; ++j) L.start[std::size_t(j) + 1] += L.start[std::size_t(j)];
    L.entries = L.start[std::size_t(L.n)];
    L.row.resize(std::size_t(L.entries));
    for (int k = 0; k < buses; ++k)
        for (const int column : {L.angleOf[std::size_t(k)], L.voltageOf[std::size_t(k)]}) {
            if (column < 0) continue;
            int at = L.start[std::size_t(column)];
            for (int e = adjStart[std::size_t(k)]; e < adjStart[std::size_t(k) + 1]; ++e) {
                const std::size_t j = std::size_t(adj[std::size_t(e)]);
                if (L.angleOf[j] >= 0) L.row[std::size_t(at++)] = L.angleOf[j];
                if (L.voltageOf[j] >= 0) L.row[std::size_t(at++)] = L.voltageOf[j];
            }
        }
    // The generator rows.
    L.genStart.assign(std::size_t(L.genRows) + 1, 0);
    for (int k = 0; k < buses; ++k)
        for (const int g : {L.genP[std::size_t(k)], L.genQ[std::size_t(k)]})
            if (g >= 0) L.genStart[std::size_t(g) + 1] = columnsOfBus[std::size_t(k)];
    for (int g = 0; g < L.genRows; ++g) L.genStart[std::size_t(g) + 1] += L.genStart[std::size_t(g)];
    L.genColumn.resize(std::size_t(L.genStart[std::size_t(L.genRows)]));
    for (int k = 0; k < buses; ++k)
        for (const int g : {L.genP[std::size_t(k)], L.genQ[std::size_t(k)]}) {
            if (g < 0) continue;
            int at = L.genStart[std::size_t(g)];
            for (int e = adjStart[std::size_t(k)]; e < adjStart[std::size_t(k) + 1]; ++e) {
                const std::size_t j = std::size_t(adj[std::size_t(e)]);
                if (L.angleOf[j] >= 0) L.genColumn[std::size_t(at++)] = L.angleOf[j];
                if (L.voltageOf[j] >= 0) L.genColumn[std::size_t(at++)] = L.voltageOf[j];
            }
        }
    L.trash = L.entries + int(L.genColumn.size());

    // Places: the entry of row bus k (active or reactive) in column bus m
    // (angle or voltage); e_km is k's entry among m's neighbours, e_mk m's
    // among k's.
    auto entryOf = [&](int k, int m) {  // m's entry among k's neighbours
        const auto first = adj.begin() + adjStart[std::size_t(k)], last = adj.begin() + adjStart[std::size_t(k) + 1];
        return int(std::lower_bound(first, last, m) - adj.begin());
    };
    auto slot = [&](int k, bool reactive, int m, bool voltage, int e_km, int e_mk) {
        const std::size_t kk = std::size_t(k), mm = std::size_t(m);
        const int column = voltage ? L.voltageOf[mm] : L.angleOf[mm];
        if (column < 0) return L.trash;
        const int rowNumber = reactive ? L.voltageOf[kk] : L.angleOf[kk];
        if (rowNumber >= 0)
            return L.start[std::size_t(column)] + rowOffset[std::size_t(e_km)] + (reactive && L.angleOf[kk] >= 0 ? 1 : 0);
        const int g = reactive ? L.genQ[kk] : L.genP[kk];
        if (g < 0) return L.trash;
        return L.entries + L.genStart[std::size_t(g)] + columnOffset[std::size_t(e_mk)] +
               (voltage && L.angleOf[mm] >= 0 ? 1 : 0);
    };
    L.branchSlot.resize(8 * c.branches.size());
    for (std::size_t b = 0; b < c.branches.size(); ++b) {
        const int f = c.branches[b].from, t = c.branches[b].to;
        const int e_ft = entryOf(t, f), e_tf = entryOf(f, t);
        int* s = &L.branchSlot[8 * b];
        s[0] = slot(f, false, t, false, e_ft, e_tf);
        s[1] = slot(f, false, t, true, e_ft, e_tf);
        s[2] = slot(f, true, t, false, e_ft, e_tf);
        s[3] = slot(f, true, t, true, e_ft, e_tf);
        s[4] = slot(t, false, f, false, e_tf, e_ft);
        s[5] = slot(t, false, f, true, e_tf, e_ft);
        s[6] = slot(t, true, f, false, e_tf, e_ft);
        s[7] = slot(t, true, f, true, e_tf, e_ft);
    }
    L.busSlot.resize(4 * std::size_t(buses));
    for (int k = 0; k < buses; ++k) {
        const int e = entryOf(k, k);
        int* s = &L.busSlot[4 * std::size_t(k)];
        s[0] = slot(k, false, k, false, e, e);
        s[1] = slot(k, false, k, true, e, e);
        s[2] = slot(k, true, k, false, e, e);
        s[3] = slot(k, true, k, true, e, e);
    }
    return L;
}

// ---- The branch constants and the iterate ----

// The pi model seen from each end: Gs, Bs the end's self terms, A, B the
// mutual terms (tap at the from end, phase shift as given).
struct BranchTerms {
    double gsF, bsF, aF, bF;  // from end
    double gsT, bsT, aT, bT;  // to end
};

std::vector<BranchTerms> branchTerms(const Case& c) {
    std::vector<BranchTerms> terms(c.branches.size());
    for (std::size_t k = 0; k < c.branches.size(); ++k) {
        const Branch& br = c.branches[k];
        const double a = br.tap, cp = std::cos(br.phase), sp = std::sin(br.phase);
        terms[k] = {(br.g + br.gFrom) * a * a,  (br.b + br.bFrom) * a * a, a * (br.g * cp - br.b * sp),
                    a * (br.b * cp + br.g * sp), br.g + br.gTo,             br.b + br.bTo,
                    a * (br.g * cp + br.b * sp), a * (br.b * cp - br.g * sp)};
    }
    return terms;
}

struct Iterate {
    std::vector<double> v, theta;  // per bus
    std::vector<double> gen;       // per generator row: the generation it carries
};

// ---- Mismatches and Jacobian in one pass ----

// Evaluates the mismatches (specified minus calculated) of every unknown's
// equation into `f` and of every generator row into `fg`, and with
// `jacobian` adds every Jacobian entry into `values` at its place (the
// caller zeroes them). Returns the largest mismatch magnitude.
template <bool jacobian>
double evaluate(const Case& c, const Layout& L, const std::vector<BranchTerms>& terms, const Iterate& x,
                std::vector<double>& pCalc, std::vector<double>& qCalc, std::vector<double>& diagonal,
                std::vector<double>& f, std::vector<double>& fg, double* values) {
    const std::size_t buses = c.buses.size();
    std::fill(pCalc.begin(), pCalc.end(), 0.0);
    std::fill(qCalc.begin(), qCalc.end(), 0.0);
    if (jacobian) std::fill(diagonal.begin(), diagonal.end(), 0.0);
    const double* v = x.v.data();
    const double* th = x.theta.data();
    for (std::size_t b = 0; b < c.branches.size(); ++b) {
        const std::size_t i = std::size_t(c.branches[b].from), j = std::size_t(c.branches[b].to);
        const BranchTerms& t = terms[b];
        const double d = th[i] - th[j], cd = std::cos(d), sd = std::sin(d);
        const double vi = v[i], vj = v[j], vv = vi * vj;
        const double sF = t.aF * cd + t.bF * sd, tF = t.aF * sd - t.bF * cd;    // from end, angle d
        const double sT = t.aT * cd - t.bT * sd, tT = -t.aT * sd - t.bT * cd;   // to end, angle -d
        pCalc[i] += vi * vi * t.gsF - vv * sF;
        qCalc[i] += -vi * vi * t.bsF - vv * tF;
        pCalc[j] += vj * vj * t.gsT - vv * sT;
        qCalc[j] += -vj * vj * t.bsT - vv * tT;
        if (jacobian) {
            const int* s = &L.branchSlot[8 * b];
            values[s[0]] += vv * tF;
            values[s[1]] += vi * sF;
            values[s[2]] += -vv * sF;
            values[s[3]] += vi * tF;
            values[s[4]] += vv * tT;
            values[s[5]] += vj * sT;
            values[s[6]] += -vv * sT;
            values[s[7]] += vj * tT;
            double* di = &diagonal[4 * i];
            double* dj = &diagonal[4 * j];
            di[0] -= vv * tF;
            di[1] += vj * sF - 2.0 * vi * t.gsF;
            di[2] += vv * sF;
            di[3] += vj * tF + 2.0 * vi * t.bsF;
            dj[0] -= vv * tT;
            dj[1] += vi * sT - 2.0 * vj * t.gsT;
            dj[2] += vv * sT;
            dj[3] += vi * tT + 2.0 * vj * t.bsT;
        }
    }
    double largest = -0.1;
    for (std::size_t k = 0; k < buses; ++k) {
        const Bus& bus = c.buses[k];
        const double vk = v[k];
        const int gp = L.genP[k], gq = L.genQ[k];
        const double pg = gp >= 0 ? x.gen[std::size_t(gp)] : bus.pGen;
        const double qg = gq >= 0 ? x.gen[std::size_t(gq)] : bus.qGen;
        const double fp = pg - bus.pLoad - bus.shuntG * vk * vk - pCalc[k];
        const double fq = qg - bus.qLoad + bus.shuntB * vk * vk - qCalc[k];
        if (L.angleOf[k] >= 0) f[std::size_t(L.angleOf[k])] = fp; else fg[std::size_t(gp)] = fp;
        if (L.voltageOf[k] >= 0) f[std::size_t(L.voltageOf[k])] = fq; else fg[std::size_t(gq)] = fq;
        largest = std::max(largest, std::max(std::fabs(fp), std::fabs(fq)));
        if (jacobian) {
            const double* dk = &diagonal[4 * k];
            const int* s = &L.busSlot[4 * k];
            values[s[0]] += dk[0];
            values[s[1]] += dk[1] - 2.0 * vk * bus.shuntG;
            values[s[2]] += dk[2];
            values[s[3]] += dk[3] + 2.0 * vk * bus.shuntB;
        }
    }
    return largest;
}

// KLU's handles for one solve, freed with it.
struct Factors {
    klu_common common{};
    klu_symbolic* symbolic = nullptr;
    klu_numeric* numeric = nullptr;
    Factors() { klu_defaults(&common); }
    ~Factors() {
        if (numeric) klu_free_numeric(&numeric, &common);
        if (symbolic) klu_free_symbolic(&symbolic, &common);
    }
    Factors(const Factors&) = delete;
    Factors& operator=(const Factors&) = delete;
};

}  // namespace

Solution solveNewton(const Case& c, const Settings& settings) {
    Solution out;
    double (*const nowMs)() = settings.clock ? settings.clock : wallMs;
    Layout L = layOut(c);  // KLU takes the pattern by non-const pointers
    const std::vector<BranchTerms> terms = branchTerms(c);
    const std::size_t buses = c.buses.size();
    Iterate x, start;
    x.v.resize(buses);
    x.theta.resize(buses);
    x.gen.assign(std::size_t(L.genRows), 0.0);
    for (std::size_t k = 0; k < buses; ++k) {
        x.v[k] = c.buses[k].voltage;
        x.theta[k] = c.buses[k].angle;
        if (L.genP[k] >= 0) x.gen[std::size_t(L.genP[k])] = c.buses[k].pGen;
        if (L.genQ[k] >= 0) x.gen[std::size_t(L.genQ[k])] = c.buses[k].qGen;
    }
    std::vector<double> pCalc(buses), qCalc(buses), diagonal(4 * buses);
    std::vector<double> f(std::size_t(L.n)), fg(std::size_t(L.genRows)), dx(std::size_t(L.n)),
        genStep(std::size_t(L.genRows));
    std::vector<double> values(std::size_t(L.trash) + 1);
    Factors klu;

    double largest = evaluate<false>(c, L, terms, x, pCalc, qCalc, diagonal, f, fg, values.data());
    for (int i = 1;; ++i) {
        if (largest <= settings.tolerance) {
            out.converged = true;
            out.iterations = i - 1;
            break;
        }
        if (i > settings.maxIterations) {
            out.reason = "no convergence in " + std::to_string(settings.maxIterations) + " iterations";
            return out;
        }
        // Jacobian and mismatches at the present iterate, then the correction.
        double t0 = nowMs();
        std::memset(values.data(), 0, values.size() * sizeof(double));
        evaluate<true>(c, L, terms, x, pCalc, qCalc, diagonal, f, fg, values.data());
        out.assembleMs += nowMs() - t0;
        t0 = nowMs();
        bool factored = false;
        if (klu.numeric) {
            factored = klu_refactor(L.start.data(), L.row.data(), values.data(), klu.symbolic, klu.numeric,
                                    &klu.common) != 0;
            out.klu.refactor += nowMs() - t0;
            if (!factored) klu_free_numeric(&klu.numeric, &klu.common);
        }
        if (!factored) {
            if (!klu.symbolic) {
                t0 = nowMs();
                klu.symbolic = klu_analyze(L.n, L.start.data(), L.row.data(),
                                           &klu.common);
                out.klu.analyse += nowMs() - t0;
                if (!klu.symbolic) {
                    out.reason = "KLU analysis failed";
                    return out;
                }
            }
            t0 = nowMs();
            klu.numeric = klu_factor(L.start.data(), L.row.data(), values.data(),
                                     klu.symbolic, &klu.common);
            out.klu.factor += nowMs() - t0;
            if (!klu.numeric) {
                out.reason = "singular Jacobian";
                return out;
            }
        }
        dx = f;
        t0 = nowMs();
        klu_solve(klu.symbolic, klu.numeric, L.n, 1, dx.data(), &klu.common);
        out.klu.solve += nowMs() - t0;
        // The generation each generator row takes up with this correction.
        for (int g = 0; g < L.genRows; ++g) {
            double sum = 0.0;
            for (int e = L.genStart[std::size_t(g)]; e < L.genStart[std::size_t(g) + 1]; ++e)
                sum += values[std::size_t(L.entries + e)] * dx[std::size_t(L.genColumn[std::size_t(e)])];
            genStep[std::size_t(g)] = fg[std::size_t(g)] - sum;
        }
        // Step control: the full correction, then halvings, until the largest
        // mismatch falls.
        start = x;
        const double before = largest;
        bool accepted = false;
        int attempts = 10;
        for (int h = 0; h <= attempts; ++h) {
            const double share = std::ldexp(1.0, -h);
            for (std::size_t k = 0; k < buses; ++k) {
                if (L.angleOf[k] >= 0) x.theta[k] = start.theta[k] - share * dx[std::size_t(L.angleOf[k])];
                if (L.voltageOf[k] >= 0) {
                    const double v = start.v[k] - share * dx[std::size_t(L.voltageOf[k])];
                    x.v[k] = v > 0.0 ? v : 1e-5;
                }
            }
            for (int g = 0; g < L.genRows; ++g)
                x.gen[std::size_t(g)] = start.gen[std::size_t(g)] - share * genStep[std::size_t(g)];
            const double latest = evaluate<false>(c, L, terms, x, pCalc, qCalc, diagonal, f, fg, values.data());
            if (h == 10 && latest > 2.0 * largest) {
                attempts = 20;
                continue;
            }
            if (latest < largest) {
                largest = latest;
                accepted = true;
                break;
            }
        }
        const bool progressing = largest <= settings.tolerance ||
                                 (accepted && std::fabs(before - largest) / largest > settings.stagnation);
        if (!progressing) {
            out.reason = "stalled in iteration " + std::to_string(i);
            return out;
        }
    }
    out.voltage = x.v;
    out.angle = x.theta;
    out.pGen.resize(buses);
    out.qGen.resize(buses);
    for (std::size_t k = 0; k < buses; ++k) {
        out.pGen[k] = L.genP[k] >= 0 ? x.gen[std::size_t(L.genP[k])] : c.buses[k].pGen;
        out.qGen[k] = L.genQ[k] >= 0 ? x.gen[std::size_t(L.genQ[k])] : c.buses[k].qGen;
    }
    return out;
}

}  // namespace lean
