// The record of a trace's written points: what counts as coming back to one.
#include <gtest/gtest.h>

#include <vector>

#include "analyses/returning_points.h"

namespace {

// A state of many values (a large network's angles and voltages) that moves
// a little with each point; `spread` moves a few values far more, as the
// weakest buses do near the nose.
std::vector<double> state(double position, double spread = 0.0) {
    std::vector<double> values(4000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0 - 1e-3 * position * (1.0 + 1e-4 * i);
    for (std::size_t i = 0; i < 5; ++i) values[i * 7] += spread;
    return values;
}

TEST(ReturningPoints, ATraceThatMovesOnAndItsLandingRepeatsDoNotReturn) {
    ReturningPoints points(1e-6);
    for (int k = 0; k < 50; ++k) EXPECT_FALSE(points.Returns(0.01 * k, state(k)));
    // A landing written again, twice, and a step cut to almost nothing at a
    // limit (a chain of points each within the tolerance of the one before).
    EXPECT_FALSE(points.Returns(0.5, state(50)));
    EXPECT_FALSE(points.Returns(0.5, state(50)));
    EXPECT_FALSE(points.Returns(0.5 + 6e-7, state(50)));
    EXPECT_FALSE(points.Returns(0.5 + 1.2e-6, state(50)));
    EXPECT_EQ(points.Count(), 0);
}

TEST(ReturningPoints, ACycleAndAStepBackToAnEarlierPointReturn) {
    ReturningPoints points(1e-6);
    EXPECT_FALSE(points.Returns(0.30, state(1)));
    EXPECT_FALSE(points.Returns(0.40, state(2)));
    EXPECT_FALSE(points.Returns(0.45, state(3)));
    // Back to the second point within the tolerance, value by value.
    std::vector<double> near = state(2);
    for (std::size_t i = 0; i < near.size(); ++i) near[i] += (i % 2 ? 0.9e-6 : -0.9e-6);
    EXPECT_TRUE(points.Returns(0.40 + 0.9e-6, near));
    EXPECT_TRUE(points.Returns(0.45, state(3)));
    EXPECT_TRUE(points.Returns(0.40, state(2)));
    EXPECT_EQ(points.Count(), 3);
}

TEST(ReturningPoints, PointsApartInLambdaOrInAFewValuesAreNotTheSame) {
    ReturningPoints points(1e-6);
    EXPECT_FALSE(points.Returns(0.7, state(5)));
    EXPECT_FALSE(points.Returns(0.8, state(6)));
    // The same state at another lambda.
    EXPECT_FALSE(points.Returns(0.7 + 3e-6, state(5)));
    // The other branch at the same lambda, close to the nose: five of 4,000
    // values lower by 1e-3, the rest the same.
    EXPECT_FALSE(points.Returns(0.8 + 1e-3, state(6)));
    EXPECT_FALSE(points.Returns(0.7, state(5, -1e-3)));
    EXPECT_EQ(points.Count(), 0);
}

}  // namespace
