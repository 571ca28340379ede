// Connection bookkeeping and movement: after every operation a bus lists X
// exactly as often as X's ends hold the bus; a bus carries what hangs on it,
// and dragging a line moves its buses (and itself) once.
#include <gtest/gtest.h>

#include <functional>

#include "model/element_bus.h"
#include "model/element_ground.h"
#include "model/element_line.h"
#include "test_support.h"

namespace norvale {
namespace {

using testing::CheckConnectionInvariant;
using testing::ModelFixture;

// Bus A at (100, 100) and B at (300, 100) joined by a line; a generator and
// a shunt on A, a load on B.
struct Network {
  // The fixture holds the model, and the pointers below refer to elements inside it. Once a test
  // has deleted an element, it no longer goes through that element's pointer, so read a number you
  // need beforehand.
  ModelFixture f;
  NVElementBus* a = nullptr;
  NVElementBus* b = nullptr;
  NVElementLine* line = nullptr;
  NVElement* gen = nullptr;
  NVElement* shunt = nullptr;
  NVElement* load = nullptr;

  // The order matters: the line, the generator and the shunt attach to A in this sequence, and the
  // tests expect A's connection list in the same sequence. A's bar covers x 98 to 102 and y 100 to
  // 140, so the points at x 105, 103 and 97 lie close enough to attach.
  Network() {
    a = static_cast<NVElementBus*>(f.Place(kTypeBus, {100, 100}));
    b = static_cast<NVElementBus*>(f.Place(kTypeBus, {300, 100}));
    line = static_cast<NVElementLine*>(f.DrawLine({{105, 110}, {296, 120}}));
    gen = f.Place(kTypeGenerator, {103, 125});
    shunt = f.Place(kTypeShunt, {97, 135});
    load = f.Place(kTypeLoad, {303, 130});
  }

  // The press selects what lies under the first point, so that point must hit the element to be
  // moved. The whole way is covered by a single move event, and the release comes at the same
  // target point.
  void Drag(Point from, Point to, unsigned flags = kLeftButtonFlag) {
    f.model->OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, from);
    f.model->OnMouse(kEventMouseMove, kToolSelection, flags, to);
    f.model->OnMouse(kEventLeftUp, kToolSelection, 0, to);
  }
  // The press selects the element, and the key event then acts on the selection. The key code
  // travels in the flags argument, and the point of the key event is a mere filler.
  void DeleteAt(Point p) {
    f.model->OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, p);
    f.model->OnMouse(kEventKeyUp, kToolSelection, kDeleteKeyCode, {0, 0});
  }
};

TEST(ConnectionTest, BuiltNetworkIsConsistent) {
  Network n;
  EXPECT_EQ(n.a->GetConnections(),
            (std::vector<std::uint32_t>{n.line->GetNumber(), n.gen->GetNumber(), n.shunt->GetNumber()}));
  EXPECT_EQ(n.b->GetConnections(), (std::vector<std::uint32_t>{n.line->GetNumber(), n.load->GetNumber()}));
  EXPECT_EQ(CheckConnectionInvariant(*n.f.model), "");
}

// Each operation is applied to a fresh network; the invariant must hold
// after it, and the check names what must have changed.
TEST(ConnectionTest, InvariantHoldsUnderEveryOperation) {
  struct Case {
    const char* what;
    std::function<void(Network&)> act;
    std::function<void(Network&)> check;
  };
  const Case cases[] = {
      {"disconnect the line", [](Network& n) {
         // This point lies halfway along the line, whose ends are at heights 110 and 120, and well
         // away from both buses, so the line is what gets selected.
         n.f.model->SelectAt({200, 115});
         n.f.model->OnMouse(kEventDisconnect, kToolSelection, 0, {0, 0});
       },
       [](Network& n) {
         // The number 0 marks a free end. A keeps two of its three connections, the generator and
         // the shunt.
         EXPECT_EQ(n.line->GetEndIds(), std::make_pair(0u, 0u));
         EXPECT_EQ(n.a->GetConnections().size(), 2u);
       }},
      {"disconnect bus A", [](Network& n) {
         n.f.model->SelectAt({100, 120});
         n.f.model->OnMouse(kEventDisconnect, kToolSelection, 0, {0, 0});
       },
       [](Network& n) {
         EXPECT_TRUE(n.a->GetConnections().empty());
         // The generator has a single end that can attach. Its second end holds kEndNotAttachable
         // rather than 0, so that it isn't taken for a free end.
         EXPECT_EQ(n.gen->GetEndIds(), std::make_pair(0u, kEndNotAttachable));
         EXPECT_EQ(n.line->GetEndIds().first, 0u);
         EXPECT_EQ(n.line->GetEndIds().second, n.b->GetNumber());
       }},
      {"disconnect the generator", [](Network& n) {
         n.f.model->SelectAt(n.gen->GetBounds().TopLeft() + Point{5, 5});
         n.f.model->OnMouse(kEventDisconnect, kToolSelection, 0, {0, 0});
       },
       [](Network& n) { EXPECT_EQ(n.a->GetConnections().size(), 2u); }},
      {"delete bus B", [](Network& n) { n.DeleteAt({300, 120}); },
       [](Network& n) {
         // Deleting a bus frees the ends that held it but leaves the elements themselves in place.
         EXPECT_EQ(n.f.model->GetElementList(kTypeBus)->GetCount(), 1u);
         EXPECT_EQ(n.load->GetEndIds().first, 0u);
         EXPECT_EQ(n.line->GetEndIds().second, 0u);
       }},
      {"delete the line", [](Network& n) { n.DeleteAt({200, 115}); },
       [](Network& n) {
         EXPECT_EQ(n.f.model->GetElementList(kTypeLine)->GetCount(), 0u);
         EXPECT_EQ(n.b->GetConnections(), (std::vector<std::uint32_t>{n.load->GetNumber()}));
       }},
      {"delete the shunt", [](Network& n) { n.DeleteAt(n.shunt->GetBounds().TopLeft() + Point{3, 3}); },
       [](Network& n) { EXPECT_EQ(n.a->GetConnections().size(), 2u); }},
      {"drag bus A", [](Network& n) { n.Drag({100, 120}, {110, 125}); }, [](Network&) {}},
      {"drag the line", [](Network& n) { n.Drag({200, 115}, {200, 135}); }, [](Network&) {}},
      {"a second line between the buses", [](Network& n) { n.f.DrawLine({{95, 105}, {304, 105}}); },
       [](Network& n) { EXPECT_EQ(n.b->GetConnections().size(), 3u); }},
      {"a line from A back to A, then deleted",
       [](Network& n) {
         // Both ends of this line hold A, so A lists it twice and has five entries. Deleting it
         // must take out both of them to get back to three; removing just the first match would
         // leave a stale number behind.
         NVElement* loop = n.f.DrawLine({{105, 138}, {160, 200}, {96, 139}});
         EXPECT_EQ(loop->GetEndIds(), std::make_pair(n.a->GetNumber(), n.a->GetNumber()));
         n.DeleteAt({160, 200});
       },
       [](Network& n) { EXPECT_EQ(n.a->GetConnections().size(), 3u); }},
  };
  // The invariant is tested before the case's own check, so a broken list is reported under the
  // name of the operation.
  for (const Case& c : cases) {
    Network n;
    c.act(n);
    EXPECT_EQ(CheckConnectionInvariant(*n.f.model), "") << c.what;
    c.check(n);
  }
}

// A one-node line whose only node is attached at end 0: a bus that pulls
// its free end 1 must record it at end 1, not overwrite end 0.
TEST(ConnectionTest, PullingTheSecondEndOfAOneNodeLine) {
  ModelFixture f;
  NVElement* a = f.Place(kTypeBus, {100, 100});
  // The end snaps to 20 beside the centre of the bar, which puts the node at x = 120. The cancel
  // below ends the drawing but keeps the line with its one node.
  auto* line = static_cast<NVElementLine*>(f.DrawLine({{105, 110}}));
  f.model->OnMouse(kEventCancel, kToolSelection, 0, {0, 0});
  ASSERT_EQ(line->Polyline().GetCount(), 1);
  ASSERT_EQ(line->GetEndIds(), std::make_pair(a->GetNumber(), 0u));
  NVElement* b = f.Place(kTypeBus, {125, 90});  // left edge 3 beyond the node
  EXPECT_EQ(line->GetEndIds(), std::make_pair(a->GetNumber(), b->GetNumber()));
  EXPECT_EQ(CheckConnectionInvariant(*f.model), "");
}

TEST(ConnectionTest, ConnectionPointByEndOrNumber) {
  Network n;
  // An element number holds the type in its low byte and a serial number above it. This one has
  // the form of a bus number, but neither end of the line holds it.
  const std::uint32_t stranger = (77u << 8) | kTypeBus;
  struct Case { const char* what; std::uint32_t arg; Point expected; bool notice; };
  const Case cases[] = {
      {"end 0", 0, n.line->GetP1(), false},
      {"end 1", 1, n.line->GetP2(), false},
      {"end -1", 0xFFFFFFFFu, n.line->GetP2(), false},
      {"number at end 0", n.a->GetNumber(), n.line->GetP1(), false},
      {"number at end 1", n.b->GetNumber(), n.line->GetP2(), false},
      {"number at neither end", stranger, n.line->GetP1(), true},
  };
  // The argument is either an end index or the number of an attached element. All cases share one
  // network and its notices, so the case that leaves a notice stands last; placed earlier, it
  // could upset the empty check of the cases after it.
  for (const Case& c : cases) {
    EXPECT_EQ(n.line->GetConnectionPoint(c.arg), c.expected) << c.what;
    EXPECT_EQ(n.f.model->Notices().IsEmpty(), !c.notice) << c.what;
  }
}

// A free one-node line has both ends at one point: end 0 wins the tie.
TEST(ConnectionTest, BusPullsTheFirstEndOnATie) {
  ModelFixture f;
  auto* line = static_cast<NVElementLine*>(f.DrawLine({{200, 200}}));
  f.model->CancelOperation();
  NVElement* bus = f.Place(kTypeBus, {205, 190});
  EXPECT_EQ(line->GetEndIds(), std::make_pair(bus->GetNumber(), 0u));
  // The bar's centre is at x = 205 and the node lies to its left, so the end snaps to 205 - 20 =
  // 185 and keeps its height of 200.
  EXPECT_EQ(line->GetP1(), (Point{185, 200}));
  EXPECT_EQ(CheckConnectionInvariant(*f.model), "");
}

TEST(ConnectionTest, MovingABusCarriesItsAttachments) {
  Network n;
  // Copies are taken before the drag, since the positions expected afterwards are these plus the
  // shift of (10, 0).
  const Point genP1 = n.gen->GetP1(), genP2 = n.gen->GetP2();
  const Point shuntP2 = n.shunt->GetP2();
  const Rect genBounds = n.gen->GetBounds();
  const Rect genLabel = n.gen->GetLabel(0).GetRect();
  const Point lineStart = n.line->Polyline().GetNode(0), lineEnd = n.line->Polyline().GetNode(-1);
  const Point busP1 = n.a->GetP1(), busP2 = n.a->GetP2();
  n.Drag({100, 120}, {110, 120});
  EXPECT_EQ(n.a->GetBounds(), (Rect{108, 100, 112, 140}));
  EXPECT_EQ(n.a->GetP1(), busP1) << "a bus's end points stay";
  EXPECT_EQ(n.a->GetP2(), busP2);
  EXPECT_EQ(n.a->GetLabel(0).GetRect().TopLeft(), (Point{95, 85}));
  EXPECT_EQ(n.gen->GetP1(), (genP1 + Point{10, 0}));
  EXPECT_EQ(n.gen->GetP2(), (genP2 + Point{10, 0}));
  Rect moved = genBounds;
  moved.Offset(10, 0);
  EXPECT_EQ(n.gen->GetBounds(), moved);
  Rect movedLabel = genLabel;
  movedLabel.Offset(10, 0);
  EXPECT_EQ(n.gen->GetLabel(0).GetRect(), movedLabel);
  EXPECT_EQ(n.shunt->GetP2(), (shuntP2 + Point{10, 0}));
  // Of the line's nodes the one at A follows the bus, while node -1, the last one, belongs to the
  // end at B. P1 has to be kept in step with node 0.
  EXPECT_EQ(n.line->Polyline().GetNode(0), (lineStart + Point{10, 0}));
  EXPECT_EQ(n.line->Polyline().GetNode(-1), lineEnd) << "the far end stays";
  EXPECT_EQ(n.line->GetP1(), (lineStart + Point{10, 0}));
}

// The line is attached at both ends, so moving its buses could also carry its end nodes along. A
// drag that moved the buses and then the whole line would shift those nodes by 40 instead of 20,
// which the node comparison would show.
TEST(ConnectionTest, DraggingALineMovesItsBusesAndItselfOnce) {
  Network n;
  const std::vector<Point> nodes = n.line->Polyline().Nodes();
  const Point loadP2 = n.load->GetP2();
  const Point genP2 = n.gen->GetP2();
  n.Drag({200, 115}, {200, 135});
  std::vector<Point> expected;
  for (Point p : nodes) expected.push_back(p + Point{0, 20});
  EXPECT_EQ(n.line->Polyline().Nodes(), expected);
  EXPECT_EQ(n.a->GetBounds(), (Rect{98, 120, 102, 160}));
  EXPECT_EQ(n.b->GetBounds(), (Rect{298, 120, 302, 160}));
  EXPECT_EQ(n.load->GetP2(), (loadP2 + Point{0, 20}));
  EXPECT_EQ(n.gen->GetP2(), (genP2 + Point{0, 20}));
  EXPECT_EQ(n.line->GetBounds(), n.line->Polyline().GetBounds());
}

TEST(ConnectionTest, DraggingAnAttachedLoadStretchesItsLead) {
  Network n;
  const Point p1 = n.load->GetP1();
  const Point body = n.load->GetBounds().TopLeft() + Point{2, 2};
  n.Drag(body, body + Point{15, 30});
  EXPECT_EQ(n.load->GetP1(), p1) << "the attachment point stays at the bus";
  EXPECT_EQ(n.load->GetEndIds().first, n.b->GetNumber());
  // The load was grabbed 2 pixels inside its corner and moved by (15, 30), so the corner ends up
  // at (13, 28) from the grab point.
  EXPECT_EQ(n.load->GetBounds().TopLeft(), (body + Point{13, 28}));
}

TEST(ConnectionTest, AFreeElementAttachesWhenDroppedNearABus) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {100, 100});
  NVElement* load = f.Place(kTypeLoad, {200, 120});  // p1 (200,120), body to the right
  ASSERT_EQ(load->GetEndIds().first, 0u);
  const Point body = load->GetBounds().TopLeft() + Point{2, 2};
  f.model->OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, body);
  // Moving 97 to the left brings p1 from x = 200 to 103, one pixel beyond the right edge of the
  // bar at 102.
  f.model->OnMouse(kEventMouseMove, kToolSelection, kLeftButtonFlag, body - Point{97, 0});
  // The count is taken after the move, so that the difference below measures the release alone:
  // attaching must ask for exactly one whole repaint.
  const int repaintsBefore = f.view.wholeRepaints;
  f.model->OnMouse(kEventLeftUp, kToolSelection, 0, body - Point{97, 0});
  EXPECT_EQ(load->GetEndIds().first, bus->GetNumber());
  EXPECT_EQ(load->GetP1(), (Point{120, 120})) << "p1 snaps beside the bar";
  // P2 was carried from 230 to 133 by the drag. Snapping p1 from 103 to 120 shortens the lead to
  // 13 and must not push the body along.
  EXPECT_EQ(load->GetP2(), (Point{133, 120})) << "the body stays where it was dropped";
  EXPECT_EQ(f.view.wholeRepaints, repaintsBefore + 1);
  EXPECT_EQ(testing::CheckConnectionInvariant(*f.model), "");
}

TEST(ConnectionTest, DeletingAnElementForgetsItEverywhere) {
  Network n;
  // The number is fetched while the line still exists; afterwards it serves to look for traces of
  // it.
  const std::uint32_t lineNumber = n.line->GetNumber();
  n.DeleteAt({200, 115});
  EXPECT_EQ(n.f.model->Lookup(lineNumber), nullptr);
  EXPECT_EQ(std::count(n.a->GetConnections().begin(), n.a->GetConnections().end(), lineNumber), 0);
  EXPECT_EQ(n.f.model->GetMode(), kModeIdle);
  // The model must drop its current element as well, or later events would act on a deleted one.
  EXPECT_EQ(n.f.model->GetCurrent(), nullptr);
}

}  // namespace
}  // namespace norvale
