// Rectangle semantics and the two distance rules: the element rule rounds
// the nearest point (an exact half goes down), the polyline rule truncates
// toward zero.
#include <gtest/gtest.h>

#include "model/element.h"
#include "model/primitive_line.h"
#include "platform/geometry.h"

namespace norvale {
namespace {

// Checks the integer geometry that hit testing and repainting build on, from rectangles through
// single segments to whole polylines. Most tests walk a table of inputs with hand-computed
// results, and the segment table runs both distance rules on the same input so that their
// differences show side by side. Distances are squared throughout. The rubber band test is the
// exception: it is a sequence on one line, where each step depends on the state the previous one
// left. Here {10, 20, 14, 60} holds x from 10 to 13 and y from 20 to 59.
TEST(RectTest, ContainmentIsHalfOpen) {
  const Rect r{10, 20, 14, 60};
  struct Case { Point p; bool inside; };
  const Case cases[] = {
      {{10, 20}, true},  {{13, 59}, true},  {{14, 30}, false}, {{12, 60}, false},
      {{9, 30}, false},  {{12, 19}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(r.Contains(c.p), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_FALSE((Rect{14, 60, 10, 20}).Contains({12, 30})) << "an inverted rectangle holds nothing";
  EXPECT_FALSE((Rect{5, 5, 5, 5}).Contains({5, 5})) << "an empty rectangle holds nothing";
}

// Zero width alone makes an operand empty: {3, 3, 3, 9} is ignored despite its height, so it does
// not pull the left side to 3. Two empty operands give the zero rectangle, not a box around their
// positions.
TEST(RectTest, UnionIgnoresEmptyOperands) {
  struct Case { Rect a, b, expected; };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 15}, {0, 0, 20, 15}},
      {{0, 0, 0, 0}, {5, 5, 20, 15}, {5, 5, 20, 15}},
      {{5, 5, 20, 15}, {3, 3, 3, 9}, {5, 5, 20, 15}},
      {{1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Rect::Union(c.a, c.b), c.expected);
}

// The steps build on one another: sides are swapped into order, then moved out by 3 and 1, then
// shifted. Inflating the inverted rectangle first would move its sides the wrong way.
TEST(RectTest, NormalizeInflateOffset) {
  Rect r{10, 40, 2, 20};
  r.Normalize();
  EXPECT_EQ(r, (Rect{2, 20, 10, 40}));
  r.Inflate(3, 1);
  EXPECT_EQ(r, (Rect{-1, 19, 13, 41}));
  r.Offset(1, -19);
  EXPECT_EQ(r, (Rect{0, 0, 14, 22}));
  EXPECT_EQ(Rect::Spanning({5, 1}, {1, 5}), (Rect{1, 1, 5, 5}));
}

// Distances are squared and measured to the whole-pixel nearest point, not to the exact
// projection, so the two rules can disagree on both values.
struct SegmentCase {
  const char* what;
  Point p, a, b;
  int elementDistance;
  Point elementNearest;
  int polylineDistance;
  Point polylineNearest;
};

// Neither rule is nearer in general. For (2, 2) rounding gives 1 against 4, while for (5, 5) it
// gives 36 + 16 = 52 against 25 + 16 = 41 for truncation. A segment with equal ends counts as a
// point, which avoids dividing by its zero length.
TEST(SegmentRuleTest, ElementRoundsAndPolylineTruncates) {
  const SegmentCase cases[] = {
      {"degenerate segment", {3, 4}, {0, 0}, {0, 0}, 25, {0, 0}, 25, {0, 0}},
      {"projection before a", {-5, 3}, {0, 0}, {10, 0}, 34, {0, 0}, 34, {0, 0}},
      {"projection at t = 0", {0, 7}, {0, 0}, {10, 0}, 49, {0, 0}, 49, {0, 0}},
      {"projection beyond b", {14, 3}, {0, 0}, {10, 0}, 25, {10, 0}, 25, {10, 0}},
      // t = 0.25: t.d = (2.5, 2.5) goes down in both rules.
      {"exact half", {3, 2}, {0, 0}, {10, 10}, 1, {2, 2}, 1, {2, 2}},
      // t.d = (-2.5, -2.5): a half goes down to -3, truncation gives -2.
      {"negative exact half", {-3, -2}, {0, 0}, {-10, -10}, 1, {-3, -3}, 1, {-2, -2}},
      // Along (0,0)-(4,10): P = (2,2) gives t = 28/116, t.d = (0.97, 2.41):
      // rounding gives (1, 2), truncation (0, 2).
      {"fraction above a half", {2, 2}, {0, 0}, {4, 10}, 1, {1, 2}, 4, {0, 2}},
      // Negative direction: t.dx = -2.6 rounds to -3 but truncates to -2.
      {"negative direction", {-3, 1}, {0, 0}, {-10, 0}, 1, {-3, 0}, 1, {-3, 0}},
      {"negative fraction", {-26, 10}, {0, 0}, {-100, 0}, 100, {-26, 0}, 100, {-26, 0}},
      // t = 15/149, t.d = (-0.70, 1.01): rounding gives (-1, 1), truncation (0, 1).
      {"truncation toward zero", {5, 5}, {0, 0}, {-7, 10}, 52, {-1, 1}, 41, {0, 1}},
  };
  for (const SegmentCase& c : cases) {
    // No row expects (99, 99), so a function that failed to write its result would be caught.
    Point q{99, 99};
    EXPECT_EQ(SegmentDistance2(c.p, c.a, c.b, &q), c.elementDistance) << c.what;
    EXPECT_EQ(q, c.elementNearest) << c.what;
    Point t{99, 99};
    EXPECT_EQ(PolylineSegmentDistance2(c.p, c.a, c.b, &t), c.polylineDistance) << c.what;
    EXPECT_EQ(t, c.polylineNearest) << c.what;
  }
}

// Down means toward minus infinity, not toward zero, as ceil(v - 0.5) does: 2.5 gives ceil(2.0) =
// 2 and -2.5 gives ceil(-3.0) = -3.
TEST(SegmentRuleTest, RoundHalfDown) {
  struct Case { double v; int expected; };
  const Case cases[] = {{2.5, 2}, {2.51, 3}, {2.49, 2}, {-2.5, -3}, {-2.4, -2}, {-2.6, -3}, {0.0, 0}, {7.0, 7}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfDown(c.v), c.expected) << c.v;
}

// The four nodes form an open shape with three segments; the left side, from (0, 10) back to (0,
// 0), is not one. Index -1 appends, and the nearest point may be left out by passing null.
TEST(PolylineTest, DistanceTakesTheFirstNearestSegment) {
  PrimitiveLine line;
  line.AddNode({0, 0}, -1);
  EXPECT_EQ(line.Distance2({3, 4}, nullptr), 25) << "one node: the distance to it";
  line.AddNode({10, 0}, -1);
  line.AddNode({10, 10}, -1);
  line.AddNode({0, 10}, -1);
  Point q;
  // (5, 5) is 25 from the three segments; the first one keeps the point.
  EXPECT_EQ(line.Distance2({5, 5}, &q), 25);
  EXPECT_EQ(q, (Point{5, 0}));
  EXPECT_EQ(line.Distance2({12, 6}, &q), 4);
  EXPECT_EQ(q, (Point{10, 6}));
}

// The limit is strict, 15 fails and 16 passes, and an equal later segment does not replace the
// first. The end points are compared only when one was found.
TEST(PolylineTest, LongestSegmentNeedsMoreThanFifteenPixels) {
  struct Case { const char* what; std::vector<Point> nodes; bool found; Point a, b; };
  const Case cases[] = {
      {"single node", {{0, 0}}, false, {}, {}},
      {"exactly 15 long", {{0, 0}, {15, 0}, {15, 9}}, false, {}, {}},
      {"16 long", {{0, 0}, {16, 0}, {16, 9}}, true, {0, 0}, {16, 0}},
      {"first on ties", {{0, 0}, {0, 20}, {20, 20}}, true, {0, 0}, {0, 20}},
      {"later longer", {{0, 0}, {0, 20}, {30, 20}}, true, {0, 20}, {30, 20}},
  };
  for (const Case& c : cases) {
    PrimitiveLine line;
    for (Point p : c.nodes) line.AddNode(p, -1);
    Point a, b;
    EXPECT_EQ(line.LongestSegment(a, b), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(a, c.a) << c.what;
      EXPECT_EQ(b, c.b) << c.what;
    }
  }
}

TEST(PolylineTest, RubberBandAndFinishing) {
  PrimitiveLine line;
  // Leaves the line with one node; the rubber point then starts on it.
  line.SetNode({10, 10}, 0);
  line.StartDrawing();
  EXPECT_FALSE(line.IsFinished());
  EXPECT_EQ(line.GetRubberPoint(), (Point{10, 10}));
  Rect changed;
  line.RubberBand({30, 5}, changed);
  EXPECT_EQ(changed, (Rect{10, 5, 30, 10}));
  // The old rubber point (30, 5) has to be included, or the band drawn to it earlier would stay on
  // screen: x 10 to 30 and y 5 to 40 come from (10, 10), (30, 5) and (20, 40).
  line.RubberBand({20, 40}, changed);
  EXPECT_EQ(changed, (Rect{10, 5, 30, 40})) << "spans the last node, the new and the old rubber point";
  // Turns the rubber point into the last node, so the count goes from 1 to 2. After this
  // RubberBand no longer moves anything.
  line.FinishAtRubber(true);
  EXPECT_TRUE(line.IsFinished());
  EXPECT_EQ(line.GetCount(), 2);
  EXPECT_EQ(line.GetNode(-1), (Point{20, 40}));
  line.RubberBand({99, 99}, changed);
  EXPECT_EQ(changed, line.GetBounds()) << "a finished line reports its bounds";
  EXPECT_EQ(line.GetRubberPoint(), (Point{20, 40}));
}

}  // namespace
}  // namespace norvale
