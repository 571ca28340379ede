// A drawing context over a QPainter, for rendering diagrams to images and,
// later, to the views.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <string>
#include <unordered_map>

#include "platform/drawing_context.h"

namespace norvale {

class QPainterContext : public DrawingContextBase {
 public:
  // The painter must stay active for the life of this context.
  explicit QPainterContext(QPainter& painter);

  Pen SelectPen(const Pen& pen) override;
  Brush SelectBrush(const Brush& brush) override;
  Font SelectFont(const Font& font) override;

  void LineTo(Point p) override;
  void Rectangle(const Rect& r) override;
  void Polygon(std::span<const Point> corners) override;
  void DrawIcon(Point topLeft, int iconId) override;
  void TextOut(Point p, const std::string& text) override;
  Size TextExtent(const std::string& text) override;

  // The Qt font that stands for a logical font.
  static QFont ToQFont(const Font& font);

 protected:
  // Give the painter the selected pen or brush.
  void ApplyPen();
  void ApplyBrush();

 private:
  // A logical font's Qt font, its metrics and the extents measured in it,
  // kept for the life of the program.
  struct FontMeasures {
    FontMeasures(const Font& logical, const QFont& f) : key(logical), font(f), metrics(f) {}
    Font key;
    QFont font;
    QFontMetrics metrics;
    std::unordered_map<std::string, Size> extents;
  };
  static FontMeasures& MeasuresFor(const Font& font);
  FontMeasures& CurrentMeasures();

  QPainter& painter_;
  FontMeasures* measures_ = nullptr;
  Font painterFont_;  // the logical font the painter was last given
};

}  // namespace norvale
