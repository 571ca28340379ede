#include "view_paint_context.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace norvale {
namespace {

// A cache grows with the distinct label texts only; past this it restarts.
constexpr std::size_t kCacheLimit = 20000;
// Renderings kept for one text (colours and background modes).
constexpr std::size_t kImagesPerText = 8;

QColor ToQColor(Colour c) {
  return QColor(static_cast<int>(RedOf(c)), static_cast<int>(GreenOf(c)), static_cast<int>(BlueOf(c)));
}

QString ToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

ViewPaintContext::ViewPaintContext(QPainter& painter) : QPainterContext(painter), painter_(painter) {
  FindPixelArea();
}

// ---------------------------------------------------------------- where the short road holds

// Sets pixelAligned_ when the painter paints on a raster surface through a
// whole-pixel translation without antialiasing, and pixelArea_ (logical
// coordinates) to the visible part of the surface less two pixels at every
// edge: the stroker cuts a stroke that crosses the edge of the surface or of
// a rectangular clip on its own terms (a box outline then loses a corner),
// so the short road keeps well clear of them. sightArea_ is the visible part
// with two pixels more at every edge.
void ViewPaintContext::FindPixelArea() {
  QPaintEngine* engine = painter_.paintEngine();
  if (!painter_.isActive() || !engine || engine->type() != QPaintEngine::Raster) return;
  if (painter_.testRenderHint(QPainter::Antialiasing)) return;
  const QTransform& toDevice = painter_.deviceTransform();
  if (toDevice.type() > QTransform::TxTranslate) return;
  const double dx = std::round(toDevice.dx());
  const double dy = std::round(toDevice.dy());
  if (dx != toDevice.dx() || dy != toDevice.dy() || std::abs(dx) > 1e6 || std::abs(dy) > 1e6) return;
  const QPaintDevice* device = engine->paintDevice();
  if (!device) return;
  pixelAligned_ = true;

  QRect area(0, 0, device->width(), device->height());
  const QRegion system = engine->systemClip();
  if (!system.isEmpty()) area &= system.boundingRect();
  area.translate(-static_cast<int>(dx), -static_cast<int>(dy));
  if (painter_.hasClipping()) area &= painter_.clipRegion().boundingRect();
  pixelArea_ = area.adjusted(2, 2, -2, -2);
  sightArea_ = area.isEmpty() ? QRect() : area.adjusted(-2, -2, 2, 2);
}

// Whether the box from (left, top) to (right, bottom), all inclusive, lies
// wholly outside what can show.
bool ViewPaintContext::OutOfSight(long long left, long long top, long long right, long long bottom) const {
  if (sightArea_.isEmpty()) return false;
  return right < sightArea_.left() || left > sightArea_.right() || bottom < sightArea_.top() ||
         top > sightArea_.bottom();
}

bool ViewPaintContext::OutOfSight(std::span<const Point> points) const {
  if (points.empty() || sightArea_.isEmpty()) return false;
  const auto [left, right] = std::minmax_element(points.begin(), points.end(),
                                                 [](const Point& a, const Point& b) { return a.x < b.x; });
  const auto [top, bottom] = std::minmax_element(points.begin(), points.end(),
                                                 [](const Point& a, const Point& b) { return a.y < b.y; });
  return OutOfSight(left->x, top->y, right->x, bottom->y);
}

// Whether r (half-open: right and bottom exclusive; not empty) lies where
// the short road paints exactly what the painter would.
bool ViewPaintContext::FillsExactly(const Rect& r) const {
  if (pixelArea_.isEmpty()) return false;
  return r.left >= pixelArea_.left() && r.top >= pixelArea_.top() && r.right <= pixelArea_.right() + 1 &&
         r.bottom <= pixelArea_.bottom() + 1;
}

// A one-pixel pen (what the painter is given for any pen that is not null).
bool ViewPaintContext::PlainStroke() const {
  const Pen& pen = CurrentPen();
  return pen.style != kPenNull && pen.width == 0;
}

// Gives the painter the selected pen and brush before it draws itself.
void ViewPaintContext::SyncPainter() {
  if (penStale_) ApplyPen();
  if (brushStale_) ApplyBrush();
  penStale_ = brushStale_ = false;
}

// ---------------------------------------------------------------- selection

Pen ViewPaintContext::SelectPen(const Pen& pen) {
  if (pen == CurrentPen()) return pen;
  penStale_ = true;
  return DrawingContextBase::SelectPen(pen);
}

Brush ViewPaintContext::SelectBrush(const Brush& brush) {
  if (brush == CurrentBrush()) return brush;
  brushStale_ = true;
  return DrawingContextBase::SelectBrush(brush);
}

// The painter's font is never used here: texts are rendered with the font
// cache's own.
Font ViewPaintContext::SelectFont(const Font& font) {
  if (font == CurrentFont()) return font;
  return DrawingContextBase::SelectFont(font);
}

// ---------------------------------------------------------------- strokes and shapes

// A horizontal or vertical one-pixel line sets the pixels from the smaller
// coordinate up to, not including, the larger one, whichever way it runs;
// a one-pixel line wholly out of sight sets none.
void ViewPaintContext::LineTo(Point p) {
  const Point from = CurrentPosition();
  const bool inside = pixelArea_.contains(from.x, from.y) && pixelArea_.contains(p.x, p.y);
  if (inside && PlainStroke() && (from.x == p.x) != (from.y == p.y)) {
    const Rect span = from.y == p.y ? Rect{std::min(from.x, p.x), p.y, std::max(from.x, p.x), p.y + 1}
                                    : Rect{p.x, std::min(from.y, p.y), p.x + 1, std::max(from.y, p.y)};
    if (FillsExactly(span)) {
      painter_.fillRect(QRect(span.left, span.top, span.Width(), span.Height()), ToQColor(CurrentPen().colour));
      SetCurrentPosition(p);
      return;
    }
  }
  const Point ends[] = {from, p};
  if ((PlainStroke() || CurrentPen().style == kPenNull) && OutOfSight(ends)) {
    SetCurrentPosition(p);
    return;
  }
  SyncPainter();
  QPainterContext::LineTo(p);
}

// The fill, then a one-pixel outline on the rectangle's inner edge (one
// fill when both have the same colour).
void ViewPaintContext::Rectangle(const Rect& r) {
  const Rect n = r.Normalized();
  if (n.Width() <= 0 || n.Height() <= 0) return;
  const bool filled = CurrentBrush().style != kBrushNull;
  const bool outlined = CurrentPen().style != kPenNull;
  const bool plainOutline = !outlined || (PlainStroke() && n.Width() >= 2 && n.Height() >= 2);
  if (!plainOutline || !FillsExactly(n)) {
    if ((!outlined || PlainStroke()) && OutOfSight(n.left, n.top, n.right - 1LL, n.bottom - 1LL)) return;
    SyncPainter();
    QPainterContext::Rectangle(r);
    return;
  }
  const QRect whole(n.left, n.top, n.Width(), n.Height());
  const Colour pen = CurrentPen().colour;
  if (filled && !(outlined && CurrentBrush().colour == pen)) painter_.fillRect(whole, ToQColor(CurrentBrush().colour));
  if (!outlined) return;
  const QColor colour = ToQColor(pen);
  if (filled && CurrentBrush().colour == pen) {
    painter_.fillRect(whole, colour);
    return;
  }
  painter_.fillRect(QRect(n.left, n.top, n.Width(), 1), colour);
  painter_.fillRect(QRect(n.left, n.bottom - 1, n.Width(), 1), colour);
  if (n.Height() > 2) {
    painter_.fillRect(QRect(n.left, n.top + 1, 1, n.Height() - 2), colour);
    painter_.fillRect(QRect(n.right - 1, n.top + 1, 1, n.Height() - 2), colour);
  }
}

void ViewPaintContext::Polygon(std::span<const Point> corners) {
  if ((PlainStroke() || CurrentPen().style == kPenNull) && OutOfSight(corners)) return;
  SyncPainter();
  QPainterContext::Polygon(corners);
}

// The two generator symbols, drawn once by the QPainter context.
void ViewPaintContext::DrawIcon(Point topLeft, int iconId) {
  if (OutOfSight(topLeft.x, topLeft.y, topLeft.x + 31LL, topLeft.y + 31LL)) return;
  static auto* icons = new std::map<int, QPixmap>;  // kept until the program ends
  auto it = icons->find(iconId);
  if (it == icons->end()) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    {
      QPainter p(&pixmap);
      QPainterContext(p).DrawIcon({0, 0}, iconId);
    }
    it = icons->emplace(iconId, pixmap).first;
  }
  painter_.drawPixmap(topLeft.x, topLeft.y, it->second);
}

// ---------------------------------------------------------------- texts

ViewPaintContext::FontCache& ViewPaintContext::CacheFor(const Font& font) {
  // Kept until the program ends (fonts must not outlive the application).
  static auto* caches = new std::map<std::pair<std::string, int>, std::unique_ptr<FontCache>>;
  auto& slot = (*caches)[{font.face, font.height}];
  if (!slot) slot = std::make_unique<FontCache>(font, QPainterContext::ToQFont(font));
  return *slot;
}

ViewPaintContext::FontCache& ViewPaintContext::Current() {
  if (!current_ || !(current_->key == CurrentFont())) current_ = &CacheFor(CurrentFont());
  return *current_;
}

// The entry of a text in the current font, measured when first seen.
ViewPaintContext::TextEntry& ViewPaintContext::EntryFor(const std::string& text) {
  FontCache& cache = Current();
  const auto it = cache.texts.find(text);
  if (it != cache.texts.end()) return it->second;
  if (cache.texts.size() > kCacheLimit) cache.texts.clear();
  TextEntry entry;
  entry.extent = {cache.metrics.horizontalAdvance(ToQString(text)), cache.metrics.height()};
  return cache.texts.emplace(text, std::move(entry)).first->second;
}

Size ViewPaintContext::TextExtent(const std::string& text) { return EntryFor(text).extent; }

// The rendering of the entry's text in the text colour (and, when opaque,
// on the background colour), made when first asked for. The entry's extent
// is not empty. The reference holds until the next call.
const ViewPaintContext::TextImage& ViewPaintContext::ImageFor(TextEntry& entry, const std::string& text,
                                                               bool opaque) {
  const Colour ink = TextColour();
  const Colour paper = opaque ? BackgroundColour() : 0;
  for (const TextImage& image : entry.images)
    if (image.opaque == opaque && image.text == ink && image.background == paper) return image;
  if (entry.images.size() >= kImagesPerText) entry.images.clear();

  // The glyphs alone, one column wider than the extent as the plain context
  // draws them.
  const Size extent = entry.extent;
  QImage glyphs(extent.cx + 1, extent.cy, QImage::Format_ARGB32_Premultiplied);
  glyphs.fill(Qt::transparent);
  {
    QPainter ip(&glyphs);
    ip.setFont(Current().font);
    ip.setPen(ToQColor(ink));
    ip.drawText(QRect(0, 0, extent.cx + 1, extent.cy), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                ToQString(text));
  }
  TextImage made{ink, paper, opaque, {}, {}};
  if (!opaque) {
    made.image = std::move(glyphs);
    return entry.images.emplace_back(std::move(made));
  }

  // On the background: the glyphs over the extent's box, and the extra
  // column only if a glyph reaches into it.
  made.image = QImage(extent.cx, extent.cy, QImage::Format_RGB32);
  made.image.fill(ToQColor(paper));
  {
    QPainter cp(&made.image);
    cp.drawImage(0, 0, glyphs);
  }
  for (int y = 0; y < extent.cy; ++y)
    if (qAlpha(glyphs.pixel(extent.cx, y)) != 0) {
      made.spill = glyphs.copy(extent.cx, 0, 1, extent.cy);
      break;
    }
  return entry.images.emplace_back(std::move(made));
}

// The text's top-left corner at p. On a whole-pixel raster surface an
// opaque text is one copy of its rendering with the background; otherwise
// the background is filled and the glyphs' rendering copied over it.
void ViewPaintContext::TextOut(Point p, const std::string& text) {
  TextEntry& entry = EntryFor(text);
  const Size extent = entry.extent;
  if (OutOfSight(p.x, p.y, static_cast<long long>(p.x) + extent.cx, static_cast<long long>(p.y) + extent.cy - 1)) return;
  const bool opaque = CurrentBackgroundMode() == BackgroundMode::kOpaque;
  const bool drawn = extent.cx > 0 && extent.cy > 0;
  if (opaque && drawn && pixelAligned_) {
    const TextImage& image = ImageFor(entry, text, true);
    painter_.drawImage(p.x, p.y, image.image);
    if (!image.spill.isNull() && p.x <= std::numeric_limits<int>::max() - extent.cx)
      painter_.drawImage(p.x + extent.cx, p.y, image.spill);
    return;
  }
  if (opaque) painter_.fillRect(QRect(p.x, p.y, extent.cx, extent.cy), ToQColor(BackgroundColour()));
  if (drawn) painter_.drawImage(p.x, p.y, ImageFor(entry, text, false).image);
}

}  // namespace norvale
