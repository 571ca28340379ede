// Text labels: deferred measuring, anchoring, hit testing, moving, drawing.
#include <gtest/gtest.h>

#include "model/primitive_text.h"
#include "test_support.h"

namespace norvale {
namespace {

using testing::ModelFixture;
using testing::RecordingContext;

// The anchored edge stays at x = 50 while the other follows the text at 7 per character.
// Right-aligned, "Bus1" is 28 wide and starts at 22, and "Bus10" is 35 wide and starts at 15.
TEST(LabelTest, MeasuresOnTheNextPaintFromItsAnchor) {
  struct Case { const char* what; bool right; const char* first; const char* second; Rect afterFirst; Rect afterSecond; };
  const Case cases[] = {
      {"left anchor grows right", false, "Bus1", "Bus10", {50, 20, 78, 36}, {50, 20, 85, 36}},
      {"right anchor grows left", true, "Bus1", "Bus10", {22, 20, 50, 36}, {15, 20, 50, 36}},
      {"shrinking text", false, "Bus10", "B", {50, 20, 85, 36}, {50, 20, 57, 36}},
  };
  for (const Case& c : cases) {
    PrimitiveText label({50, 20});
    label.SetRightAligned(c.right);
    label.SetText(c.first);
    EXPECT_EQ(label.GetRect(), (Rect{50, 20, 50, 20})) << c.what << ": nothing measured yet";
    RecordingContext dc;
    label.Draw(dc);
    EXPECT_EQ(label.GetRect(), c.afterFirst) << c.what;
    label.SetText(c.second);
    EXPECT_TRUE(label.NeedsMeasure());
    EXPECT_EQ(label.GetRect(), c.afterFirst) << c.what << ": kept until the next paint";
    label.Draw(dc);
    EXPECT_EQ(label.GetRect(), c.afterSecond) << c.what;
    EXPECT_FALSE(label.NeedsMeasure());
  }
}

TEST(LabelTest, PlaceAtPutsTheTop18AboveThePoint) {
  PrimitiveText left({0, 0});
  left.PlaceAt({100, 50});
  EXPECT_EQ(left.GetRect(), (Rect{100, 32, 100, 32}));
  PrimitiveText measured({10, 10});
  measured.SetText("abc");
  RecordingContext dc;
  measured.Draw(dc);
  // Changing the alignment after the paint keeps the measured 21 by 16 size, which PlaceAt reuses:
  // right goes to 100, so left is 79, and top 32 gives bottom 48. The label is still marked for
  // measuring again.
  measured.SetRightAligned(true);
  measured.PlaceAt({100, 50});
  EXPECT_EQ(measured.GetRect(), (Rect{79, 32, 100, 48}));
  EXPECT_TRUE(measured.NeedsMeasure());
}

TEST(LabelTest, HitTestSetsSelection) {
  PrimitiveText label({10, 10});
  EXPECT_FALSE(label.HitTest({10, 10})) << "an unmeasured label holds no point";
  label.SetText("abc");  // 21 x 16
  RecordingContext dc;
  label.Draw(dc);
  struct Case { Point p; bool hit; };
  // The rectangle is (10, 10)-(31, 26), and its right and bottom edges do not belong to it: (30,
  // 25) hits while x = 31 and y = 26 miss. HitTest also writes the selected flag, so a miss clears
  // an earlier selection.
  const Case cases[] = {{{10, 10}, true}, {{30, 25}, true}, {{31, 20}, false}, {{20, 26}, false}, {{9, 15}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(label.HitTest(c.p), c.hit);
    EXPECT_EQ(label.IsSelected(), c.hit);
  }
}

TEST(LabelTest, MovingInvalidatesOnlyWithAnOwner) {
  ModelFixture f;
  PrimitiveText label({10, 10});
  label.SetText("abc");
  RecordingContext dc;
  label.Draw(dc);
  // With a null owner the label moves but there is no model whose dirty area could grow.
  label.Move(5, 5, nullptr);
  EXPECT_EQ(label.GetRect(), (Rect{15, 15, 36, 31}));
  EXPECT_EQ(f.model->GetDirtyArea(), Rect{});
  label.Move(100, 0, f.model.get());
  // The area joins (15, 15)-(36, 31) and (115, 15)-(136, 31), so one repaint both erases the old
  // text and draws the new.
  EXPECT_EQ(f.model->GetDirtyArea(), (Rect{14, 14, 137, 32})) << "old and new, each inflated by 1";
}

TEST(LabelTest, DrawsInItsColourAndRestoresTheFont) {
  PrimitiveText label({10, 10});
  label.SetText("Bus1");
  RecordingContext dc;
  const Font before{20, "Other"};
  // A font other than the label's own, so that a Draw which failed to put the previous one back
  // would be noticed.
  dc.SelectFont(before);
  label.Draw(dc);
  label.SetSelected(true);
  label.Draw(dc);
  ASSERT_EQ(dc.ops.size(), 2u);
  EXPECT_EQ(dc.ops[0].textColour, kBlack);
  EXPECT_EQ(dc.ops[1].textColour, kSelectionColour);
  EXPECT_EQ(dc.ops[0].points[0], (Point{10, 10}));
  EXPECT_EQ(dc.ops[0].text, "Bus1");
  EXPECT_EQ(dc.CurrentFont(), before);
  EXPECT_EQ(PrimitiveText::LabelFont(), (Font{14, "Vornex Times"}));
}

}  // namespace
}  // namespace norvale
