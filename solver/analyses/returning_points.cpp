// Returning points of a continuation trace (see returning_points.h).
#include "analyses/returning_points.h"

#include <cmath>
#include <cstdint>

namespace {

// A fixed sign for value `index` of sum `sum`: the same on every run.
double sign(std::size_t index, int sum) {
    std::uint64_t z = static_cast<std::uint64_t>(index) * 4 + static_cast<std::uint64_t>(sum) + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return (z & 1) ? 1.0 : -1.0;
}

}  // namespace

// Each sum adds the state values with signs of its own: two states that agree
// within the tolerance value by value differ in a sum by about the square root
// of their size times it (a few times that at most: the signs do not follow
// the differences), while states apart in a few values (two branches at the
// same lambda near the nose) differ in every sum by about that much.
ReturningPoints::Point ReturningPoints::Summarize(double lambda, const std::vector<double>& state) const {
    Point point{lambda, {}};
    for (int k = 0; k < kSums; ++k) {
        double sum = 0.0;
        for (std::size_t i = 0; i < state.size(); ++i) sum += sign(i, k) * state[i];
        point.sums[k] = sum;
    }
    return point;
}

bool ReturningPoints::Equal(const Point& a, const Point& b, double sumTolerance) const {
    if (!(std::fabs(a.lambda - b.lambda) <= tolerance)) return false;
    for (int k = 0; k < kSums; ++k)
        if (!(std::fabs(a.sums[k] - b.sums[k]) <= sumTolerance)) return false;
    return true;
}

bool ReturningPoints::Returns(double lambda, const std::vector<double>& state) {
    const double sumTolerance = 4.0 * tolerance * std::sqrt(static_cast<double>(state.size() > 0 ? state.size() : 1));
    const Point point = Summarize(lambda, state);
    bool returns = false;
    if (!points.empty() && !Equal(point, points.back(), sumTolerance)) {
        for (std::size_t i = 0; i + 1 < points.size() && !returns; ++i)
            returns = Equal(point, points[i], sumTolerance);
    }
    points.push_back(point);
    if (returns) ++returning;
    return returns;
}
