// The editing state machine: modes, selection, dragging, line drawing,
// deletion of labels and elements, the context menu and properties.
#include <gtest/gtest.h>

#include "model/element_bus.h"
#include "model/element_line.h"
#include "test_support.h"

namespace norvale {
namespace {

using testing::ModelFixture;
using testing::RecordingContext;

class FakeMenu : public ContextMenuHost {
 public:
  void PopUpElementMenu(Point screen) override { shownAt.push_back(screen); }
  std::vector<Point> shownAt;
};

// Logs which dialog was asked for and returns answer from it; OnMouse passes that value on for
// kEventProperties, so false plays a dialog that changed nothing.
class FakeEditor : public PropertyEditor {
 public:
  bool answer = true;
  std::vector<std::string> opened;
  bool EditName(NVElement&) override { opened.push_back("name"); return answer; }
  bool EditBus(NVElementBus&) override { opened.push_back("bus"); return answer; }
  bool EditGenerator(NVElementGenerator&) override { opened.push_back("generator"); return answer; }
  bool EditLoad(NVElementLoad&) override { opened.push_back("load"); return answer; }
  bool EditShunt(NVElementShunt&) override { opened.push_back("shunt"); return answer; }
  bool EditLine(NVElementLine&) override { opened.push_back("line"); return answer; }
};

// Measures every label, as the first paint does.
void Paint(PowerSystem& model) {
  // The context is thrown away. The paint matters for its side effect, since label rectangles stay
  // empty, and cannot be hit, until a Draw has measured their text.
  RecordingContext dc;
  model.Draw(dc);
}

// One bus goes through the table in order, and each row starts from the mode, selection and last
// point that the row before left behind. Moving or removing a row changes what later rows test.
TEST(InteractionTest, ModesThroughSelectionAndDragging) {
  ModelFixture f;
  PowerSystem& m = *f.model;
  EXPECT_EQ(m.GetMode(), kModeIdle);
  EXPECT_TRUE(m.OnMouse(kEventLeftDown, kTypeBus, kLeftButtonFlag, {100, 100})) << "placing changes";
  EXPECT_EQ(m.GetMode(), kModeIdle);
  NVElement* bus = m.Lookup(f.Numbers(kTypeBus)[0]);

  // changed is the expected return value of OnMouse, which reports a change to the model, so a
  // mere selection gives false. flags carries button bits for mouse events but the key code for
  // kEventKeyUp.
  struct Step { const char* what; int event; int tool; unsigned flags; Point p; bool changed; InteractionMode mode; bool busSelected; Rect bounds; };
  // The drag to (110, 125) moves the bar by (10, 5), measured from the click at (100, 120), so
  // left 98 becomes 108. The shift-drag before it must leave the last point alone; had it stored
  // (110, 120), the drag would move the bar by (0, 5).
  const Step steps[] = {
      {"select the bar", kEventLeftDown, kToolSelection, kLeftButtonFlag, {100, 120}, false, kModeSelected, true, {98, 100, 102, 140}},
      {"shift-drag moves nothing", kEventMouseMove, kToolSelection, kLeftButtonFlag | 4u, {110, 120}, false, kModeSelected, true, {98, 100, 102, 140}},
      {"drag", kEventMouseMove, kToolSelection, kLeftButtonFlag, {110, 125}, true, kModeDragging, true, {108, 105, 112, 145}},
      {"move to the same point", kEventMouseMove, kToolSelection, kLeftButtonFlag, {110, 125}, false, kModeDragging, true, {108, 105, 112, 145}},
      {"release", kEventLeftUp, kToolSelection, 0, {110, 125}, false, kModeDragging, true, {108, 105, 112, 145}},
      {"move without button", kEventMouseMove, kToolSelection, 0, {150, 150}, false, kModeDragging, true, {108, 105, 112, 145}},
      {"click on nothing", kEventLeftDown, kToolSelection, kLeftButtonFlag, {400, 400}, false, kModeNoneSelected, false, {108, 105, 112, 145}},
      {"drag in mode 0 moves nothing", kEventMouseMove, kToolSelection, kLeftButtonFlag, {410, 400}, false, kModeNoneSelected, false, {108, 105, 112, 145}},
      {"select again", kEventLeftDown, kToolSelection, kLeftButtonFlag, {110, 110}, false, kModeSelected, true, {108, 105, 112, 145}},
      {"cancel", kEventCancel, kToolSelection, 0, {0, 0}, false, kModeIdle, false, {108, 105, 112, 145}},
      {"delete key in idle does nothing", kEventKeyUp, kToolSelection, kDeleteKeyCode, {0, 0}, false, kModeIdle, false, {108, 105, 112, 145}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(m.OnMouse(s.event, s.tool, s.flags, s.p), s.changed) << s.what;
    EXPECT_EQ(m.GetMode(), s.mode) << s.what;
    EXPECT_EQ(bus->IsSelected(), s.busSelected) << s.what;
    EXPECT_EQ(bus->GetBounds(), s.bounds) << s.what;
  }
  EXPECT_EQ(m.GetCurrent(), nullptr);
  // Still the point of the "select again" click. The cancel and key events after it carry (0, 0),
  // which must not overwrite it.
  EXPECT_EQ(m.GetLastPoint(), (Point{110, 110}));
}

TEST(InteractionTest, SelectionPrefersBusesAndMovesOn) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {200, 100});
  // The click starts the line and the double click below ends it at (300, 120). It crosses the
  // bar, which covers y from 100 to 140 at x = 200, so a click at (200, 120) could mean either
  // element.
  NVElement* line = f.DrawLine({{100, 120}});
  f.model->OnMouse(kEventDoubleClick, kTypeLine, 0, {300, 120});
  EXPECT_TRUE(f.model->SelectAt({200, 120})) << "bar and line overlap here";
  EXPECT_EQ(f.model->GetCurrent(), bus);
  EXPECT_TRUE(bus->IsSelected());
  const int repaints = f.view.wholeRepaints;
  EXPECT_TRUE(f.model->SelectAt({150, 121}));
  EXPECT_EQ(f.model->GetCurrent(), line);
  EXPECT_FALSE(bus->IsSelected());
  EXPECT_TRUE(line->IsSelected());
  EXPECT_EQ(f.view.wholeRepaints, repaints + 1) << "a new selection repaints";
  EXPECT_TRUE(f.model->SelectAt({160, 121}));
  EXPECT_EQ(f.view.wholeRepaints, repaints + 1) << "the same selection does not";
}

TEST(InteractionTest, SelectionSetByTheModelsUsers) {
  ModelFixture f;
  NVElement* a = f.Place(kTypeBus, {100, 100});
  NVElement* b = f.Place(kTypeBus, {300, 100});
  f.model->SelectAt({100, 120});
  // Selecting from outside has to do what a click does: release a, make b current and enter
  // kModeSelected. The Delete key below depends on that mode, because it does nothing in idle.
  f.model->SetSelection(*b);
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_EQ(f.model->GetCurrent(), b);
  EXPECT_EQ(f.model->GetMode(), kModeSelected);
  const std::uint32_t bNumber = b->GetNumber();
  EXPECT_TRUE(f.model->OnMouse(kEventKeyUp, kToolSelection, kDeleteKeyCode, {0, 0}));
  EXPECT_EQ(f.model->Lookup(bNumber), nullptr);
  EXPECT_EQ(f.Numbers(kTypeBus), (std::vector<std::uint32_t>{a->GetNumber()}));
}

TEST(InteractionTest, DrawingALine) {
  ModelFixture f;
  PowerSystem& m = *f.model;
  EXPECT_TRUE(m.OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, {100, 100}));
  EXPECT_EQ(m.GetMode(), kModeDrawingLine);
  auto* line = static_cast<NVElementLine*>(m.GetCurrent());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetName(), "Line1");
  EXPECT_FALSE(m.OnMouse(kEventMouseMove, kTypeLine, 0, {150, 130}));
  EXPECT_EQ(line->Polyline().GetRubberPoint(), (Point{150, 130}));
  EXPECT_TRUE(m.OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, {150, 130}));
  EXPECT_EQ(line->Polyline().GetCount(), 2);
  EXPECT_EQ(m.GetMode(), kModeDrawingLine);
  // The double click adds its own point as the last node before it finishes the line, so two
  // clicks and a double click give three nodes.
  EXPECT_TRUE(m.OnMouse(kEventDoubleClick, kTypeLine, 0, {200, 130}));
  EXPECT_EQ(m.GetMode(), kModeIdle);
  EXPECT_TRUE(line->Polyline().IsFinished());
  EXPECT_EQ(line->Polyline().Nodes(), (std::vector<Point>{{100, 100}, {150, 130}, {200, 130}}));
  EXPECT_EQ(line->GetEndIds(), std::make_pair(0u, 0u)) << "a double click does not attach";
  // Called on the line directly and not through OnMouse, so it is the line's own finished state
  // that refuses the node.
  EXPECT_FALSE(line->LineAction(kLineClick, 0, {300, 300})) << "a finished line takes no nodes";
  EXPECT_TRUE(m.OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, {400, 400}));
  EXPECT_NE(m.GetCurrent(), line) << "the next click starts a new line";
}

TEST(InteractionTest, CancelWhileDrawingFinishesTheLine) {
  ModelFixture f;
  f.model->OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, {100, 100});
  auto* line = static_cast<NVElementLine*>(f.model->GetCurrent());
  f.model->OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, {150, 100});
  // Leaves the loose end at (190, 160), away from both nodes, so a rubber segment that survived
  // the cancel would show up below as a drawn line ending there.
  f.model->OnMouse(kEventMouseMove, kTypeLine, 0, {190, 160});
  f.model->OnMouse(kEventCancel, kTypeLine, 0, {0, 0});
  EXPECT_EQ(f.model->GetMode(), kModeIdle);
  EXPECT_EQ(f.model->GetCurrent(), nullptr);
  EXPECT_TRUE(line->Polyline().IsFinished());
  EXPECT_EQ(line->Polyline().Nodes(), (std::vector<Point>{{100, 100}, {150, 100}})) << "drawn nodes stay";
  RecordingContext dc;
  f.model->Draw(dc);
  for (const auto& op : dc.ops) {
    if (op.kind != "line") continue;
    EXPECT_NE(op.points[1], (Point{190, 160})) << "no rubber segment is drawn";
  }
}

TEST(InteractionTest, DeleteHidesASelectedLabelFirst) {
  ModelFixture f;
  auto* bus = static_cast<NVElementBus*>(f.Place(kTypeBus, {100, 100}));
  Paint(*f.model);
  // The recording context measures 7 by 16 per character. "Bus1" is 28 wide, so right is 85 + 28 =
  // 113 and bottom is 85 + 16 = 101. The click at (90, 90) falls inside this and clear of the bar.
  ASSERT_EQ(bus->GetLabel(0).GetRect(), (Rect{85, 85, 113, 101}));
  PowerSystem& m = *f.model;
  m.OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, {90, 90});
  EXPECT_EQ(bus->GetSelectedLabel(), 0);
  EXPECT_FALSE(bus->IsSelected());
  // With a label selected, Delete clears that label's shown flag, keeps the bus and returns to
  // idle. The idle mode is why a second Delete changes nothing until something is selected again.
  EXPECT_TRUE(m.OnMouse(kEventKeyUp, kToolSelection, kDeleteKeyCode, {0, 0}));
  EXPECT_EQ(bus->GetLabelShown(), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(m.GetElementList(kTypeBus)->GetCount(), 1u);
  EXPECT_EQ(m.GetMode(), kModeIdle);
  EXPECT_FALSE(m.OnMouse(kEventKeyUp, kToolSelection, kDeleteKeyCode, {0, 0})) << "second Delete";
  EXPECT_EQ(m.GetElementList(kTypeBus)->GetCount(), 1u);
  m.OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, {90, 90});
  EXPECT_EQ(bus->GetSelectedLabel(), 0) << "a hidden label is still hit";
  // This point is on the bar. On a bus such a click releases the selected label, so the next
  // Delete removes the element instead of hiding a label.
  m.OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, {100, 110});
  EXPECT_EQ(bus->GetSelectedLabel(), -1);
  const int repaints = f.view.wholeRepaints;
  EXPECT_TRUE(m.OnMouse(kEventKeyUp, kToolSelection, kDeleteKeyCode, {0, 0}));
  EXPECT_EQ(m.GetElementList(kTypeBus)->GetCount(), 0u);
  EXPECT_EQ(f.view.wholeRepaints, repaints + 1);
  EXPECT_EQ(m.GetMode(), kModeIdle);
  EXPECT_EQ(m.GetCurrent(), nullptr);
}

TEST(InteractionTest, SelectingAnotherLabelReleasesTheFirst) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {100, 100});
  Paint(*f.model);
  f.model->SelectAt({85, 145});  // the voltage label
  ASSERT_EQ(bus->GetSelectedLabel(), 1);
  f.model->SelectAt({90, 90});   // the name label
  EXPECT_EQ(bus->GetSelectedLabel(), 0);
  // The element's label index and the flag inside each label are separate state and have to change
  // together.
  EXPECT_TRUE(bus->GetLabel(0).IsSelected());
  EXPECT_FALSE(bus->GetLabel(1).IsSelected());
}

TEST(InteractionTest, DraggingASelectedLabelMovesOnlyTheLabel) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {100, 100});
  Paint(*f.model);
  f.model->OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, {90, 90});
  // The move from (90, 90) to (95, 80) shifts the name label by (5, -10), so its top left goes
  // from (85, 85) to (90, 75). The bar and the voltage label keep their places.
  f.model->OnMouse(kEventMouseMove, kToolSelection, kLeftButtonFlag, {95, 80});
  EXPECT_EQ(bus->GetLabel(0).GetRect(), (Rect{90, 75, 118, 91}));
  EXPECT_EQ(bus->GetBounds(), (Rect{98, 100, 102, 140}));
  EXPECT_EQ(bus->GetLabel(1).GetRect().TopLeft(), (Point{80, 143}));
}

TEST(InteractionTest, LineBodyClickKeepsItsSelectedLabel) {
  ModelFixture f;
  f.Place(kTypeBus, {100, 100});
  f.Place(kTypeBus, {300, 100});
  auto* line = static_cast<NVElementLine*>(f.DrawLine({{105, 110}, {296, 110}}));
  line->UpdateResults();
  EXPECT_FALSE(line->HitTestLabels({200, 100})) << "labels never drawn cannot be hit";
  (*line->GetData().labelShown)[2] = 1;
  // Line labels start hidden, so the loss label is switched on before this paint, which gives it a
  // rectangle.
  Paint(*f.model);
  const Rect label = line->GetLabel(2).GetRect();
  // The ends snapped to (120, 110) and (280, 110). The loss label starts at their midpoint, x =
  // 200, and 18 above it, y = 92. "Sloss=0+j0" has 10 characters of 7, so right is 270.
  ASSERT_EQ(label, (Rect{200, 92, 270, 108}));
  f.model->OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, label.TopLeft() + Point{1, 1});
  ASSERT_EQ(line->GetSelectedLabel(), 2);
  // One pixel below the line and under the label's bottom at 108, so the body is hit and the label
  // missed. A line keeps its selected label here, where a bus would release it; the later click on
  // nothing releases both.
  f.model->OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, {250, 111});
  EXPECT_TRUE(line->IsSelected());
  EXPECT_EQ(line->GetSelectedLabel(), 2);
  EXPECT_TRUE(line->GetLabel(2).IsSelected());
  f.model->OnMouse(kEventLeftDown, kToolSelection, kLeftButtonFlag, {600, 600});
  EXPECT_FALSE(line->IsSelected());
  EXPECT_EQ(line->GetSelectedLabel(), -1);
  EXPECT_FALSE(line->GetLabel(2).IsSelected());
}

TEST(InteractionTest, ContextMenuOnlyOverAnElement) {
  ModelFixture f;
  FakeMenu menu;
  f.model->SetContextMenuHost(&menu);
  f.Place(kTypeBus, {100, 100});
  // The rows share one model. The first right click hits nothing, the second selects the bus, and
  // the third, made with a placing tool, is ignored, so it finds the mode that the second row
  // left.
  struct Case { int tool; Point p; bool shown; InteractionMode mode; };
  const Case cases[] = {
      {kToolSelection, {500, 500}, false, kModeNoneSelected},
      {kToolSelection, {100, 120}, true, kModeSelected},
      {kTypeBus, {100, 120}, false, kModeSelected},
  };
  for (const Case& c : cases) {
    menu.shownAt.clear();
    // The flags hold the menu's screen position, x in the upper 16 bits and y in the lower 16,
    // while c.p is the point used to find the element. Showing a menu changes nothing in the
    // model, hence false.
    EXPECT_FALSE(f.model->OnMouse(kEventRightUp, c.tool, (1234u << 16) | 567u, c.p));
    EXPECT_EQ(menu.shownAt.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_EQ(menu.shownAt[0], (Point{1234, 567}));
    }
    EXPECT_EQ(f.model->GetMode(), c.mode);
  }
}

TEST(InteractionTest, PropertiesGoToTheElementsDialog) {
  ModelFixture f;
  FakeEditor editor;
  f.model->SetPropertyEditor(&editor);
  // p places the element and select is a point that hits it. They differ because a symbol can lie
  // away from the click: a generator placed at (400, 100) has bounds (385, 125)-(415, 155), so
  // (400, 130) hits it.
  struct Case { int tool; Point p; Point select; const char* dialog; };
  const Case cases[] = {
      {kTypeBus, {100, 100}, {100, 110}, "bus"},
      {kTypeGenerator, {400, 100}, {400, 130}, "generator"},
      {kTypeLoad, {500, 100}, {537, 100}, "load"},
      {kTypeShunt, {600, 100}, {600, 130}, "shunt"},
  };
  for (const Case& c : cases) {
    f.Place(c.tool, c.p);
    editor.opened.clear();
    f.model->SelectAt(c.select);
    editor.answer = false;
    EXPECT_FALSE(f.model->OnMouse(kEventProperties, kToolSelection, 0, {0, 0}));
    editor.answer = true;
    // Read after the refused dialog, so the count below covers the accepted one alone.
    const int repaints = f.view.wholeRepaints;
    EXPECT_TRUE(f.model->OnMouse(kEventProperties, kToolSelection, 0, {0, 0}));
    EXPECT_EQ(f.view.wholeRepaints, repaints + 1);
    EXPECT_EQ(editor.opened, (std::vector<std::string>{c.dialog, c.dialog}));
  }
  f.model->CancelOperation();
  EXPECT_FALSE(f.model->OnMouse(kEventProperties, kToolSelection, 0, {0, 0})) << "nothing current";
  EXPECT_FALSE(f.model->OnMouse(kEventDisconnect, kToolSelection, 0, {0, 0}));
  EXPECT_FALSE(f.model->OnMouse(kEventDelete, kToolSelection, 0, {0, 0}));
}

TEST(InteractionTest, NamesCountPerTypeAndNeverRepeat) {
  ModelFixture f;
  f.Place(kTypeGenerator, {500, 500});
  f.Place(kTypeLoad, {600, 500});
  NVElement* bus1 = f.Place(kTypeBus, {100, 100});
  EXPECT_EQ(bus1->GetName(), "Bus1");
  f.model->SelectAt({100, 110});
  // Deleting does not lower the bus counter, so the next bus is Bus2 although no Bus1 is left.
  f.model->OnMouse(kEventDelete, kToolSelection, 0, {0, 0});
  EXPECT_EQ(f.Place(kTypeBus, {100, 100})->GetName(), "Bus2");
  EXPECT_EQ(f.Place(kTypeShunt, {700, 100})->GetName(), "Shunt1");
  EXPECT_EQ(f.Place(kTypeGenerator, {800, 100})->GetName(), "Gen2");
  const ElementCounters& c = f.model->Counters();
  EXPECT_EQ(c.busCounter, 2);
  EXPECT_EQ(c.genCounter, 2);
  EXPECT_EQ(c.loadCounter, 1);
  EXPECT_EQ(c.shuntCounter, 1);
  EXPECT_EQ(c.lineCounter, 0);
  // Counts placements and not the elements present: two generators, a load, two buses and a shunt
  // make 6, though one bus was deleted.
  EXPECT_EQ(c.elementCounter, 6);
}

// ---------------------------------------------------------------- numbering

TEST(NumberingTest, DrawsFromTheSequence) {
  struct Case { const char* what; int type; std::vector<int> draws; std::uint32_t expected; int drawn; };
  // A number is the drawn value r shifted left by 8 with the type in the low byte, so r = 5 for a
  // bus gives 0x0501. Bus draws are first brought below 10000, so 10005 gives 5, and an r of 0 is
  // raised to 1.
  const Case cases[] = {
      {"bus below 10000", kTypeBus, {10005}, (5u << 8) | 1u, 1},
      {"bus zero becomes one", kTypeBus, {10000}, (1u << 8) | 1u, 1},
      {"load keeps 15 bits", kTypeLoad, {32767}, (32767u << 8) | 2u, 1},
      {"generator zero becomes one", kTypeGenerator, {0}, (1u << 8) | 3u, 1},
  };
  for (const Case& c : cases) {
    ModelFixture f(c.draws);
    EXPECT_EQ(f.model->NewElementNumber(c.type), c.expected) << c.what;
    EXPECT_EQ(f.random->draws, c.drawn) << c.what;
  }
}

TEST(NumberingTest, TakenKeysAreDrawnAgainWithReseeding) {
  // The first bus takes r = 5 (key 0x0501); 261 has the same low byte.
  std::vector<int> draws = {5};
  // Even i gives 261 and odd i gives 5. As 261 is 0x105, both clash with the placed bus; after 24
  // clashes the 6 added below is the first free value.
  for (int i = 0; i < 24; ++i) draws.push_back(i % 2 ? 5 : 261);
  draws.push_back(6);
  ModelFixture f(draws);
  ASSERT_EQ(f.Place(kTypeBus, {100, 100})->GetNumber(), (5u << 8) | 1u);
  EXPECT_EQ(f.model->NewElementNumber(kTypeBus), (6u << 8) | 1u);
  EXPECT_EQ(f.random->draws, 1 + 25) << "one placed, 25 for the search";
  // The first 19 clashes draw again without reseeding, clashes 20 to 24 reseed once each, and the
  // 25th draw succeeds.
  EXPECT_EQ(f.random->reseeds, 5) << "after the 20th to 24th draw of the search";
  EXPECT_TRUE(f.notices.shown.empty());
}

TEST(NumberingTest, CrowdedAndFullMaps) {
  // 256 loads take every low byte; the last draw (256) then repeats forever.
  std::vector<int> draws;
  for (int r = 1; r <= 256; ++r) draws.push_back(r);
  ModelFixture f(draws);
  for (int i = 0; i < 255; ++i) f.Place(kTypeLoad, {10 + 2 * i, 300});
  ASSERT_EQ(f.model->GetElementList(kTypeLoad)->GetCount(), 255u);
  // Only low byte 0 is free (r = 256); the sequence now returns 256 once...
  EXPECT_NE(f.Place(kTypeLoad, {10, 400}), nullptr);
  ASSERT_EQ(f.model->GetElementList(kTypeLoad)->GetCount(), 256u);
  // ...and every later draw repeats it: the search gives up after 100 draws
  // and one scan, shows the notice once and places nothing.
  const int before = f.random->draws;
  EXPECT_FALSE(f.model->OnMouse(kEventLeftDown, kTypeLoad, kLeftButtonFlag, {20, 400}));
  EXPECT_EQ(f.random->draws - before, 100);
  EXPECT_EQ(f.model->GetElementList(kTypeLoad)->GetCount(), 256u);
  EXPECT_EQ(f.notices.shown, (std::vector<std::string>{"Nesto nevalja"}));
}

TEST(NumberingTest, ScanFindsTheFreeLowByte) {
  struct Case { const char* what; int freeLow; std::uint32_t expected; };
  const Case cases[] = {
      {"low byte 200", 200, (200u << 8) | 1u},
      {"low byte 0 uses 256", 0, (256u << 8) | 1u},
  };
  for (const Case& c : cases) {
    std::vector<int> draws;
    // Collects 255 values that leave out freeLow. Low byte 0 has to come from 256, since a draw of
    // 0 would be raised to 1.
    for (int low = 0; low < 256; ++low)
      if (low != c.freeLow) draws.push_back(low == 0 ? 256 : low);
    // With freeLow 200 this is 256 and with freeLow 0 it is 1. The buses below take both, so
    // further draws cannot succeed and the scan has to find the gap.
    draws.push_back(draws.front());  // repeats a taken one from now on
    ModelFixture f(draws);
    for (int i = 0; i < 255; ++i) f.Place(kTypeBus, {10 + 5 * i, 300});
    ASSERT_EQ(f.model->GetElementList(kTypeBus)->GetCount(), 255u) << c.what;
    EXPECT_EQ(f.model->NewElementNumber(kTypeBus), c.expected) << c.what;
    EXPECT_TRUE(f.notices.shown.empty()) << c.what;
  }
}

TEST(NumberingTest, UnknownTypes) {
  ModelFixture f;
  // Type 7 is unknown to the model. The result 0 cannot be mistaken for a real number, because
  // those hold an r of at least 1 above the type byte.
  EXPECT_EQ(f.model->NewElementNumber(7), 0u);
  EXPECT_EQ(f.model->GetElementList(0), nullptr);
  EXPECT_EQ(f.model->Lookup((5u << 8) | 9u), nullptr);
  // The calls above went straight to the model and not through OnMouse, so the test has to deliver
  // the waiting notice itself before checking it.
  f.model->DeliverNotices();
  EXPECT_EQ(f.notices.shown, (std::vector<std::string>{"PowerSystem::GetElementList nije zavrsen"}))
      << "each text once until shown; an unknown type byte in Lookup is silent";
}

}  // namespace
}  // namespace norvale
