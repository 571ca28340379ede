// The bundled example after Solve: no label overlaps or touches another
// label, and none overlaps a symbol or a bus bar, so that every value can be
// read.
#include <gtest/gtest.h>

#include <QAction>
#include <QSettings>

#include "bridge_support.h"
#include "commands.h"
#include "main_frame.h"
#include "norvale_document.h"
#include "shell_main.h"
#include "splash_window.h"
#include "view_paint_context.h"

#include <QImage>
#include <QPainter>

namespace norvale {
namespace {

using testing::Messages;

struct Box {
  std::string what;
  Rect rect;
  const NVElement* owner;
};

bool Overlap(const Rect& a, const Rect& b, int gap) {
  return a.left - gap < b.right && b.left - gap < a.right && a.top - gap < b.bottom && b.top - gap < a.bottom;
}

std::string Describe(const Box& b) {
  return b.what + " (" + std::to_string(b.rect.left) + "," + std::to_string(b.rect.top) + ")-(" +
         std::to_string(b.rect.right) + "," + std::to_string(b.rect.bottom) + ")";
}

TEST(ExampleLayoutTest, SolvedExampleHasNoOverlappingLabels) {
  CSplashWindow::SetEnabled(false);
  CMainFrame frame;
  frame.resize(1000, 640);
  frame.show();
  ASSERT_TRUE(frame.OpenDocument(NORVALE_EXAMPLE));
  CNorvaleView& view = *frame.ActiveView();
  PowerSystem& model = view.Document().Model();
  model.BindSolverLibrary(SOLVRA_LIBRARY);
  Messages().clear();
  frame.Action(kCmdSolve)->trigger();
  ASSERT_EQ(Messages(), std::vector<QString>{"Problem successfully solved!"});
  {  // a paint as the view's measures the new label texts
    QImage image(1000, 700, QImage::Format_RGB32);
    QPainter painter(&image);
    ViewPaintContext dc(painter);
    view.Document().Draw(dc);
  }

  std::vector<Box> labels, symbols;
  model.ForEachElement([&](NVElement& e) {
    for (int i = 0; i < e.GetLabelTotal(); ++i)
      if (e.GetLabelShown()[static_cast<std::size_t>(i)])
        labels.push_back({e.GetName() + " label \"" + e.GetLabel(i).GetText() + "\"", e.GetLabel(i).GetRect(), &e});
    if (e.GetType() != kTypeLine) symbols.push_back({e.GetName(), e.GetBounds(), &e});
  });
  ASSERT_GE(labels.size(), 15u);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_GT(labels[i].rect.Width(), 0) << Describe(labels[i]);
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      EXPECT_FALSE(Overlap(labels[i].rect, labels[j].rect, 2)) << Describe(labels[i]) << " and " << Describe(labels[j]);
    // An element's own labels sit against its symbol by their fixed offsets.
    for (const Box& s : symbols)
      EXPECT_FALSE(Overlap(labels[i].rect, s.rect, s.owner == labels[i].owner ? 0 : 1))
          << Describe(labels[i]) << " and " << Describe(s);
  }
}

}  // namespace
}  // namespace norvale
