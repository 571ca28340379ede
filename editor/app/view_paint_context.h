// The drawing context of the views: the QPainter context with the costly
// parts kept between paints and the common strokes taken on a short road.
// Fonts and text extents are looked up once, each label text is rendered
// once per colour into an image that later paints copy, and the generator
// symbols are drawn once into pixmaps. On a raster surface without scaling,
// one-pixel horizontal and vertical strokes and rectangle outlines are
// filled as the pixel spans the stroker would have set, shapes wholly
// outside the visible part are left out, and the painter's pen and brush
// are only brought up to date when the painter itself draws.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <unordered_map>
#include <vector>

#include "qt/qpainter_context.h"

namespace norvale {

class ViewPaintContext : public QPainterContext {
 public:
  // The painter's transformation and clipping stay as they are for the life
  // of this context.
  explicit ViewPaintContext(QPainter& painter);

  // A pen, brush or font equal to the selected one changes nothing.
  Pen SelectPen(const Pen& pen) override;
  Brush SelectBrush(const Brush& brush) override;
  Font SelectFont(const Font& font) override;
  void LineTo(Point p) override;
  void Rectangle(const Rect& r) override;
  void Polygon(std::span<const Point> corners) override;
  void DrawIcon(Point topLeft, int iconId) override;
  void TextOut(Point p, const std::string& text) override;
  Size TextExtent(const std::string& text) override;

 private:
  // One rendering of a text: on an opaque background the image holds the
  // background too, and a glyph column past the extent (if any) is kept
  // apart in spill; on a transparent background only the glyphs are kept.
  struct TextImage {
    Colour text = 0;
    Colour background = 0;
    bool opaque = false;
    QImage image;
    QImage spill;
  };
  struct TextEntry {
    Size extent;
    std::vector<TextImage> images;
  };
  // What is kept for one font, for the life of the program.
  struct FontCache {
    FontCache(const Font& logical, const QFont& f) : key(logical), font(f), metrics(f) {}
    Font key;
    QFont font;
    QFontMetrics metrics;
    std::unordered_map<std::string, TextEntry> texts;
  };
  static FontCache& CacheFor(const Font& font);
  FontCache& Current();
  TextEntry& EntryFor(const std::string& text);
  const TextImage& ImageFor(TextEntry& entry, const std::string& text, bool opaque);

  void FindPixelArea();
  bool FillsExactly(const Rect& r) const;
  bool OutOfSight(long long left, long long top, long long right, long long bottom) const;
  bool OutOfSight(std::span<const Point> points) const;
  bool PlainStroke() const;
  void SyncPainter();

  QPainter& painter_;
  FontCache* current_ = nullptr;
  // Where the short road paints exactly what the painter would: logical
  // coordinates, empty when it cannot be taken at all.
  bool pixelAligned_ = false;
  QRect pixelArea_;
  // Beyond this (logical coordinates, with a margin) nothing painted shows;
  // empty when that is not known.
  QRect sightArea_;
  bool penStale_ = false;
  bool brushStale_ = false;
};

}  // namespace norvale
