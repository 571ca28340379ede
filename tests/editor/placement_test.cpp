// Where placed elements end up: geometry, attachment reach, snap sides and
// the labels each class starts with.
#include <gtest/gtest.h>

#include "model/element_bus.h"
#include "model/element_ground.h"
#include "model/element_line.h"
#include "test_support.h"

namespace norvale {
namespace {

using testing::ModelFixture;

TEST(PlacementTest, BusBarLabelsAndName) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {100, 100});
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(bus->GetNumber(), (37u << 8) | 1u);
  // The click is the middle of the bar's top: the bar reaches 2 to each side and 40 down.
  EXPECT_EQ(bus->GetBounds(), (Rect{98, 100, 102, 140}));
  EXPECT_EQ(bus->GetP1(), (Point{100, 100}));
  // P2 lies 40 above P1 while the bar runs 40 below it, so use the bounds and not P1 and P2 to
  // find the bar.
  EXPECT_EQ(bus->GetP2(), (Point{100, 60}));
  EXPECT_EQ(bus->GetName(), "Bus1");
  ASSERT_EQ(bus->GetLabelTotal(), 2);
  EXPECT_EQ(bus->GetLabel(0).GetText(), "Bus1");
  EXPECT_EQ(bus->GetLabel(0).GetRect(), (Rect{85, 85, 85, 85}));
  // This starting text is fixed and has no degree sign; UpdateResults later replaces it with one
  // built from the data, such as "V=1@0" followed by the sign.
  EXPECT_EQ(bus->GetLabel(1).GetText(), "V=1.0@0.0");
  EXPECT_EQ(bus->GetLabel(1).GetRect(), (Rect{80, 143, 80, 143}));
  EXPECT_EQ(bus->GetLabelShown(), (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(bus->GetBrush().colour, kBlack);
  const auto& data = static_cast<NVElementBus*>(bus)->Data();
  EXPECT_EQ(data[bus_data::baseKv], 100.0);
  EXPECT_EQ(data[bus_data::voltage], 1.0);
  EXPECT_EQ(data[bus_data::desiredVoltage], 1.0);
}

// One placement and its expected geometry: p1 is the end that attaches, p2 the far end of the
// lead, bounds the symbol beyond it, and label the top left corner of the first label.
struct GroundCase {
  const char* what;
  int tool;
  Point click;
  bool attached;
  Point p1, p2;
  Rect bounds;
  Point label;
  const char* text;
};

// A bus at (100, 100): its centre line runs from (100, 100) to (100, 140).
TEST(PlacementTest, GroundElementsBesideABusOrFree) {
  // An attached element snaps to 20 beside the centre line: a click at (103, 120) gives P1 (120,
  // 120). The generator's lead adds 20, so P2 is (140, 120), and its 30 by 30 symbol starts 5
  // further on at 145. A free element keeps the clicked point as P1.
  const GroundCase cases[] = {
      {"generator right of the bar", kTypeGenerator, {103, 120}, true, {120, 120}, {140, 120},
       {145, 105, 175, 135}, {135, 138}, "Sg=1.0+j0.0"},
      {"generator left of the bar", kTypeGenerator, {97, 120}, true, {80, 120}, {60, 120},
       {25, 105, 55, 135}, {15, 138}, "Sg=1.0+j0.0"},
      {"generator far away hangs below", kTypeGenerator, {300, 300}, false, {300, 300}, {300, 320},
       {285, 325, 315, 355}, {275, 358}, "Sg=1.0+j0.0"},
      {"load on the centre line goes left", kTypeLoad, {100, 120}, true, {80, 120}, {50, 120},
       {40, 115, 45, 125}, {30, 100}, "Sl=1.0+j0.0"},
      {"load far away points right", kTypeLoad, {300, 300}, false, {300, 300}, {330, 300},
       {335, 295, 340, 305}, {325, 280}, "Sl=1.0+j0.0"},
      {"shunt hangs 10 below its point", kTypeShunt, {110, 130}, false, {110, 130}, {110, 140},
       {103, 147, 117, 177}, {122, 154}, "Y=0+j0"},
      {"shunt close to the bar", kTypeShunt, {104, 130}, true, {120, 130}, {120, 140},
       {113, 147, 127, 177}, {132, 154}, "Y=0+j0"},
  };
  for (const GroundCase& c : cases) {
    ModelFixture f;
    NVElement* bus = f.Place(kTypeBus, {100, 100});
    NVElement* e = f.Place(c.tool, c.click);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->GetP1(), c.p1) << c.what;
    EXPECT_EQ(e->GetP2(), c.p2) << c.what;
    EXPECT_EQ(e->GetBounds(), c.bounds) << c.what;
    EXPECT_EQ(e->GetLabel(0).GetRect().TopLeft(), c.label) << c.what;
    EXPECT_EQ(e->GetLabel(0).GetText(), c.text) << c.what;
    EXPECT_EQ(e->GetEndIds().first, c.attached ? bus->GetNumber() : 0u) << c.what;
    // The second end has its own marker because 0 already means an end that could attach but has
    // no bus.
    EXPECT_EQ(e->GetEndIds().second, kEndNotAttachable) << c.what;
    EXPECT_EQ(e->GetBrush().colour, kWhite) << c.what;
    // An attachment is stored on both sides, as the bus number in the element and as an entry in
    // the bus's list, so both are checked.
    const auto& list = static_cast<NVElementBus*>(bus)->GetConnections();
    EXPECT_EQ(list.size(), c.attached ? 1u : 0u) << c.what;
  }
}

// Orientation is true for the two attached generators, whose leads run sideways, and false for the
// free one, which hangs down. IsLeftward tells the sides of the bar apart.
TEST(PlacementTest, GeneratorOrientationAndSide) {
  ModelFixture f;
  f.Place(kTypeBus, {100, 100});
  auto* right = static_cast<NVElementGround*>(f.Place(kTypeGenerator, {103, 120}));
  auto* left = static_cast<NVElementGround*>(f.Place(kTypeGenerator, {97, 130}));
  auto* free = static_cast<NVElementGround*>(f.Place(kTypeGenerator, {400, 400}));
  EXPECT_TRUE(right->GetOrientation());
  EXPECT_FALSE(right->IsLeftward());
  EXPECT_TRUE(left->GetOrientation());
  EXPECT_TRUE(left->IsLeftward());
  EXPECT_FALSE(free->GetOrientation());
}

// Ground elements and line ends attach within squared distance 50 of the
// bar's centre line.
TEST(PlacementTest, AttachReachIsFifty) {
  struct Case { Point click; bool attached; };
  const Case cases[] = {
      {{107, 120}, true},   // 49
      {{108, 120}, false},  // 64
      {{107, 99}, true},    // 49 + 1 = 50, beyond the top
      {{107, 98}, false},   // 49 + 4 = 53
      {{93, 141}, true},    // 49 + 1 below the bottom, left side
  };
  for (const Case& c : cases) {
    // The four tools have to agree on the reach. The line is judged by its first click, which
    // becomes its first end.
    for (int tool : {kTypeGenerator, kTypeLoad, kTypeShunt, kTypeLine}) {
      ModelFixture f;
      NVElement* bus = f.Place(kTypeBus, {100, 100});
      NVElement* e = tool == kTypeLine ? f.DrawLine({c.click}) : f.Place(tool, c.click);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->GetEndIds().first == bus->GetNumber(), c.attached)
          << "tool " << tool << " at " << c.click.x << "," << c.click.y;
    }
  }
}

TEST(PlacementTest, LineRunsFromBusToBus) {
  ModelFixture f;
  NVElement* a = f.Place(kTypeBus, {100, 100});
  NVElement* b = f.Place(kTypeBus, {300, 100});
  // The first and last clicks are 5 and 4 from the centre lines, so both ends attach and snap 20
  // to the side they came from, x = 120 and x = 280. The middle node stays where it was clicked.
  auto* line = static_cast<NVElementLine*>(f.DrawLine({{105, 110}, {200, 150}, {296, 120}}));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetName(), "Line1");
  EXPECT_EQ(line->Polyline().Nodes(), (std::vector<Point>{{120, 110}, {200, 150}, {280, 120}}));
  EXPECT_EQ(line->GetEndIds(), std::make_pair(a->GetNumber(), b->GetNumber()));
  EXPECT_TRUE(line->Polyline().IsFinished());
  EXPECT_EQ(f.model->GetMode(), kModeIdle);
  EXPECT_EQ(f.model->GetCurrent(), nullptr);
  EXPECT_EQ(line->GetLabelShown(), (std::vector<std::uint8_t>{0, 0, 0}));
  // Labels: end 0 left-anchored at its point, end 1 right-anchored at its
  // point, the loss label at the midpoint of the ends; tops 18 above.
  EXPECT_EQ(line->GetLabel(0).GetRect().left, 120);
  EXPECT_EQ(line->GetLabel(0).GetRect().top, 92);
  EXPECT_TRUE(line->GetLabel(1).IsRightAligned());
  EXPECT_EQ(line->GetLabel(1).GetRect().right, 280);
  EXPECT_EQ(line->GetLabel(1).GetRect().top, 102);
  EXPECT_EQ(line->GetLabel(2).GetRect().left, 200);
  // The midpoint of the ends is (200, 115), and 115 - 18 = 97. The middle node at (200, 150) plays
  // no part in it.
  EXPECT_EQ(line->GetLabel(2).GetRect().top, 97);
  const auto& data = line->Data();
  EXPECT_EQ(data[line_data::circuits], 1.0);
  EXPECT_EQ(data[line_data::resistance], 0.0);
  EXPECT_EQ(line->GetBrush().colour, kBlack);
}

// A free line end is pulled by a newly placed bus when it lies within
// squared distance 49 of the bar's left or right edge.
TEST(PlacementTest, NewBusPullsFreeLineEnds) {
  struct Case { const char* what; Point end; bool pulled; Point snapped; };
  // The reach is measured from the bar's edges at 263 and 267, but the snap goes to 20 from its
  // centre at 265. So (256, 200) is 7 from the left edge, 49 squared, and moves to 245, while
  // (256, 179) adds 1 for lying above the top and stays.
  const Case cases[] = {
      {"9 from the left edge", {260, 200}, true, {245, 200}},
      {"49 from the left edge", {256, 200}, true, {245, 200}},
      {"50 from the left edge", {256, 179}, false, {256, 179}},
      {"beyond the right edge", {273, 210}, true, {285, 210}},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    auto* line = static_cast<NVElementLine*>(f.DrawLine({{150, 200}}));
    // A double click ends a line without attaching it, which leaves the free end that the new bus
    // may pull.
    f.model->OnMouse(kEventDoubleClick, kTypeLine, 0, c.end);
    NVElement* bus = f.Place(kTypeBus, {265, 180});  // bar (263, 180)-(267, 220)
    EXPECT_EQ(line->GetEndIds().second == bus->GetNumber(), c.pulled) << c.what;
    EXPECT_EQ(line->GetP2(), c.snapped) << c.what;
    // P2 and the last node, index -1, both store the end point, so a pull has to move the two
    // together.
    EXPECT_EQ(line->Polyline().GetNode(-1), c.snapped) << c.what;
    EXPECT_EQ(testing::CheckConnectionInvariant(*f.model), "") << c.what;
  }
}

TEST(PlacementTest, LineHitReachIsTwentyNine) {
  ModelFixture f;
  auto* line = f.DrawLine({{200, 300}});
  f.model->OnMouse(kEventDoubleClick, kTypeLine, 0, {400, 300});
  struct Case { Point p; bool hit; };
  // Five pixels off is 25 and hits, six is 36 and misses. Past the end the distance is taken to
  // the end point: (402, 305) gives 4 + 25 = 29 and hits, (403, 305) gives 9 + 25 = 34 and misses.
  const Case cases[] = {{{300, 305}, true}, {{300, 306}, false}, {{402, 305}, true}, {{403, 305}, false},
                        {{198, 295}, true}};
  for (const Case& c : cases) EXPECT_EQ(line->HitTest(c.p), c.hit) << c.p.x << "," << c.p.y;
}

TEST(PlacementTest, BusSnapPointSidesAndDistance) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {100, 100});
  struct Case { Point p; int d; Point snap; };
  // The snap height is held within the bar's 100 to 140, and the snap is filled in however far the
  // point is: (130, 50) gives 30 squared plus 50 squared, 3400, and still snaps to the top right.
  // Limiting the reach is up to the caller.
  const Case cases[] = {
      {{100, 120}, 0, {80, 120}},   // on the centre line: left side
      {{101, 120}, 1, {120, 120}},
      {{90, 150}, 200, {80, 140}},  // below the bar: its bottom end
      {{130, 50}, 3400, {120, 100}},
  };
  for (const Case& c : cases) {
    Point snap;
    EXPECT_EQ(bus->Distance2(c.p, &snap), c.d);
    EXPECT_EQ(snap, c.snap);
  }
}

TEST(PlacementTest, ResultTexts) {
  ModelFixture f;
  auto* bus = static_cast<NVElementBus*>(f.Place(kTypeBus, {100, 100}));
  auto* gen = static_cast<NVElementGenerator*>(f.Place(kTypeGenerator, {500, 500}));
  auto* load = static_cast<NVElementLoad*>(f.Place(kTypeLoad, {600, 500}));
  auto* shunt = static_cast<NVElementShunt*>(f.Place(kTypeShunt, {700, 500}));
  auto* line = static_cast<NVElementLine*>(f.DrawLine({{300, 300}}));

  struct BusCase { double v, a; const char* text; };
  // Values are written with three significant digits and no trailing zeros, so 0.98765 becomes
  // 0.988 and -1234.5 turns to exponent form.
  for (const BusCase& c : {BusCase{1.02, -3.5, "V=1.02@-3.5\u00B0"}, BusCase{1.0, 0.0, "V=1@0\u00B0"},
                           BusCase{0.98765, 123.456, "V=0.988@123\u00B0"},
                           BusCase{1.0, -1234.5, "V=1@-1.23e+03\u00B0"}}) {
    bus->Data()[bus_data::voltage] = c.v;
    bus->Data()[bus_data::angle] = c.a;
    bus->UpdateResults();
    EXPECT_EQ(bus->GetLabel(1).GetText(), c.text);
  }
  struct PairCase { double a, b; const char* gen; const char* load; const char* shunt; };
  // The sign of the second value goes in front of the j, so -0.5 gives "-j0.5". The shunt alone
  // drops a first value of 0, and a positive second value then gets a leading space in place of
  // the plus.
  const PairCase pairs[] = {
      {1.0, -0.5, "Sg=1-j0.5", "Sl=1-j0.5", "Ys=1-j0.5"},
      {123.456, 0.0, "Sg=123+j0", "Sl=123+j0", "Ys=123+j0"},
      {0.0, -0.2, "Sg=0-j0.2", "Sl=0-j0.2", "Ys=-j0.2"},
      {0.0, 0.2, "Sg=0+j0.2", "Sl=0+j0.2", "Ys= j0.2"},
      {0.0001234, 1e-5, "Sg=0.000123+j1e-05", "Sl=0.000123+j1e-05", "Ys=0.000123+j1e-05"},
  };
  for (const PairCase& c : pairs) {
    gen->Data() = {c.a, c.b, -9999.0, 9999.0};
    load->Data() = {c.a, c.b};
    shunt->Data() = {c.a, c.b};
    gen->UpdateResults();
    load->UpdateResults();
    shunt->UpdateResults();
    EXPECT_EQ(gen->GetLabel(0).GetText(), c.gen);
    EXPECT_EQ(load->GetLabel(0).GetText(), c.load);
    EXPECT_EQ(shunt->GetLabel(0).GetText(), c.shunt);
  }
  // A reference into the line's record. Writing through it leaves the labels as they were until
  // UpdateResults builds the texts: from values in label 0, to values in label 1, losses in label
  // 2.
  auto& d = line->Data();
  d[line_data::pFrom] = 10;
  d[line_data::qFrom] = -2;
  d[line_data::pTo] = -9.9;
  d[line_data::qTo] = 1.5;
  d[line_data::pLoss] = 0.1;
  d[line_data::qLoss] = -0.5;
  line->UpdateResults();
  EXPECT_EQ(line->GetLabel(0).GetText(), "S=10-j2");
  EXPECT_EQ(line->GetLabel(1).GetText(), "S=-9.9+j1.5");
  EXPECT_EQ(line->GetLabel(2).GetText(), "Sloss=0.1-j0.5");
}

TEST(PlacementTest, LineDataReportsItsEnds) {
  ModelFixture f;
  NVElement* a = f.Place(kTypeBus, {100, 100});
  f.Place(kTypeBus, {300, 100});
  auto* line = f.DrawLine({{105, 110}, {296, 120}});
  ElementData data = line->GetData();
  EXPECT_EQ(data.record.size(), static_cast<std::size_t>(line_data::count));
  EXPECT_EQ(data.record[line_data::fromNumber], static_cast<double>(a->GetNumber()));
  // Disconnecting the bus frees the line's first end, which then reports 0, while the end at the
  // other bus keeps its number.
  a->Disconnect();
  data = line->GetData();
  EXPECT_EQ(data.record[line_data::fromNumber], 0.0);
  EXPECT_NE(data.record[line_data::toNumber], 0.0);
}

}  // namespace
}  // namespace norvale
