// The DC estimate of the network between two buses: branch susceptances as
// weights, slack buses grounded at their starting angles, a conjugate-gradient
// solve of the remaining buses.
#include "newton/dc_transfer_estimate.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "records/type_codes.h"

namespace {

// Construction turns the network into a sparse weighted graph: buses reached from a slack bus get
// a matrix row, and one solve for their scheduled injections gives the angles kept in angle_.
// Between then solves the same matrix for a unit transfer between two buses and reads off their
// angle difference and equivalent reactance. Both go through solve, which changes no member, so
// one object can answer many pairs. The results reflect the generation, loads, taps and slack
// angles as they stood at construction.
constexpr int kNotJoined = -2;
// The negative codes share position_ with row numbers, so a value of 0 or more means the bus has
// an unknown angle.
constexpr int kSlack = -1;

// The DC weight of a branch: its series susceptance, on the from side's tap.
double branchWeight(const Branch& branch) {
    // A tap of zero or less counts as 1. With b = -10, a tap of 1 gives weight 10 and a tap of 0.5
    // gives 20.
    const double tap = branch.tap > 0.0 ? branch.tap : 1.0;
    return -branch.b / tap;
}

}  // namespace

DcTransferEstimate::DcTransferEstimate(const Network& network) {
    // ---- buses: slack buses, and the buses joined to one through branches ----
    int busCount = 0;
    for (const Bus* bus = network.busList; bus != nullptr; bus = bus->next) busCount = std::max(busCount, bus->index);
    position_.assign(busCount + 1, kNotJoined);
    slackAngle_.assign(busCount + 1, 0.0);
    std::deque<const Bus*> queue;
    for (const Bus* bus = network.busList; bus != nullptr; bus = bus->next) {
        if (bus->index <= 0 || !hasAnyLetter(bus->type, "S")) continue;
        position_[bus->index] = kSlack;
        slackAngle_[bus->index] = bus->angle;
        queue.push_back(bus);
    }
    int freeCount = 0;
    while (!queue.empty()) {
        const Bus* bus = queue.front();
        queue.pop_front();
        for (const Link<Branch>* l = bus->branchList; l != nullptr; l = l->next) {
            const Bus* other = l->item->fromBus == bus ? l->item->toBus : l->item->fromBus;
            // Numbering a bus on its first visit keeps parallel branches and loops from giving it
            // a second row.
            if (other->index <= 0 || position_[other->index] != kNotJoined) continue;
            position_[other->index] = freeCount++;
            queue.push_back(other);
        }
    }

    // ---- grounded weight matrix and injections ----
    diagonal_.assign(freeCount, 0.0);
    rowStart_.assign(freeCount + 1, 0);
    std::vector<double> injection(freeCount, 0.0);
    for (const Bus* bus = network.busList; bus != nullptr; bus = bus->next)
        if (bus->index > 0 && position_[bus->index] >= 0)
            injection[position_[bus->index]] = bus->activeGeneration - bus->loadP0;
    auto free = [this](const Bus* bus) { return bus->index > 0 ? position_[bus->index] : kNotJoined; };
    for (const Branch* br = network.branchList; br != nullptr; br = br->next) {
        const int f = free(br->fromBus), t = free(br->toBus);
        if (f == kNotJoined || t == kNotJoined) continue;
        const double w = branchWeight(*br);
        // This return comes before the solve that sets usable_ and angle_. A branch between two
        // slack buses is tested too, though it adds nothing to the matrix.
        if (!(w > 0.0) || !std::isfinite(w)) return;  // unusable: the model would not be definite
        if (f >= 0) {
            diagonal_[f] += w;
            if (t >= 0) ++rowStart_[f + 1];
            else injection[f] += w * slackAngle_[br->toBus->index];
        }
        if (t >= 0) {
            diagonal_[t] += w;
            if (f >= 0) ++rowStart_[t + 1];
            else injection[t] += w * slackAngle_[br->fromBus->index];
        }
    }
    // Row lengths become row starts: lengths 2, 1, 3, held as 0, 2, 1, 3, turn into 0, 2, 3, 6.
    for (int p = 0; p < freeCount; ++p) rowStart_[p + 1] += rowStart_[p];
    column_.assign(rowStart_[freeCount], 0);
    weight_.assign(rowStart_[freeCount], 0.0);
    // The write cursors are a copy because rowStart_ must keep the row starts for solve.
    std::vector<int> fill(rowStart_.begin(), rowStart_.end() - 1);
    for (const Branch* br = network.branchList; br != nullptr; br = br->next) {
        const int f = free(br->fromBus), t = free(br->toBus);
        if (f < 0 || t < 0) continue;
        const double w = branchWeight(*br);
        column_[fill[f]] = t;
        weight_[fill[f]++] = w;
        column_[fill[t]] = f;
        weight_[fill[t]++] = w;
    }

    // ---- the angles of the injections ----
    usable_ = solve(injection, &angle_);
}

// Returns false, leaving transfer untouched, when either bus has no usable position or a solve
// fails. A slack end gets no injection and counts as zero in the reactance, being grounded: a bus
// tied to a slack by one branch of weight 10 gives 0.1.
bool DcTransferEstimate::Between(const Bus* k, const Bus* m, DcTransfer* transfer) const {
    const int size = static_cast<int>(position_.size());
    if (!usable_ || k->index <= 0 || m->index <= 0 || k->index >= size || m->index >= size) return false;
    const int pk = position_[k->index], pm = position_[m->index];
    if (pk == kNotJoined || pm == kNotJoined) return false;
    auto angle = [this](const Bus* bus, int p) { return p >= 0 ? angle_[p] : slackAngle_[bus->index]; };
    std::vector<double> unit(diagonal_.size(), 0.0), x;
    // Adding rather than assigning lets the two entries cancel when k and m are the same bus,
    // giving a reactance of 0.
    if (pk >= 0) unit[pk] += 1.0;
    if (pm >= 0) unit[pm] -= 1.0;
    if (!solve(unit, &x)) return false;
    transfer->openAngle = angle(k, pk) - angle(m, pm);
    transfer->reactance = (pk >= 0 ? x[pk] : 0.0) - (pm >= 0 ? x[pm] : 0.0);
    return true;
}

// Conjugate gradients preconditioned by the diagonal, starting from zero, so the first residual is
// rhs itself. A zero rhs, or a system with no rows, returns zeros at once, which also avoids
// dividing zero by zero below. On false, x may hold an unfinished iterate.
bool DcTransferEstimate::solve(const std::vector<double>& rhs, std::vector<double>* x) const {
    const int n = static_cast<int>(diagonal_.size());
    x->assign(n, 0.0);
    double rhsNorm = 0.0;
    for (double v : rhs) rhsNorm += v * v;
    rhsNorm = std::sqrt(rhsNorm);
    if (rhsNorm == 0.0) return true;
    if (!std::isfinite(rhsNorm)) return false;
    std::vector<double> r = rhs, z(n), p(n), q(n);
    for (int i = 0; i < n; ++i) z[i] = r[i] / diagonal_[i];
    p = z;
    double rz = 0.0;
    for (int i = 0; i < n; ++i) rz += r[i] * z[i];
    // In exact arithmetic n steps suffice; rounding may need a few more.
    const int limit = 2 * n + 100;
    for (int step = 0; step < limit; ++step) {
        double pq = 0.0;
        for (int i = 0; i < n; ++i) {
            double s = diagonal_[i] * p[i];
            // Weights are stored positive, while the matrix's off-diagonal entries are their
            // negatives, hence the subtraction.
            for (int e = rowStart_[i]; e < rowStart_[i + 1]; ++e) s -= weight_[e] * p[column_[e]];
            q[i] = s;
            pq += p[i] * s;
        }
        // Written as a negated test so that a NaN also ends the solve.
        if (!(pq > 0.0)) return false;
        const double a = rz / pq;
        double residual = 0.0;
        for (int i = 0; i < n; ++i) {
            (*x)[i] += a * p[i];
            r[i] -= a * q[i];
            residual += r[i] * r[i];
        }
        if (std::sqrt(residual) <= 1e-10 * rhsNorm) return true;
        double rzNext = 0.0;
        for (int i = 0; i < n; ++i) {
            z[i] = r[i] / diagonal_[i];
            rzNext += r[i] * z[i];
        }
        const double beta = rzNext / rz;
        rz = rzNext;
        for (int i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    }
    return false;
}
