// The points a continuation trace has written, kept as lambda and a few signed
// sums of the state, so that a trace that comes back to a point it has written
// (a cycle at a limit switch, a retrace of the curve) can be told apart from
// one that moves on.
#ifndef RETURNING_POINTS_H
#define RETURNING_POINTS_H

#include <array>
#include <vector>

class ReturningPoints {
public:
    // Points are equal when lambda and every state value agree within
    // `tolerance` (the state compared through its signed sums).
    explicit ReturningPoints(double tolerance) : tolerance(tolerance) {}

    // Notes a written point; true when it returns to an earlier one. The
    // point just before does not count: a limit landing or switch writes its
    // point again, and a step cut to almost nothing at a limit moves by less
    // than the tolerance.
    bool Returns(double lambda, const std::vector<double>& state);
    // How many of the noted points returned.
    int Count() const { return returning; }

private:
    static constexpr int kSums = 4;
    struct Point {
        double lambda;
        std::array<double, kSums> sums;
    };
    Point Summarize(double lambda, const std::vector<double>& state) const;
    bool Equal(const Point& a, const Point& b, double sumTolerance) const;

    double tolerance;
    std::vector<Point> points;
    int returning = 0;
};

#endif
