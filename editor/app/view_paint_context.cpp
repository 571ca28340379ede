#include "view_paint_context.h"

#include <QPainter>
#include <map>
#include <memory>
#include <tuple>

namespace norvale {
namespace {

// A cache grows with the distinct label texts only; past this it restarts.
constexpr std::size_t kCacheLimit = 20000;

QColor ToQColor(Colour c) {
  return QColor(static_cast<int>(RedOf(c)), static_cast<int>(GreenOf(c)), static_cast<int>(BlueOf(c)));
}

}  // namespace

ViewPaintContext::ViewPaintContext(QPainter& painter) : QPainterContext(painter), painter_(painter) {}

ViewPaintContext::FontCache& ViewPaintContext::CacheFor(const Font& font) {
  // Kept until the program ends (fonts must not outlive the application).
  static auto* caches = new std::map<std::pair<std::string, int>, std::unique_ptr<FontCache>>;
  auto& slot = (*caches)[{font.face, font.height}];
  if (!slot) slot = std::make_unique<FontCache>(QPainterContext::ToQFont(font));
  return *slot;
}

ViewPaintContext::FontCache& ViewPaintContext::Current() {
  if (!current_) current_ = &CacheFor(CurrentFont());
  return *current_;
}

Pen ViewPaintContext::SelectPen(const Pen& pen) {
  if (pen == CurrentPen()) return pen;
  return QPainterContext::SelectPen(pen);
}

Brush ViewPaintContext::SelectBrush(const Brush& brush) {
  if (brush == CurrentBrush()) return brush;
  return QPainterContext::SelectBrush(brush);
}

Font ViewPaintContext::SelectFont(const Font& font) {
  if (font == CurrentFont()) return font;
  const Font previous = DrawingContextBase::SelectFont(font);
  current_ = nullptr;
  painter_.setFont(Current().font);
  return previous;
}

Size ViewPaintContext::TextExtent(const std::string& text) {
  FontCache& cache = Current();
  const auto it = cache.extents.find(text);
  if (it != cache.extents.end()) return it->second;
  if (cache.extents.size() > kCacheLimit) cache.extents.clear();
  const Size size{cache.metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))),
                  cache.metrics.height()};
  cache.extents.emplace(text, size);
  return size;
}

// The text's top-left corner at p; the text is rendered once per font,
// colour and text into a transparent image.
void ViewPaintContext::TextOut(Point p, const std::string& text) {
  FontCache& cache = Current();
  const Size extent = TextExtent(text);
  if (CurrentBackgroundMode() == BackgroundMode::kOpaque)
    painter_.fillRect(QRect(p.x, p.y, extent.cx, extent.cy), ToQColor(BackgroundColour()));
  if (extent.cx <= 0 || extent.cy <= 0) return;
  const std::string key = std::to_string(TextColour()) + '\n' + text;
  auto it = cache.texts.find(key);
  if (it == cache.texts.end()) {
    if (cache.texts.size() > kCacheLimit) cache.texts.clear();
    QImage image(extent.cx + 1, extent.cy, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter ip(&image);
      ip.setFont(cache.font);
      ip.setPen(ToQColor(TextColour()));
      ip.drawText(QRect(0, 0, extent.cx + 1, extent.cy), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    it = cache.texts.emplace(key, std::move(image)).first;
  }
  painter_.drawImage(p.x, p.y, it->second);
}

// The two generator symbols, drawn once by the QPainter context.
void ViewPaintContext::DrawIcon(Point topLeft, int iconId) {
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

}  // namespace norvale
