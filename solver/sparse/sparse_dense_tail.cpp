// The dense trailing block of the factors' working form. The last steps of a
// meshed network's factors fill most of their square; there the block's upper
// rows and lower columns are also kept as dense arrays, zero where the
// structure holds no entry, and refactorization and forward substitution run
// over contiguous stretches instead of indexed ones.
//
// Every entry the structure holds sees the operations of the sparse walk in
// the same order (each entry is updated by the earlier steps in ascending
// order, whether the walk goes by rows or by columns). The other operations
// subtract a product with a stored zero, which leaves the value as it is as
// long as that value is not -0 and the other factor is finite: entries
// outside the structure start at +0 and stay there, and a subtraction yields
// -0 only from -0. So a row whose entries in the block include a -0, and a
// multiplier that is not finite, take the sparse walk instead; then the
// results are the sparse walk's, bit for bit.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "sparse/scaled_subtract.h"
#include "solver.h"
#include "sparse/sparse_internals.h"

namespace {

using Pair = LanePair;
using Quad = LaneQuad;

#ifdef SCALED_SUBTRACT_QUADS
#define DENSE_TAIL_QUADS 1
const bool quadsSupported = quadLanesSupported();
const bool octetsSupported = octetLanesSupported();
#endif

// The same for `rows` work rows (1 to 4) and one u: each u[t] is read once.
template <class Lanes, std::size_t width, int rows>
inline void subtractScaledRowsLanes(double* const* w, const double* __restrict u, const double* s, std::size_t from,
                                    std::size_t to) {
    double* __restrict w0 = w[0];
    double* __restrict w1 = rows > 1 ? w[1] : nullptr;
    double* __restrict w2 = rows > 2 ? w[2] : nullptr;
    double* __restrict w3 = rows > 3 ? w[3] : nullptr;
    Lanes s0, s1, s2, s3;
    for (std::size_t l = 0; l < width; ++l) {
        s0[l] = s[0];
        s1[l] = rows > 1 ? s[1] : 0.0;
        s2[l] = rows > 2 ? s[2] : 0.0;
        s3[l] = rows > 3 ? s[3] : 0.0;
    }
    auto one = [](double* __restrict row, const Lanes& b, const Lanes& sv, std::size_t t) {
        Lanes a;
        std::memcpy(&a, row + t, sizeof a);
        a = a - sv * b;
        std::memcpy(row + t, &a, sizeof a);
    };
    std::size_t t = from;
    for (; t + width <= to; t += width) {
        Lanes b;
        std::memcpy(&b, u + t, sizeof b);
        one(w0, b, s0, t);
        if constexpr (rows > 1) one(w1, b, s1, t);
        if constexpr (rows > 2) one(w2, b, s2, t);
        if constexpr (rows > 3) one(w3, b, s3, t);
    }
    for (; t < to; ++t) {
        w0[t] = w0[t] - s[0] * u[t];
        if constexpr (rows > 1) w1[t] = w1[t] - s[1] * u[t];
        if constexpr (rows > 2) w2[t] = w2[t] - s[2] * u[t];
        if constexpr (rows > 3) w3[t] = w3[t] - s[3] * u[t];
    }
}

template <class Lanes, std::size_t width>
inline void subtractScaledRowsAny(double* const* w, const double* u, const double* s, int rows, std::size_t from,
                                  std::size_t to) {
    switch (rows) {
        case 1: subtractScaledRowsLanes<Lanes, width, 1>(w, u, s, from, to); break;
        case 2: subtractScaledRowsLanes<Lanes, width, 2>(w, u, s, from, to); break;
        case 3: subtractScaledRowsLanes<Lanes, width, 3>(w, u, s, from, to); break;
        default: subtractScaledRowsLanes<Lanes, width, 4>(w, u, s, from, to); break;
    }
}

void subtractScaledRowsPairs(double* const* w, const double* u, const double* s, int rows, std::size_t from,
                             std::size_t to) {
    subtractScaledRowsAny<Pair, 2>(w, u, s, rows, from, to);
}

#ifdef DENSE_TAIL_QUADS
__attribute__((target("avx2"))) void subtractScaledRowsQuads(double* const* w, const double* u, const double* s,
                                                              int rows, std::size_t from, std::size_t to) {
    subtractScaledRowsAny<Quad, 4>(w, u, s, rows, from, to);
}
#endif

// w[r][t] = w[r][t] - s[r] * u[t] for from <= t < to and r < rows (at most 4).
void subtractScaledRows(double* const* w, const double* u, const double* s, int rows, std::size_t from,
                        std::size_t to) {
#ifdef DENSE_TAIL_QUADS
    if (quadsSupported) return subtractScaledRowsQuads(w, u, s, rows, from, to);
#endif
    subtractScaledRowsPairs(w, u, s, rows, from, to);
}

bool isFinite(double s) { return s - s == 0.0; }

// Four consecutive finished rows k .. k+3 applied to `tile` work rows from
// column k + 4 on, each entry updated by the four in ascending order:
// w[j] = (((w[j] - s0 u0[j]) - s1 u1[j]) - s2 u2[j]) - s3 u3[j]. Each stretch
// of the four upper rows is read once for all the work rows.
template <class Lanes, std::size_t width, int tile>
[[gnu::always_inline]] inline void subtractFourRowsTile(double* const* w, const double* const* u, const double (*s)[4], std::size_t from,
                                 std::size_t to) {
    const double* __restrict u0 = u[0];
    const double* __restrict u1 = u[1];
    const double* __restrict u2 = u[2];
    const double* __restrict u3 = u[3];
    Lanes sv[tile][4];
    for (int r = 0; r < tile; ++r)
        for (int m = 0; m < 4; ++m) {
            double lanes[width];
            for (std::size_t l = 0; l < width; ++l) lanes[l] = s[r][m];
            std::memcpy(&sv[r][m], lanes, sizeof lanes);
        }
    std::size_t t = from;
    for (; t + width <= to; t += width) {
        Lanes b0, b1, b2, b3;
        std::memcpy(&b0, u0 + t, sizeof b0);
        std::memcpy(&b1, u1 + t, sizeof b1);
        std::memcpy(&b2, u2 + t, sizeof b2);
        std::memcpy(&b3, u3 + t, sizeof b3);
        for (int r = 0; r < tile; ++r) {
            double* __restrict row = w[r];
            Lanes a;
            std::memcpy(&a, row + t, sizeof a);
            a = a - sv[r][0] * b0;
            a = a - sv[r][1] * b1;
            a = a - sv[r][2] * b2;
            a = a - sv[r][3] * b3;
            std::memcpy(row + t, &a, sizeof a);
        }
    }
    for (; t < to; ++t)
        for (int r = 0; r < tile; ++r) {
            double a = w[r][t];
            a = a - s[r][0] * u0[t];
            a = a - s[r][1] * u1[t];
            a = a - s[r][2] * u2[t];
            a = a - s[r][3] * u3[t];
            w[r][t] = a;
        }
}

// The same for `rows` work rows (at most 4), `largestTile` of them at a time.
template <class Lanes, std::size_t width, int largestTile>
[[gnu::always_inline]] inline void subtractFourRowsLanes(double* const* w, const double* const* u, const double (*s)[4], int rows,
                                  std::size_t from, std::size_t to) {
    int r = 0;
    for (; r + largestTile <= rows; r += largestTile)
        subtractFourRowsTile<Lanes, width, largestTile>(w + r, u, s + r, from, to);
    if constexpr (largestTile > 3)
        if (rows - r == 3) return subtractFourRowsTile<Lanes, width, 3>(w + r, u, s + r, from, to);
    if constexpr (largestTile > 2)
        if (rows - r == 2) return subtractFourRowsTile<Lanes, width, 2>(w + r, u, s + r, from, to);
    if (rows - r == 1) subtractFourRowsTile<Lanes, width, 1>(w + r, u, s + r, from, to);
}

void subtractFourRowsPairs(double* const* w, const double* const* u, const double (*s)[4], int rows, std::size_t from,
                           std::size_t to) {
    subtractFourRowsLanes<Pair, 2, 2>(w, u, s, rows, from, to);
}

#ifdef DENSE_TAIL_QUADS
__attribute__((target("avx2"))) void subtractFourRowsQuads(double* const* w, const double* const* u,
                                                            const double (*s)[4], int rows, std::size_t from,
                                                            std::size_t to) {
    subtractFourRowsLanes<Quad, 4, 2>(w, u, s, rows, from, to);
}

using Octet = double __attribute__((vector_size(64)));
__attribute__((target("avx512f"))) void subtractFourRowsOctets(double* const* w, const double* const* u,
                                                                const double (*s)[4], int rows, std::size_t from,
                                                                std::size_t to) {
    subtractFourRowsLanes<Octet, 8, 4>(w, u, s, rows, from, to);
}
#endif

void subtractFourRows(double* const* w, const double* const* u, const double (*s)[4], int rows, std::size_t from,
                      std::size_t to) {
#ifdef DENSE_TAIL_QUADS
    if (octetsSupported) return subtractFourRowsOctets(w, u, s, rows, from, to);
    if (quadsSupported) return subtractFourRowsQuads(w, u, s, rows, from, to);
#endif
    subtractFourRowsPairs(w, u, s, rows, from, to);
}

// Empties the block's arrays for a block of `order` steps (0: none), giving
// back the storage far beyond what it needs.
void emptyDenseArrays(SparseFactorForm& f, std::size_t order) {
    EmptyFor(f.denseUpper, order * order);
    EmptyFor(f.denseLower, order * order);
    EmptyFor(f.denseWork, order * order);
    EmptyFor(f.blockLowerStart, order);
    EmptyFor(f.plainRow, order);
    EmptyFor(f.upperFinite, order);
    f.groupRows = 0;
    f.groupStart.clear();
    f.groupColumn.clear();
    f.fourRowRunStart.clear();
    f.fourRowRuns.clear();
    if (order == 0) {
        EmptyFor(f.laneWork, 0);
        EmptyFor(f.stepUpperFinite, 0);
    }
}

// The stretches where each four consecutive upper rows of the block,
// k .. k+3 from its first on, hold entries from column k+4 on: whole runs of
// eight columns counted from k+4 that hold one, joined across gaps of fewer
// than three runs (the call for a stretch costs about that much).
void buildFourRowRuns(SparseFactorForm& f, int n) {
    const int first = f.denseFirst;
    std::vector<std::uint8_t> held;
    f.fourRowRunStart.push_back(0);
    for (int k = first; k + 3 <= n; k += 4) {
        const std::size_t from = std::size_t(k) + 4, end = std::size_t(n) + 1;
        held.assign((end - std::min(from, end) + 7) / 8, 0);
        for (int m = 0; m < 4; ++m)
            for (std::uint32_t u = f.upperStart[std::size_t(k + m)]; u < f.upperStart[std::size_t(k + m) + 1]; ++u)
                if (std::size_t(f.upperColumn[u]) >= from) held[(std::size_t(f.upperColumn[u]) - from) / 8] = 1;
        for (std::size_t c = 0; c < held.size(); ++c) {
            if (!held[c]) continue;
            std::size_t last = c;  // the stretch's last run that holds an entry
            for (std::size_t d = c + 1; d < held.size() && d <= last + 3; ++d)
                if (held[d]) last = d;
            f.fourRowRuns.push_back({from + 8 * c, std::min(end, from + 8 * (last + 1))});
            c = last;
        }
        f.fourRowRunStart.push_back(std::uint32_t(f.fourRowRuns.size()));
    }
}

// Rows of the block eliminated together by the rows before it: as many as
// the widest lanes the processor has hold, at most `most` (0: no bound).
int groupRowsOfLanes(int most) {
#ifdef DENSE_TAIL_QUADS
    if (octetsSupported && (most == 0 || most >= 8)) return 8;
    if (quadsSupported && (most == 0 || most >= 4)) return 4;
#endif
    return 2;
}

// The groups of the block's rows and the union of each group's lower
// columns before the block (a mark per step tells the columns met).
void buildRowGroups(SparseFactorForm& f, int n, int mostRows) {
    const int first = f.denseFirst;
    const int rows = groupRowsOfLanes(mostRows);
    std::vector<std::uint8_t> met(std::size_t(first), 0);
    std::vector<std::int32_t> columns;
    f.groupStart.push_back(0);
    for (int i0 = first; i0 <= n; i0 += rows) {
        columns.clear();
        for (int i = i0; i < i0 + rows && i <= n; ++i)
            for (std::uint32_t t = f.lowerStart[std::size_t(i)]; t < f.blockLowerStart[std::size_t(i - first)]; ++t)
                if (!met[std::size_t(f.lowerColumn[t])]) {
                    met[std::size_t(f.lowerColumn[t])] = 1;
                    columns.push_back(f.lowerColumn[t]);
                }
        std::sort(columns.begin(), columns.end());
        for (const std::int32_t c : columns) met[std::size_t(c)] = 0;
        f.groupColumn.insert(f.groupColumn.end(), columns.begin(), columns.end());
        f.groupStart.push_back(std::uint32_t(f.groupColumn.size()));
    }
    // Room to align the storage to 64 bytes.
    const std::size_t lanes = (std::size_t(n) + 1) * std::size_t(rows) + 8;
    EmptyFor(f.laneWork, lanes);
    f.laneWork.assign(lanes, 0.0);
    EmptyFor(f.stepUpperFinite, std::size_t(first));
    f.stepUpperFinite.assign(std::size_t(first), 0);
    f.groupRows = rows;
}

}  // namespace

bool IsMinusZero(double v) { return v == 0.0 && std::signbit(v); }

void BuildDenseTail(SparseFactorForm& f, int n, int minimumOrder, double costRatio, double overhead, int groupRows) {
    f.denseFirst = 0;
    f.denseOrder = 0;
    // Without a block the arrays of an earlier one give their storage back.
    auto noBlock = [&f] { emptyDenseArrays(f, 0); };
    if (!f.built || n < minimumOrder || minimumOrder < 1) return noBlock();
    // Work of the steps k >= b: their lower columns' entries times the
    // length of their upper parts (all of it in the block of steps b..n)
    // walked sparsely, or times n - k over the dense arrays.
    constexpr int largestOrder = 1200;  // 35 MB for the three dense arrays
    // Only rows of the largest block hold lower entries in its columns.
    const int lowest = std::max(1, n - largestOrder + 1);
    std::vector<double> lowerCount(std::size_t(n) + 1, 0.0);
    for (int i = lowest; i <= n; ++i)
        for (std::uint32_t t = f.lowerStart[std::size_t(i)]; t < f.lowerStart[std::size_t(i) + 1]; ++t)
            if (f.lowerColumn[t] >= lowest) lowerCount[std::size_t(f.lowerColumn[t])] += 1.0;
    double gain = 0.0, best = 0.0;
    int first = 0;
    for (int b = n; b >= lowest; --b) {
        const double upper = double(f.upperStart[std::size_t(b) + 1] - f.upperStart[std::size_t(b)]);
        const double order = double(n - b + 1);
        gain += lowerCount[std::size_t(b)] * (upper - costRatio * double(n - b));
        if (n - b + 1 >= minimumOrder && gain - overhead * order * order > best) {
            best = gain - overhead * order * order;
            first = b;
        }
    }
    if (first == 0) return noBlock();
    const int order = n - first + 1;
    emptyDenseArrays(f, std::size_t(order));
    try {
        f.denseUpper.assign(std::size_t(order) * std::size_t(order), 0.0);
        f.denseLower.assign(std::size_t(order) * std::size_t(order), 0.0);
        f.blockLowerStart.assign(std::size_t(order), 0);
        for (int i = first; i <= n; ++i) {
            std::uint32_t t = f.lowerStart[std::size_t(i)];
            const std::uint32_t end = f.lowerStart[std::size_t(i) + 1];
            while (t < end && f.lowerColumn[t] < first) ++t;
            f.blockLowerStart[std::size_t(i - first)] = t;
        }
        f.denseFirst = first;
        buildRowGroups(f, n, groupRows);
        buildFourRowRuns(f, n);
    } catch (const std::bad_alloc&) {
        f.denseFirst = 0;
        emptyDenseArrays(f, 0);
        return;
    }
    f.denseOrder = order;
    LoadDenseTailValues(f);
}

void StoreDenseTailRow(SparseFactorForm& f, int i) {
    const int first = f.denseFirst;
    const std::size_t order = std::size_t(f.denseOrder);
    double* upper = f.denseUpper.data() + std::size_t(i - first) * order - std::size_t(first);
    bool finite = true;
    for (std::uint32_t u = f.upperStart[std::size_t(i)]; u < f.upperStart[std::size_t(i) + 1]; ++u) {
        upper[f.upperColumn[u]] = f.upperValue[u];
        finite = finite && isFinite(f.upperValue[u]);
    }
    if (f.upperFinite.size() != order) f.upperFinite.assign(order, 0);
    f.upperFinite[std::size_t(i - first)] = finite ? 1 : 0;
    double* lower = f.denseLower.data() + std::size_t(i - first);
    for (std::uint32_t t = f.blockLowerStart[std::size_t(i - first)]; t < f.lowerStart[std::size_t(i) + 1]; ++t)
        lower[std::size_t(f.lowerColumn[t] - first) * order] = f.lowerValue[t];
}

void LoadDenseTailValues(SparseFactorForm& f) {
    if (f.denseFirst == 0) return;
    for (int i = f.denseFirst; i < f.denseFirst + f.denseOrder; ++i) StoreDenseTailRow(f, i);
}

void ForwardSubstituteDenseTail(const SparseFactorForm& f, double* work) {
    const int first = f.denseFirst;
    const int last = first + f.denseOrder - 1;
    const std::size_t order = std::size_t(f.denseOrder);
    // The sparse walk from step `from` on: row by row, the lower entries of
    // columns `from` and later.
    auto byRows = [&](int from) {
        for (int i = from + 1; i <= last; ++i) {
            double sum = work[i];
            const std::uint32_t end = f.lowerStart[std::size_t(i) + 1];
            std::uint32_t t = f.blockLowerStart[std::size_t(i - first)];
            while (t < end && f.lowerColumn[t] < from) ++t;
            for (; t < end; ++t) sum = sum - work[f.lowerColumn[t]] * f.lowerValue[t];
            work[i] = sum;
        }
    };
    for (int i = first; i <= last; ++i)
        if (IsMinusZero(work[i])) return byRows(first);
    for (int k = first; k < last; ++k) {
        const double source = work[k];
        if (!isFinite(source)) return byRows(k);
        const double* lower = f.denseLower.data() + std::size_t(k - first) * order + std::size_t(k + 1 - first);
        subtractScaled(work + k + 1, lower, source, std::size_t(last - k));
    }
}

namespace {

// Each row of the block eliminated by the rows before the block: its lower
// part there is final, its entries in the block go to its dense work row.
// No row of the block needs another for this.
void EliminateBeforeBlock(SparseFactorForm& f, SparseElement* const* heads, const std::uint32_t* length, double* work,
                          int i) {
    const int first = f.denseFirst;
    const std::size_t order = std::size_t(f.denseOrder);
    const double* pivots = f.pivot.data();
    SparseElement* const head = heads[i];
    const std::uint32_t lowerFirst = f.lowerStart[std::size_t(i)];
    const std::uint32_t sparseEnd = f.blockLowerStart[std::size_t(i - first)];
    bool plain = true;
    for (std::uint32_t t = 0; t < length[i]; ++t) {
        work[head[t].column] = head[t].value;
        if (head[t].column >= first && IsMinusZero(head[t].value)) plain = false;
    }
    f.plainRow[std::size_t(i - first)] = plain ? 1 : 0;
    EliminateByFinishedRows(work, f.lowerColumn.data(), lowerFirst, sparseEnd, f.upperStart.data(),
                            f.upperColumn.data(), f.upperValue.data(), pivots, f.pairedWithNext.data());
    for (std::uint32_t t = lowerFirst; t < sparseEnd; ++t) {
        f.lowerValue[t] = work[f.lowerColumn[t]];
        work[f.lowerColumn[t]] = 0.0;
    }
    double* row = f.denseWork.data() + std::size_t(i - first) * order - std::size_t(first);
    std::memset(row + first, 0, order * sizeof(double));
    for (std::uint32_t t = 0; t < length[i]; ++t)
        if (head[t].column >= first) {
            row[head[t].column] = work[head[t].column];
            work[head[t].column] = 0.0;
        }
}

constexpr int panel = 4;

// The panel of rows i0 .. i0+3 of the block (fewer at its end): every
// finished row k before it is applied to all of its rows that hold an entry
// in column k (the dense upper row read once for all); then its rows in
// turn, each finished and applied to the ones after it. A finished row goes
// to the form and the dense arrays. False when a pivot is negligible (that
// row, *stopped, is stored unscaled); *reciprocal is the reciprocal pivot of
// the last row finished.
bool RefactorPanel(SparseFactorForm& f, int i0, double* reciprocal, int* stopped) {
    const int first = f.denseFirst;
    const int n = first + f.denseOrder - 1;
    const std::size_t order = std::size_t(f.denseOrder);
    double* pivots = f.pivot.data();
    auto rowOf = [&](int i) { return f.denseWork.data() + std::size_t(i - first) * order - std::size_t(first); };
    const int rows = std::min(panel, n - i0 + 1);
    std::uint32_t next[panel], end[panel];
    for (int p = 0; p < rows; ++p) {
        next[p] = f.blockLowerStart[std::size_t(i0 + p - first)];
        end[p] = f.lowerStart[std::size_t(i0 + p) + 1];
    }
    // Applies finished row k to the panel's rows from `from` on that hold column k.
    auto apply = [&](int k, int from) {
        double* dense[panel];
        double sources[panel];
        int count = 0;
        bool held[panel] = {};
        for (int p = from; p < rows; ++p) {
            if (next[p] >= end[p] || f.lowerColumn[next[p]] != k) continue;
            ++next[p];
            held[p] = true;
            double* row = rowOf(i0 + p);
            const double multiplierSource = row[k];
            if (f.plainRow[std::size_t(i0 + p - first)] && isFinite(multiplierSource)) {
                dense[count] = row;
                sources[count] = multiplierSource;
                ++count;
            } else {
                for (std::uint32_t u = f.upperStart[std::size_t(k)]; u < f.upperStart[std::size_t(k) + 1]; ++u)
                    row[f.upperColumn[u]] = row[f.upperColumn[u]] - multiplierSource * f.upperValue[u];
            }
        }
        if (count > 0) {
            const double* upper = f.denseUpper.data() + std::size_t(k - first) * order - std::size_t(first);
            subtractScaledRows(dense, upper, sources, count, std::size_t(k + 1), std::size_t(n + 1));
        }
        for (int p = from; p < rows; ++p)
            if (held[p]) {
                double* row = rowOf(i0 + p);
                row[k] = row[k] * pivots[k];
            }
    };
    // Four finished rows at a time where the panel's rows and their values
    // allow it: a row without an entry in one of the four columns then
    // subtracts products with its +0 there, which change nothing (its
    // entries are not -0 and the four upper rows are finite); so do products
    // with the four rows' +0 where none of them holds an entry.
    bool plainPanel = true;
    for (int p = 0; p < rows; ++p) plainPanel = plainPanel && f.plainRow[std::size_t(i0 + p - first)];
    int k = first;
    for (; plainPanel && k + 4 <= i0; k += 4) {
        const double* upper[4];
        bool finite = true;
        for (int m = 0; m < 4; ++m) {
            upper[m] = f.denseUpper.data() + std::size_t(k + m - first) * order - std::size_t(first);
            finite = finite && f.upperFinite[std::size_t(k + m - first)];
        }
        // The multipliers of the four, each after the earlier ones' updates.
        double sources[panel][4];
        for (int p = 0; p < rows && finite; ++p) {
            const double* row = rowOf(i0 + p);
            sources[p][0] = row[k];
            sources[p][1] = row[k + 1] - sources[p][0] * upper[0][k + 1];
            sources[p][2] = (row[k + 2] - sources[p][0] * upper[0][k + 2]) - sources[p][1] * upper[1][k + 2];
            sources[p][3] = ((row[k + 3] - sources[p][0] * upper[0][k + 3]) - sources[p][1] * upper[1][k + 3]) -
                            sources[p][2] * upper[2][k + 3];
            for (int m = 0; m < 4; ++m) finite = finite && isFinite(sources[p][m]);
        }
        if (!finite) {
            for (int m = 0; m < 4; ++m) apply(k + m, 0);
            continue;
        }
        // Rows whose four multiplier sources are all zero take no part, and
        // the columns where the four upper rows hold no entry are passed.
        double* dense[panel];
        double active[panel][4];
        int count = 0;
        for (int p = 0; p < rows; ++p) {
            double* row = rowOf(i0 + p);
            for (int m = 1; m < 4; ++m) row[k + m] = sources[p][m];
            for (; next[p] < end[p] && f.lowerColumn[next[p]] < k + 4; ++next[p]) {
                const int c = f.lowerColumn[next[p]];
                row[c] = row[c] * pivots[c];
            }
            if (sources[p][0] == 0.0 && sources[p][1] == 0.0 && sources[p][2] == 0.0 && sources[p][3] == 0.0) continue;
            dense[count] = row;
            std::memcpy(active[count], sources[p], sizeof active[count]);
            ++count;
        }
        if (count == 0) continue;
        const std::size_t g = std::size_t(k - first) / 4;
        for (std::uint32_t r = f.fourRowRunStart[g]; r < f.fourRowRunStart[g + 1]; ++r)
            subtractFourRows(dense, upper, active, count, f.fourRowRuns[r].from, f.fourRowRuns[r].to);
    }
    for (; k < i0; ++k) apply(k, 0);
    for (int q = 0; q < rows; ++q) {
        const int i = i0 + q;
        const double* row = rowOf(i);
        const std::uint32_t upperFirst = f.upperStart[std::size_t(i)], upperEnd = f.upperStart[std::size_t(i) + 1];
        for (std::uint32_t t = f.blockLowerStart[std::size_t(i - first)]; t < end[q]; ++t)
            f.lowerValue[t] = row[f.lowerColumn[t]];
        const double pivot = row[i];
        for (std::uint32_t u = upperFirst; u < upperEnd; ++u) f.upperValue[u] = row[f.upperColumn[u]];
        const bool negligible = Solver::IsNegligible(pivot) != 0;
        pivots[i] = pivot;
        if (!negligible) {
            *reciprocal = 1.0 / pivot;
            pivots[i] = *reciprocal;
            for (std::uint32_t u = upperFirst; u < upperEnd; ++u) f.upperValue[u] = f.upperValue[u] * *reciprocal;
            StoreDenseTailRow(f, i);
        }
        if (negligible) {
            *stopped = i;
            return false;
        }
        if (q + 1 < rows) apply(i, q + 1);
    }
    return true;
}

// A group of the block's rows eliminated by the rows before the block side
// by side: row i0 + r in lane r of the lanes (column c of lane r at
// lanes[c * width + r]), each step of the union of the group's lower columns
// applied to all lanes at once. A lane whose row holds the step sees the
// operations EliminateBeforeBlock makes on that row, in the same order; in
// the other lanes the step's multiplier source is the +0 that its column
// holds there, and subtracting its products with a finite upper row changes
// nothing as long as the lane's values are not -0 (a subtraction yields -0
// only from -0, so values that start otherwise never are). So a group whose
// rows hold a -0 is left to EliminateBeforeBlock (false), and a step whose
// upper part is not finite is applied lane by lane to the rows holding it.
template <class Lanes, std::size_t width>
[[gnu::always_inline]] inline bool eliminateGroupLanes(SparseFactorForm& f, SparseElement* const* heads,
                                                        const std::uint32_t* length, double* lanes, int g, int i0,
                                                        int rows) {
    const int first = f.denseFirst;
    const int n = first + f.denseOrder - 1;
    const std::size_t order = std::size_t(f.denseOrder);
    const std::uint32_t* upperStart = f.upperStart.data();
    const std::int32_t* upperColumn = f.upperColumn.data();
    const double* upperValue = f.upperValue.data();
    const double* pivots = f.pivot.data();
    const std::uint8_t* paired = f.pairedWithNext.data();
    const std::uint8_t* finite = f.stepUpperFinite.data();
    const std::int32_t* steps = f.groupColumn.data();
    const std::uint32_t stepsFirst = f.groupStart[std::size_t(g)], stepsEnd = f.groupStart[std::size_t(g) + 1];
    auto at = [lanes](std::int32_t c) { return lanes + std::size_t(c) * width; };
    // Every place a lane's row holds lies in the union or in the block.
    auto clear = [&] {
        const Lanes zero = {};
        for (std::uint32_t p = stepsFirst; p < stepsEnd; ++p) std::memcpy(at(steps[p]), &zero, sizeof zero);
        for (int c = first; c <= n; ++c) std::memcpy(at(c), &zero, sizeof zero);
    };

    bool minusZero = false;
    for (int r = 0; r < rows; ++r) {
        const SparseElement* head = heads[i0 + r];
        for (std::uint32_t t = 0; t < length[i0 + r]; ++t) {
            at(head[t].column)[r] = head[t].value;
            minusZero |= std::bit_cast<std::uint64_t>(head[t].value) == std::uint64_t{1} << 63;
        }
    }
    if (minusZero) {
        clear();
        return false;
    }

    // While the group's steps run, the next group's elements are asked for,
    // a few lines a step, so that its scatter finds them near.
    int aheadRow = i0 + rows;
    const int aheadLast = std::min(n, aheadRow + rows - 1);
    const char* ahead = aheadRow <= aheadLast ? reinterpret_cast<const char*>(heads[aheadRow]) : nullptr;
    const char* aheadEnd = ahead ? reinterpret_cast<const char*>(heads[aheadRow] + length[aheadRow]) : nullptr;
    auto askAhead = [&] {
        for (int line = 0; line < 8 && ahead != nullptr; ++line) {
            __builtin_prefetch(ahead);
            ahead += 64;
            if (ahead >= aheadEnd) {
                if (++aheadRow > aheadLast) {
                    ahead = nullptr;
                } else {
                    ahead = reinterpret_cast<const char*>(heads[aheadRow]);
                    aheadEnd = reinterpret_cast<const char*>(heads[aheadRow] + length[aheadRow]);
                }
            }
        }
    };

    for (std::uint32_t p = stepsFirst; p < stepsEnd; ++p) {
        askAhead();
        const std::int32_t k = steps[p];
        const std::uint32_t u = upperStart[k], kEnd = upperStart[k + 1];
        if (!finite[k]) {
            for (int r = 0; r < rows; ++r) {
                const std::int32_t* lower = f.lowerColumn.data();
                const std::int32_t* from = lower + f.lowerStart[std::size_t(i0 + r)];
                const std::int32_t* to = lower + f.blockLowerStart[std::size_t(i0 + r - first)];
                if (!std::binary_search(from, to, k)) continue;
                const double multiplierSource = at(k)[r];
                for (std::uint32_t t = u; t < kEnd; ++t)
                    at(upperColumn[t])[r] = at(upperColumn[t])[r] - multiplierSource * upperValue[t];
                at(k)[r] = multiplierSource * pivots[k];
            }
            continue;
        }
        Lanes source;
        std::memcpy(&source, at(k), sizeof source);
        if (paired[k] && p + 1 < stepsEnd && steps[p + 1] == k + 1 && finite[k + 1]) {
            // Row k's upper part is k + 1 and then row k + 1's columns.
            Lanes nextSource, w;
            std::memcpy(&nextSource, at(k + 1), sizeof nextSource);
            nextSource = nextSource - source * upperValue[u];
            const double* firstValue = upperValue + u + 1;
            const std::int32_t* column = upperColumn + kEnd;
            const double* secondValue = upperValue + kEnd;
            const std::uint32_t count = upperStart[k + 2] - kEnd;
            for (std::uint32_t j = 0; j < count; ++j) {
                double* place = at(column[j]);
                std::memcpy(&w, place, sizeof w);
                w = (w - source * firstValue[j]) - nextSource * secondValue[j];
                std::memcpy(place, &w, sizeof w);
            }
            source = source * pivots[k];
            std::memcpy(at(k), &source, sizeof source);
            nextSource = nextSource * pivots[k + 1];
            std::memcpy(at(k + 1), &nextSource, sizeof nextSource);
            ++p;
            continue;
        }
        Lanes w;
        for (std::uint32_t t = u; t < kEnd; ++t) {
            double* place = at(upperColumn[t]);
            std::memcpy(&w, place, sizeof w);
            w = w - source * upperValue[t];
            std::memcpy(place, &w, sizeof w);
        }
        source = source * pivots[k];
        std::memcpy(at(k), &source, sizeof source);
    }

    for (int r = 0; r < rows; ++r) {
        const int i = i0 + r;
        for (std::uint32_t t = f.lowerStart[std::size_t(i)]; t < f.blockLowerStart[std::size_t(i - first)]; ++t)
            f.lowerValue[t] = at(f.lowerColumn[t])[r];
        f.plainRow[std::size_t(i - first)] = 1;
        double* row = f.denseWork.data() + std::size_t(i - first) * order - std::size_t(first);
        for (int c = first; c <= n; ++c) row[c] = at(c)[r];
    }
    clear();
    return true;
}

bool eliminateGroupPairs(SparseFactorForm& f, SparseElement* const* heads, const std::uint32_t* length,
                         double* lanes, int g, int i0, int rows) {
    return eliminateGroupLanes<Pair, 2>(f, heads, length, lanes, g, i0, rows);
}

#ifdef DENSE_TAIL_QUADS
__attribute__((target("avx2"))) bool eliminateGroupQuads(SparseFactorForm& f, SparseElement* const* heads,
                                                          const std::uint32_t* length, double* lanes, int g, int i0,
                                                          int rows) {
    return eliminateGroupLanes<Quad, 4>(f, heads, length, lanes, g, i0, rows);
}

__attribute__((target("avx512f"))) bool eliminateGroupOctets(SparseFactorForm& f, SparseElement* const* heads,
                                                              const std::uint32_t* length, double* lanes, int g,
                                                              int i0, int rows) {
    return eliminateGroupLanes<Octet, 8>(f, heads, length, lanes, g, i0, rows);
}
#endif

// The rows i0 .. i0 + rows - 1 of the block, group g, eliminated by the rows
// before the block on the lanes the groups were made for (as many rows as
// they hold); false when they are left to EliminateBeforeBlock.
bool eliminateGroup(SparseFactorForm& f, SparseElement* const* heads, const std::uint32_t* length, int g, int i0,
                    int rows) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(f.laneWork.data());
    double* lanes = f.laneWork.data() + (64 - at % 64) % 64 / sizeof(double);
#ifdef DENSE_TAIL_QUADS
    if (f.groupRows == 8) return eliminateGroupOctets(f, heads, length, lanes, g, i0, rows);
    if (f.groupRows == 4) return eliminateGroupQuads(f, heads, length, lanes, g, i0, rows);
#endif
    return eliminateGroupPairs(f, heads, length, lanes, g, i0, rows);
}

}  // namespace

int RefactorDenseTail(SparseFactorForm& f, SparseElement* const* heads, const std::uint32_t* length, double* work,
                      double* reciprocal) {
    const int first = f.denseFirst;
    const int n = first + f.denseOrder - 1;
    const std::size_t order = std::size_t(f.denseOrder);
    if (f.denseWork.size() != order * order) f.denseWork.assign(order * order, 0.0);
    if (f.plainRow.size() != order) f.plainRow.assign(order, 1);
    for (int g = 0, i0 = first; i0 <= n; ++g, i0 += f.groupRows) {
        const int rows = std::min(f.groupRows, n - i0 + 1);
        if (!eliminateGroup(f, heads, length, g, i0, rows))
            for (int i = i0; i < i0 + rows; ++i) EliminateBeforeBlock(f, heads, length, work, i);
    }
    int stopped = 0;
    for (int i0 = first; i0 <= n; i0 += panel)
        if (!RefactorPanel(f, i0, reciprocal, &stopped)) return stopped;
    return 0;
}
