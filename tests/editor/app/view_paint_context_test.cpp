// The views' context takes short roads for strokes, boxes and texts; each
// must set exactly the pixels the plain QPainter context sets, also where a
// shape crosses the edge of the surface or of a clip, and under the
// painter setups where the short road must not be taken.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <functional>
#include <string>
#include <vector>

#include "main_frame.h"
#include "norvale_document.h"
#include "norvale_view.h"
#include "qt/qpainter_context.h"
#include "splash_window.h"
#include "view_paint_context.h"

namespace norvale {
namespace {

// How the painter is set up before the context is made.
struct PainterSetup {
  const char* what;
  std::function<void(QPainter&)> apply;
  bool subpixel = false;  // scaled or shifted by part of a pixel
};

const std::vector<PainterSetup>& Setups() {
  static const std::vector<PainterSetup> setups = {
      {"plain", [](QPainter&) {}},
      {"translated", [](QPainter& p) { p.translate(3, -2); }},
      {"clip rectangle", [](QPainter& p) { p.setClipRect(QRect(4, 5, 11, 9)); }},
      {"clip region", [](QPainter& p) { p.setClipRegion(QRegion(2, 2, 8, 16) + QRegion(2, 9, 15, 5)); }},
      {"clipped, then translated",
       [](QPainter& p) {
         p.setClipRect(QRect(3, 3, 14, 14));
         p.translate(-2, 1);
       }},
      {"half-pixel shift", [](QPainter& p) { p.translate(0.5, 0.25); }, true},
      {"scaled", [](QPainter& p) { p.scale(2, 2); }, true},
  };
  return setups;
}

// Paints with the plain or the views' context on a grey 20 by 20 image.
QImage Render(bool views, const PainterSetup& setup, const std::function<void(DrawingContext&)>& draw) {
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(QColor(128, 128, 128));
  QPainter painter(&image);
  setup.apply(painter);
  if (views) {
    ViewPaintContext dc(painter);
    draw(dc);
  } else {
    QPainterContext dc(painter);
    draw(dc);
  }
  return image;
}

// Every placement of a shape, from wholly off the top left corner to wholly
// off the bottom right one.
constexpr int kOffsets[] = {-30, -7, -2, -1, 0, 1, 2, 3, 8, 13, 15, 16, 17, 18, 19, 21, 40};

TEST(ViewPaintContextPixels, StrokesAndBoxesMatchThePlainContext) {
  const Pen black{kPenSolid, 0, kBlack};
  const Pen blue{kPenSolid, 0, kSelectionColour};
  const Pen none{kPenNull, 0, kBlack};
  const Brush blackFill{kBrushSolid, 0, kBlack};
  const Brush whiteFill{kBrushSolid, 0, kWhite};
  const Brush blueFill{kBrushSolid, 0, kSelectionColour};
  const Brush noFill{kBrushNull, 0, kWhite};
  enum Shape { kLine, kBox, kTriangle, kSymbol };
  struct Case {
    const char* what;
    Shape shape;  // a line from a to b, the rectangle or the triangle a, b, (a.x, b.y), a symbol at a
    Point a, b;
    Pen pen;
    Brush brush;
  };
  const Case cases[] = {
      {"line rightward", kLine, {0, 0}, {6, 0}, black, whiteFill},
      {"line leftward", kLine, {6, 0}, {0, 0}, blue, whiteFill},
      {"line downward", kLine, {0, 0}, {0, 7}, black, whiteFill},
      {"line upward", kLine, {0, 7}, {0, 0}, black, whiteFill},
      {"line of one pixel", kLine, {0, 0}, {1, 0}, black, whiteFill},
      {"line of no length", kLine, {2, 2}, {2, 2}, black, whiteFill},
      {"slanted line", kLine, {0, 0}, {5, 3}, black, whiteFill},
      {"line with the null pen", kLine, {0, 0}, {6, 0}, none, whiteFill},
      {"line two pixels wide", kLine, {0, 0}, {6, 0}, Pen{kPenSolid, 2, kBlack}, whiteFill},
      {"line from far off to far off", kLine, {-2000000000, 3}, {2000000000, 3}, black, whiteFill},
      {"line from far off into the surface", kLine, {4, 2000000000}, {4, 5}, blue, whiteFill},
      {"box in one colour", kBox, {0, 0}, {4, 4}, black, blackFill},
      {"box, blue outline on white", kBox, {0, 0}, {5, 6}, blue, whiteFill},
      {"box, black outline on blue", kBox, {0, 0}, {3, 2}, black, blueFill},
      {"box outline only", kBox, {0, 0}, {6, 4}, black, noFill},
      {"box fill only", kBox, {0, 0}, {6, 4}, none, blueFill},
      {"box of one pixel", kBox, {0, 0}, {1, 1}, black, whiteFill},
      {"box one pixel wide", kBox, {0, 0}, {1, 5}, black, whiteFill},
      {"box one pixel high", kBox, {0, 0}, {5, 1}, blue, blackFill},
      {"box two by two", kBox, {0, 0}, {2, 2}, blue, whiteFill},
      {"box given inverted", kBox, {5, 4}, {0, 0}, black, whiteFill},
      {"box with a wide outline", kBox, {0, 0}, {6, 6}, Pen{kPenSolid, 2, kBlack}, whiteFill},
      {"box of nothing", kBox, {0, 0}, {0, 5}, black, blackFill},
      {"triangle", kTriangle, {0, 0}, {7, 5}, black, whiteFill},
      {"triangle without outline", kTriangle, {6, 0}, {0, 6}, none, blackFill},
      {"generator symbol", kSymbol, {-20, -20}, {}, black, whiteFill},
  };
  for (const PainterSetup& setup : Setups())
    for (const Case& c : cases) {
      if (c.shape == kSymbol && setup.subpixel) continue;  // the views copy their 1:1 symbol scaled
      int differing = 0;
      for (int x : kOffsets)
        for (int y : kOffsets) {
          const auto draw = [&](DrawingContext& dc) {
            dc.SelectPen(c.pen);
            dc.SelectBrush(c.brush);
            const Point a{c.a.x + x, c.a.y + y};
            const Point b{c.b.x + x, c.b.y + y};
            const Point triangle[] = {a, b, {a.x, b.y}};
            switch (c.shape) {
              case kLine:
                dc.MoveTo(a);
                dc.LineTo(b);
                break;
              case kBox: dc.Rectangle({a.x, a.y, b.x, b.y}); break;
              case kTriangle: dc.Polygon(triangle); break;
              case kSymbol: dc.DrawIcon(a, kIconGenerator); break;
            }
          };
          differing += Render(true, setup, draw) != Render(false, setup, draw);
        }
      EXPECT_EQ(differing, 0) << c.what << ", " << setup.what;
    }
}

// A run of strokes changes pen and brush between shapes the painter draws
// itself and shapes the short road draws; each must use the selected ones.
TEST(ViewPaintContextPixels, PenAndBrushFollowTheSelection) {
  const auto draw = [](DrawingContext& dc) {
    const Point triangle[] = {{2, 2}, {9, 2}, {5, 8}};
    dc.SelectPen({kPenSolid, 0, kSelectionColour});
    dc.SelectBrush({kBrushSolid, 0, kBlack});
    dc.Rectangle({3, 10, 8, 15});
    dc.Polygon(triangle);
    dc.SelectPen({kPenSolid, 0, kBlack});
    dc.MoveTo({1, 17});
    dc.LineTo({14, 17});
    dc.SelectBrush({kBrushSolid, 0, kWhite});
    dc.LineTo({18, 3});
    dc.Rectangle({11, 5, 16, 12});
    dc.SelectPen({kPenNull, 0, kBlack});
    dc.Polygon(triangle);
  };
  for (const PainterSetup& setup : Setups()) EXPECT_EQ(Render(true, setup, draw), Render(false, setup, draw)) << setup.what;
}

// Labels in the label font, on opaque and transparent backgrounds, in
// several colours, cut by the edges; the second paint copies what the
// first kept. (Scaled, the views' context copies its 1:1 renderings
// scaled, which the plain context does not.)
TEST(ViewPaintContextPixels, TextsMatchThePlainContext) {
  struct Case {
    const char* text;
    Colour ink;
    Colour paper;
    BackgroundMode mode;
  };
  const Case cases[] = {
      {"Bus12", kBlack, kWhite, BackgroundMode::kOpaque},
      {"V=1.000@-0.0", kSelectionColour, kWhite, BackgroundMode::kOpaque},
      {"Sg=10+j3", kBlack, MakeColour(255, 255, 0), BackgroundMode::kOpaque},
      {"fj", kBlack, kWhite, BackgroundMode::kTransparent},
      {"ff", kSelectionColour, kWhite, BackgroundMode::kOpaque},
      {"Vw", kBlack, kWhite, BackgroundMode::kOpaque},  // the w reaches past the advance
      {"w", kSelectionColour, kWhite, BackgroundMode::kTransparent},
      {"", kBlack, kWhite, BackgroundMode::kOpaque},
  };
  for (int pass = 0; pass < 2; ++pass)
    for (const PainterSetup& setup : Setups())
      for (const Case& c : cases) {
        if (setup.subpixel) continue;
        int differing = 0;
        for (Point at : {Point{-9, -6}, Point{-8, 3}, Point{0, 0}, Point{2, 3}, Point{8, 12}, Point{15, 4}, Point{-80, 0}, Point{0, 21}}) {
          const auto draw = [&](DrawingContext& dc) {
            dc.SelectFont({14, "Vornex Times"});
            dc.SetTextColour(c.ink);
            dc.SetBackgroundColour(c.paper);
            dc.SetBackgroundMode(c.mode);
            dc.TextOut(at, c.text);
          };
          differing += Render(true, setup, draw) != Render(false, setup, draw);
        }
        EXPECT_EQ(differing, 0) << '"' << c.text << "\", " << setup.what << ", pass " << pass;
      }
}

// A view repainting part of itself: the painter reaches the window's
// backing image through an offset and a clip to the part, which the short
// road must honour as the plain context does.
TEST(ViewPaintContextPixels, PartialRepaintOfAViewMatchesThePlainContext) {
  CSplashWindow::SetEnabled(false);
  auto frame = std::make_unique<CMainFrame>();
  CNorvaleDoc* document = frame->NewDocument();
  PowerSystem& model = document->Model();
  for (Point p : {Point{100, 100}, Point{300, 100}}) model.OnMouse(kEventLeftDown, kTypeBus, 1, p);
  model.OnMouse(kEventLeftDown, kTypeLine, 1, {103, 120});
  model.OnMouse(kEventLeftDown, kTypeLine, 1, {297, 120});
  model.OnMouse(kEventLeftDown, kTypeGenerator, 1, {97, 110});
  model.OnMouse(kEventLeftDown, kTypeLoad, 1, {303, 125});
  QWidget* viewport = frame->ActiveView()->viewport();
  viewport->resize(420, 240);
  const QRegion parts = QRegion(95, 75, 40, 60) + QRegion(180, 118, 50, 5) + QRegion(285, 90, 30, 70);
  const QColor grey(128, 128, 128);

  QImage shown(420, 240, QImage::Format_RGB32);
  shown.fill(grey);
  viewport->render(&shown, parts.boundingRect().topLeft(), parts);  // the parts land where they are

  QImage expected(420, 240, QImage::Format_RGB32);
  expected.fill(grey);
  {
    QPainter painter(&expected);
    painter.setClipRegion(parts);
    painter.fillRect(expected.rect(), viewport->palette().color(viewport->backgroundRole()));
    QPainterContext dc(painter);
    model.Draw(dc);
  }
  int differing = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) differing += expected.pixel(x, y) != shown.pixel(x, y);
  EXPECT_EQ(differing, 0);
  int ink = 0;
  for (const QRect& r : parts)
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) ink += shown.pixel(x, y) == qRgb(0, 0, 0);
  EXPECT_GT(ink, 100) << "the parts hold the bars, the line and the labels";
  document->SetModifiedFlag(false);
}

}  // namespace
}  // namespace norvale
