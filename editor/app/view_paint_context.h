// The drawing context of the views: the QPainter context with the costly
// parts kept between paints. Fonts and text extents are looked up once,
// each label text is rendered once per colour into an image that later
// paints copy, and the generator symbols are drawn once into pixmaps.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPixmap>
#include <QImage>
#include <unordered_map>

#include "qt/qpainter_context.h"

namespace norvale {

class ViewPaintContext : public QPainterContext {
 public:
  explicit ViewPaintContext(QPainter& painter);

  // A pen, brush or font equal to the selected one changes nothing.
  Pen SelectPen(const Pen& pen) override;
  Brush SelectBrush(const Brush& brush) override;
  Font SelectFont(const Font& font) override;
  void DrawIcon(Point topLeft, int iconId) override;
  void TextOut(Point p, const std::string& text) override;
  Size TextExtent(const std::string& text) override;

 private:
  // What is kept for one font, for the life of the program.
  struct FontCache {
    explicit FontCache(const QFont& f) : font(f), metrics(f) {}
    QFont font;
    QFontMetrics metrics;
    std::unordered_map<std::string, Size> extents;
    std::unordered_map<std::string, QImage> texts;  // key: colour, text
  };
  static FontCache& CacheFor(const Font& font);
  FontCache& Current();

  QPainter& painter_;
  FontCache* current_ = nullptr;
};

}  // namespace norvale
