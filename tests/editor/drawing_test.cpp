// What the model draws, in which order and in which colours, through a
// recording drawing context; and how it repaints its views.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "model/element_bus.h"
#include "model/element_ground.h"
#include "model/element_line.h"
#include "test_support.h"

namespace norvale {
namespace {

using testing::ModelFixture;
using testing::RecordingContext;

// Drives a model through mouse events and direct calls, then checks what two recorders kept: the
// operations in a RecordingContext and the repaint requests in the fixture's view. Each test
// builds its own ModelFixture, so no element, selection or dirty area leaks from one test to
// another. The drawing tests compare either the sequence of operation kinds, extracted by the
// helper here, or exact coordinates and colours picked by position in the record. The selection
// and drag repaint tests empty the view's rectangles just before the action under test, so what
// they find afterwards was caused by that action alone.
std::vector<std::string> Kinds(const RecordingContext& dc) {
  std::vector<std::string> kinds;
  for (const auto& op : dc.ops) kinds.push_back(op.kind);
  return kinds;
}

// Elements are created in the reverse of the expected order, shunt first and bus last, so a model
// that drew in creation order would fail. Within an element the texts precede the shape, which
// lets the shape paint over a label and not the other way round.
TEST(DrawingTest, MapsInFixedOrderLabelsBeforeShapes) {
  ModelFixture f;
  f.Place(kTypeShunt, {700, 100});
  f.Place(kTypeLoad, {600, 100});
  f.Place(kTypeGenerator, {500, 100});
  f.DrawLine({{300, 300}});
  f.model->OnMouse(kEventDoubleClick, kTypeLine, 0, {400, 300});
  f.Place(kTypeBus, {100, 100});
  RecordingContext dc;
  f.model->Draw(dc);
  EXPECT_EQ(Kinds(dc), (std::vector<std::string>{
                           "text", "text", "rect",                       // bus: name, voltage, bar
                           "line",                                       // line (labels hidden)
                           "text", "line", "line", "icon",               // generator
                           "text", "line", "line", "polygon",            // load
                           "text", "line", "line", "rect", "line", "line", "line"}));  // shunt
}

// The bus is placed while the view is still attached, so the empty record comes from the missing
// view and not from an empty model.
TEST(DrawingTest, NothingWithoutAView) {
  ModelFixture f;
  f.Place(kTypeBus, {100, 100});
  f.model->SetView(nullptr);
  RecordingContext dc;
  f.model->Draw(dc);
  EXPECT_TRUE(dc.ops.empty());
}

// The three elements stand far apart and unattached, so each row finds exactly one operation of
// its kind: one bar, one polygon or one icon.
TEST(DrawingTest, SelectionColours) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {100, 100});
  NVElement* load = f.Place(kTypeLoad, {600, 100});
  NVElement* gen = f.Place(kTypeGenerator, {500, 100});
  struct Case { const char* what; NVElement* element; bool selected; const char* kind; Colour pen; Colour brush; int icon; };
  const Colour red = MakeColour(255, 0, 0);
  const Case cases[] = {
      {"bus", bus, false, "rect", kBlack, kBlack, 0},
      {"selected bus", bus, true, "rect", kSelectionColour, kSelectionColour, 0},
      {"load", load, false, "polygon", kBlack, kWhite, 0},
      // A selected non-bus fills with the brush the context already holds.
      {"selected load", load, true, "polygon", kSelectionColour, red, 0},
      {"generator", gen, false, "icon", kBlack, kWhite, kIconGenerator},
      {"selected generator", gen, true, "icon", kSelectionColour, red, kIconGeneratorSelected},
  };
  for (const Case& c : cases) {
    // Selection is set on every row, so no row relies on what placing the elements or the previous
    // row left selected.
    c.element->Select(c.selected);
    RecordingContext dc;
    // Red is a brush no unselected row expects. Finding it on a shape means the element kept the
    // caller's brush; finding white or black means it selected its own.
    dc.SelectBrush(Brush{kBrushSolid, 0, red});
    c.element->Draw(dc);
    const RecordingContext::Op* shape = nullptr;
    for (const auto& op : dc.ops)
      if (op.kind == c.kind) shape = &op;
    ASSERT_NE(shape, nullptr) << c.what;
    EXPECT_EQ(shape->penColour, c.pen) << c.what;
    EXPECT_EQ(shape->brushColour, c.brush) << c.what;
    EXPECT_EQ(shape->icon, c.icon) << c.what;
    // Draw must put back the pen and brush it found, otherwise the next element drawn into the
    // same context would inherit the selection colour.
    EXPECT_EQ(dc.CurrentPen(), Pen{}) << c.what << ": pen restored";
    EXPECT_EQ(dc.CurrentBrush().colour, red) << c.what << ": brush restored";
    const auto text = std::find_if(dc.ops.begin(), dc.ops.end(), [](const auto& op) { return op.kind == "text"; });
    ASSERT_NE(text, dc.ops.end());
    EXPECT_EQ(text->textColour, kBlack) << c.what << ": labels keep their colour";
  }
}

// A stub is a square reaching 2 pixels to each side of the attachment point, then a line to it
// from the bus axis at the same height. The side follows the click: x = 103 lies right of the axis
// at 100 and attaches at 120, x = 97 lies left and attaches at 80.
TEST(DrawingTest, BusDrawsAStubToEveryAttachment) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {100, 100});
  f.Place(kTypeGenerator, {103, 120});  // attaches at (120, 120)
  f.Place(kTypeLoad, {97, 130});        // attaches at (80, 130)
  RecordingContext dc;
  bus->DrawShape(dc);
  // DrawShape leaves out the labels, so the record starts with the bar: 1 bar + 2 attachments * 2
  // operations = 5.
  ASSERT_EQ(dc.ops.size(), 5u);
  EXPECT_EQ(dc.ops[0].rect, bus->GetBounds());
  EXPECT_EQ(dc.ops[1].rect, (Rect{118, 118, 122, 122}));
  EXPECT_EQ(dc.ops[2].points, (std::vector<Point>{{100, 120}, {120, 120}}));
  EXPECT_EQ(dc.ops[3].rect, (Rect{78, 128, 82, 132}));
  EXPECT_EQ(dc.ops[4].points, (std::vector<Point>{{100, 130}, {80, 130}}));
}

// Two clicks and the double click make three nodes, hence two segments followed by three node
// squares. An unselected line draws no squares, so a selected one covers more than its bare
// segments.
TEST(DrawingTest, SelectedLineShowsItsNodes) {
  ModelFixture f;
  NVElement* line = f.DrawLine({{100, 100}, {150, 120}});
  f.model->OnMouse(kEventDoubleClick, kTypeLine, 0, {200, 100});
  line->Select(true);
  RecordingContext dc;
  line->Draw(dc);
  EXPECT_EQ(Kinds(dc), (std::vector<std::string>{"line", "line", "rect", "rect", "rect"}));
  EXPECT_EQ(dc.ops[2].rect, (Rect{98, 98, 102, 102}));
  EXPECT_EQ(dc.ops[0].penColour, kSelectionColour);
}

// The triangle is listed as base corner, tip, base corner, and that order is compared too. Rows
// with drawn == false leave it empty, and the test never reads it.
struct ArrowCase {
  const char* what;
  std::vector<Point> nodes;
  double pFrom, pTo;
  bool drawn;
  std::array<Point, 3> triangle;
};

// The base is centred on the segment's midpoint, 4 pixels to each side, with the tip 9 pixels
// ahead. For (0, 0)-(120, 160) the midpoint is (60, 80) and the direction (0.6, 0.8): the tip is
// (65.4, 87.2), rounded to (65, 87), and a base corner (63.2, 77.6), rounded to (63, 78). In these
// rows the tip points to end 1 when pFrom exceeds pTo, to end 0 when it is below, and equal flows
// give no arrow.
TEST(DrawingTest, FlowArrow) {
  const ArrowCase cases[] = {
      {"fresh line", {{0, 0}, {200, 0}}, 0, 0, false, {}},
      {"equal flows", {{0, 0}, {200, 0}}, 5, 5, false, {}},
      {"toward end 1", {{0, 0}, {200, 0}}, 5, -4.9, true, {Point{100, -4}, Point{109, 0}, Point{100, 4}}},
      {"toward end 0", {{0, 0}, {200, 0}}, -4.9, 5, true, {Point{100, 4}, Point{91, 0}, Point{100, -4}}},
      {"diagonal rounds", {{0, 0}, {120, 160}}, 1, 0, true, {Point{63, 78}, Point{65, 87}, Point{57, 82}}},
      {"120 long", {{0, 0}, {120, 0}}, 1, 0, true, {Point{60, -4}, Point{69, 0}, Point{60, 4}}},
      {"119 long", {{0, 0}, {119, 0}}, 1, 0, false, {}},
      {"longest of three", {{0, 0}, {0, 20}, {200, 20}}, 1, 0, true, {Point{100, 16}, Point{109, 20}, Point{100, 24}}},
      {"three short segments", {{0, 0}, {15, 0}, {15, 15}}, 1, 0, false, {}},
  };
  for (const ArrowCase& c : cases) {
    ModelFixture f;
    auto* line = static_cast<NVElementLine*>(f.DrawLine({c.nodes[0]}));
    // Only the inner nodes are clicked here. The first came with DrawLine and the last comes with
    // the double click, so a two-node row skips the loop.
    for (std::size_t i = 1; i + 1 < c.nodes.size(); ++i)
      f.model->OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, c.nodes[i]);
    f.model->OnMouse(kEventDoubleClick, kTypeLine, 0, c.nodes.back());
    // Confirms the clicks gave exactly the wanted nodes; the expected triangles are worked out
    // from those coordinates.
    ASSERT_EQ(line->Polyline().Nodes(), c.nodes) << c.what;
    line->Data()[line_data::pFrom] = c.pFrom;
    line->Data()[line_data::pTo] = c.pTo;
    line->GetData();  // fills toNumber, which must not matter
    RecordingContext dc;
    line->DrawShape(dc);
    const auto polygon = std::find_if(dc.ops.begin(), dc.ops.end(), [](const auto& op) { return op.kind == "polygon"; });
    ASSERT_EQ(polygon != dc.ops.end(), c.drawn) << c.what;
    // Must come before the next check, which would otherwise dereference the end iterator.
    if (!c.drawn) continue;
    EXPECT_EQ(polygon->points, std::vector<Point>(c.triangle.begin(), c.triangle.end())) << c.what;
  }
}

TEST(RepaintTest, DirtyAreaCollectsAndFlushes) {
  ModelFixture f;
  PowerSystem& m = *f.model;
  m.InvalidateArea();
  EXPECT_EQ(f.view.wholeRepaints, 1) << "nothing dirty repaints everything";
  m.InvalidateArea({10, 10, 20, 20});
  // The rectangle is inverted in x and is put in order before use. With the margin of 3 it becomes
  // {27, 2, 43, 18}; the first one grew by a default margin of 1 to {9, 9, 21, 21}. Their union is
  // the {9, 2, 43, 21} expected below.
  m.InvalidateArea({40, 5, 30, 15}, {3, 3});
  EXPECT_EQ(m.GetDirtyArea(), (Rect{9, 2, 43, 21}));
  // With something dirty, the call without arguments hands the view that one rectangle and empties
  // the collected area, instead of repainting everything as it did above.
  m.InvalidateArea();
  EXPECT_EQ(f.view.rects, (std::vector<Rect>{{9, 2, 43, 21}}));
  EXPECT_EQ(m.GetDirtyArea(), Rect{});
  m.SetView(nullptr);
  m.InvalidateArea({10, 10, 20, 20});
  EXPECT_EQ(m.GetDirtyArea(), Rect{}) << "nothing is collected without a view";
}

// The area an element covers when drawn as it stands, its labels (as the
// recording context measures them) included.
Rect DrawnArea(NVElement& element) {
  RecordingContext dc;
  element.Draw(dc);
  // Starts inside out, so the first point taken sets all four sides. An element that draws nothing
  // would leave it that way.
  Rect area{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
            std::numeric_limits<int>::min()};
  const auto take = [&](Point p) {
    area = {std::min(area.left, p.x), std::min(area.top, p.y), std::max(area.right, p.x), std::max(area.bottom, p.y)};
  };
  for (const auto& op : dc.ops) {
    for (Point p : op.points) take(p);
    if (op.kind == "rect") take({op.rect.left, op.rect.top}), take({op.rect.right, op.rect.bottom});
    // The text's origin was already taken with the points; this adds the far corner, 7 pixels per
    // character and 16 high. Two characters at (10, 10) reach (24, 26).
    if (op.kind == "text") take(op.points[0] + Point{7 * static_cast<int>(op.text.size()), 16});
  }
  return area;
}

// A click that moves the selection repaints all of both elements, also when
// another change (the last segment of a line ended by a double click, say)
// is still waiting to be repainted.
TEST(RepaintTest, SelectionChangeRepaintsTheWholeElements) {
  struct Case {
    const char* what;
    std::vector<Point> clicks;  // of a free line, the last one then double-clicked
    Point rubber;               // where the pointer goes before the double click
    bool pending;               // another change waits to be repainted
  };
  const Case cases[] = {
      {"double click on the last click", {{400, 400}, {500, 400}, {600, 420}}, {600, 420}, false},
      {"double click after a move", {{400, 400}, {500, 400}}, {650, 500}, false},
      {"a change waiting", {{400, 400}, {500, 400}, {600, 420}}, {600, 420}, true},
  };
  const auto holds = [](const Rect& outer, const Rect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
  };
  for (const Case& c : cases) {
    ModelFixture f;
    NVElement* bus = f.Place(kTypeBus, {100, 100});
    for (Point p : c.clicks) f.model->OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, p);
    f.model->OnMouse(kEventMouseMove, kTypeLine, 0, c.rubber);
    // A double click arrives after an ordinary press at the same place. When the pointer has not
    // left the last click, that click was the press, so none is added.
    if (c.rubber != c.clicks.back()) f.model->OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, c.rubber);
    f.model->OnMouse(kEventDoubleClick, kTypeLine, 0, c.rubber);
    ASSERT_EQ(f.model->GetMode(), kModeIdle) << c.what;
    NVElement* line = f.model->Lookup(f.Numbers(kTypeLine).front());
    RecordingContext paint;
    f.model->Draw(paint);  // measures the labels

    // From nothing to the line, then from the line to the bus.
    const struct {
      // The point (450, 401) is one pixel below the segment (400, 400)-(500, 400), which all rows
      // share, so the line is hit without being met exactly.
      Point click;
      NVElement* selected;
    } steps[] = {{{450, 401}, line}, {{100, 110}, bus}};
    NVElement* before = nullptr;
    for (const auto& step : steps) {
      // This area lies far from both elements, so it is covered only if the waiting change is
      // really flushed and not replaced by the selection's own area.
      if (c.pending) f.model->InvalidateArea({900, 900, 910, 910});
      f.view.rects.clear();
      const int whole = f.view.wholeRepaints;
      // Has to be measured before SelectAt, while the old element is still drawn as selected, with
      // its node squares if it is the line.
      const Rect wasDrawn = before ? DrawnArea(*before) : Rect{};
      ASSERT_TRUE(f.model->SelectAt(step.click)) << c.what;
      ASSERT_EQ(f.model->GetCurrent(), step.selected) << c.what;
      ASSERT_TRUE(step.selected->IsSelected()) << c.what;
      const Rect nowDrawn = DrawnArea(*step.selected);
      // Passes on a whole repaint, or when one single rectangle holds the area. Two rectangles
      // covering half each do not count, which is stricter than the screen needs.
      const auto covered = [&](const Rect& r) {
        return f.view.wholeRepaints > whole ||
               std::any_of(f.view.rects.begin(), f.view.rects.end(), [&](const Rect& repainted) { return holds(repainted, r); });
      };
      EXPECT_TRUE(covered(nowDrawn)) << c.what << ": " << step.selected->GetName() << " is not drawn selected whole";
      if (before) {
        EXPECT_TRUE(covered(wasDrawn)) << c.what << ": " << before->GetName() << " keeps its selection colour";
      }
      if (c.pending) {
        EXPECT_TRUE(covered({900, 900, 910, 910})) << c.what << ": the waiting change";
      }
      before = step.selected;
    }
  }
}

// Dragging a bus can move a line's flow arrow to another segment; the
// repaint must cover the arrow where it was and where it is now.
TEST(RepaintTest, BusDragRepaintsTheOldAndTheNewArrow) {
  struct Case {
    const char* what;
    Point farBus;
    std::vector<Point> clicks;  // of the line, from the first bus at (100, 100)
    Point drag;                 // of the far bus
    std::size_t arrowSegmentBefore, arrowSegmentAfter;  // first node of the arrow's segment
  };
  const Case cases[] = {
      {"end segment grows past the first", {500, 400}, {{103, 110}, {500, 110}, {497, 410}}, {0, 300}, 0, 1},
      {"level line grows", {500, 100}, {{103, 110}, {497, 110}}, {100, 0}, 0, 0},
  };
  const auto bounds = [](const std::array<Point, 3>& t) {
    return Rect{std::min({t[0].x, t[1].x, t[2].x}), std::min({t[0].y, t[1].y, t[2].y}),
                std::max({t[0].x, t[1].x, t[2].x}), std::max({t[0].y, t[1].y, t[2].y})};
  };
  const auto holds = [](const Rect& outer, const Rect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
  };
  // The segment whose midpoint is nearest to the arrow's tip.
  const auto segmentOf = [](const PrimitiveLine& polyline, const std::array<Point, 3>& t) {
    // The tip sits just 9 pixels from its own segment's midpoint, so the nearest midpoint
    // identifies the segment. A negative bestD means that none has been taken yet.
    std::size_t best = 0;
    long long bestD = -1;
    for (int i = 0; i + 1 < polyline.GetCount(); ++i) {
      const Point a = polyline.GetNode(i), b = polyline.GetNode(i + 1);
      const long long dx = (a.x + b.x) / 2 - t[1].x, dy = (a.y + b.y) / 2 - t[1].y;
      if (bestD < 0 || dx * dx + dy * dy < bestD) best = static_cast<std::size_t>(i), bestD = dx * dx + dy * dy;
    }
    return best;
  };
  for (const Case& c : cases) {
    ModelFixture f;
    f.Place(kTypeBus, {100, 100});
    NVElement* far = f.Place(kTypeBus, c.farBus);
    auto* line = static_cast<NVElementLine*>(f.DrawLine(c.clicks));
    ASSERT_NE(line, nullptr) << c.what;
    ASSERT_EQ(line->Polyline().GetCount(), static_cast<int>(c.clicks.size())) << c.what;
    // A fresh line has equal flows and so no arrow; unequal values are needed before ArrowTriangle
    // can succeed.
    line->Data()[line_data::pFrom] = 10;
    line->Data()[line_data::pTo] = -9;
    std::array<Point, 3> before, after;
    ASSERT_TRUE(line->ArrowTriangle(before)) << c.what;
    EXPECT_EQ(segmentOf(line->Polyline(), before), c.arrowSegmentBefore) << c.what;

    const Point grip{far->GetBounds().left + 2, c.farBus.y};
    f.model->OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, grip);
    ASSERT_EQ(f.model->GetCurrent(), far) << c.what;
    // The press selects the bus and may request repaints of its own, so they are dropped to leave
    // just those of the move.
    f.view.rects.clear();
    f.model->OnMouse(kEventMouseMove, kToolSelection, kLeftButtonFlag, grip + c.drag);
    ASSERT_TRUE(line->ArrowTriangle(after)) << c.what;
    EXPECT_EQ(segmentOf(line->Polyline(), after), c.arrowSegmentAfter) << c.what;

    // One rectangle must hold both arrows, so the old triangle has to be added to the dirty area
    // before the line changes and the new one after.
    ASSERT_EQ(f.view.rects.size(), 1u) << c.what;
    const Rect repainted = f.view.rects[0];
    EXPECT_TRUE(holds(repainted, bounds(before))) << c.what << ": the old arrow stays on screen";
    EXPECT_TRUE(holds(repainted, bounds(after))) << c.what << ": the new arrow is not drawn";
  }
}

// The bus keeps the line's number while the line forgets the bus, so each paint that looks up
// their connection point meets the fault. A paint only queues the notice, and the next mouse event
// delivers it.
TEST(RepaintTest, NoticesAreQueuedDuringPaintAndShownOnce) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {100, 100});
  NVElement* line = f.DrawLine({{105, 110}});
  f.model->OnMouse(kEventCancel, kTypeLine, 0, {0, 0});
  // Break the line's side by hand: the bus still lists it.
  line->ForgetId(bus->GetNumber());
  RecordingContext dc;
  f.model->Draw(dc);
  // The second paint meets the same fault again, yet one entry is pending: repeats raised by
  // painting are merged.
  f.model->Draw(dc);
  EXPECT_TRUE(f.notices.shown.empty()) << "never shown from inside a paint";
  EXPECT_EQ(f.model->Notices().Pending(),
            (std::vector<std::string>{"NVElement::GetConnectionPoint, .. nesto ne valja!"}));
  f.model->OnMouse(kEventMouseMove, kToolSelection, 0, {0, 0});
  EXPECT_EQ(f.notices.shown, (std::vector<std::string>{"NVElement::GetConnectionPoint, .. nesto ne valja!"}));
  EXPECT_TRUE(f.model->Notices().IsEmpty());
  // Later paints find the same fault: the user has been told.
  f.model->Draw(dc);
  f.model->OnMouse(kEventMouseMove, kToolSelection, 0, {0, 0});
  EXPECT_EQ(f.notices.shown.size(), 1u);
  // The same fault met by a user's action outside a paint is reported there.
  EXPECT_EQ(line->GetConnectionPoint(bus->GetNumber()), line->GetP1());
  f.model->DeliverNotices();
  EXPECT_EQ(f.notices.shown.size(), 2u);
}

}  // namespace
}  // namespace norvale
