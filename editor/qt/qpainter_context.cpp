/*
 * Carries out the drawing calls of a DrawingContextBase on a QPainter. A selected pen or brush is
 * recorded by the base class and pushed to the painter at once, while a selected font waits until
 * text is drawn. Text sizes come from a table of font measures shared by the whole process, and
 * each context keeps a pointer to the entry it used last. Code that changes the painter's pen or
 * brush for its own use must put them back, because the shape methods rely on the painter still
 * holding the selected ones.
 */
#include "qpainter_context.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygon>
#include <QString>
#include <map>
#include <memory>

namespace norvale {
namespace {

QColor ToQColor(Colour c) { return QColor(static_cast<int>(RedOf(c)), static_cast<int>(GreenOf(c)), static_cast<int>(BlueOf(c))); }

QString ToQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

// Pushes the base class's initial pen, brush and font, so the painter matches the recorded
// selection before the first drawing call.
QPainterContext::QPainterContext(QPainter& painter) : painter_(painter) {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, false);
  ApplyPen();
  ApplyBrush();
  painterFont_ = CurrentFont();
  painter_.setFont(CurrentMeasures().font);
}

QFont QPainterContext::ToQFont(const Font& font) {
  QFont f(font.face == "Vornex Times" ? QStringLiteral("Liberation Serif")
          : font.face.empty()         ? QStringLiteral("Liberation Sans")
                                      : ToQString(font.face));
  // setPixelSize needs a positive size, so a height of 0 or below becomes 13, while 20 stays 20.
  f.setPixelSize(font.height > 0 ? font.height : 13);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

Pen QPainterContext::SelectPen(const Pen& pen) {
  const Pen previous = DrawingContextBase::SelectPen(pen);
  ApplyPen();
  return previous;
}

Brush QPainterContext::SelectBrush(const Brush& brush) {
  const Brush previous = DrawingContextBase::SelectBrush(brush);
  ApplyBrush();
  return previous;
}

// The painter is given the font when a text is drawn.
Font QPainterContext::SelectFont(const Font& font) { return DrawingContextBase::SelectFont(font); }

QPainterContext::FontMeasures& QPainterContext::MeasuresFor(const Font& font) {
  // Kept until the program ends (fonts must not outlive the application).
  static auto* measures = new std::map<std::pair<std::string, int>, std::unique_ptr<FontMeasures>>;
  // Indexing creates a null slot for a new face and height, which the next line fills. Entries are
  // never removed, so a context may hold on to the address it gets.
  auto& slot = (*measures)[{font.face, font.height}];
  if (!slot) slot = std::make_unique<FontMeasures>(font, ToQFont(font));
  return *slot;
}

QPainterContext::FontMeasures& QPainterContext::CurrentMeasures() {
  // The map is searched only on first use or after the font has changed.
  if (!measures_ || !(measures_->key == CurrentFont())) measures_ = &MeasuresFor(CurrentFont());
  return *measures_;
}

// Width 0 is one device pixel whatever the scale.
void QPainterContext::ApplyPen() {
  const Pen& pen = CurrentPen();
  if (pen.style == kPenNull) {
    painter_.setPen(Qt::NoPen);
    return;
  }
  QPen qpen(ToQColor(pen.colour));
  qpen.setWidth(pen.width);
  // Other widths follow the painter's transform: width 2 under a scale of 3 covers 6 device
  // pixels.
  qpen.setCosmetic(pen.width == 0);
  // A flat cap ends the stroke at its end point; Qt's default square cap would lengthen it by half
  // the width.
  qpen.setCapStyle(Qt::FlatCap);
  qpen.setJoinStyle(Qt::MiterJoin);
  painter_.setPen(qpen);
}

void QPainterContext::ApplyBrush() {
  const Brush& brush = CurrentBrush();
  if (brush.style == kBrushNull)
    painter_.setBrush(Qt::NoBrush);
  else
    painter_.setBrush(QBrush(ToQColor(brush.colour)));
}

void QPainterContext::LineTo(Point p) {
  const Point from = CurrentPosition();
  painter_.drawLine(from.x, from.y, p.x, p.y);
  // Moving the position to p lets successive calls draw a connected line.
  SetCurrentPosition(p);
}

// The outline runs on the rectangle's inner edge: right and bottom are
// exclusive as in the model's rectangles.
void QPainterContext::Rectangle(const Rect& r) {
  const Rect n = r.Normalized();
  if (n.Width() <= 0 || n.Height() <= 0) return;
  if (CurrentBrush().style != kBrushNull)
    painter_.fillRect(QRect(n.left, n.top, n.Width(), n.Height()), painter_.brush());
  if (CurrentPen().style != kPenNull) {
    // drawRect would also fill with the current brush, so that is taken away for the outline and
    // then put back.
    const QBrush keep = painter_.brush();
    painter_.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the size passed. With left 10 and width 10,
    // passing 9 marks columns 10 to 19, the same ones the fill covers.
    painter_.drawRect(QRect(n.left, n.top, n.Width() - 1, n.Height() - 1));
    painter_.setBrush(keep);
  }
}

void QPainterContext::Polygon(std::span<const Point> corners) {
  QPolygon polygon;
  for (const Point& p : corners) polygon << QPoint(p.x, p.y);
  // drawPolygon joins the last corner to the first, so the corners need not repeat the starting
  // point.
  painter_.drawPolygon(polygon);
}

// The generator symbol: a circle with a sine stroke, black or (selected)
// blue, in a 32 by 32 cell.
void QPainterContext::DrawIcon(Point topLeft, int iconId) {
  const QColor colour = iconId == kIconGeneratorSelected ? QColor(0, 0, 255) : QColor(0, 0, 0);
  painter_.save();
  QPen pen(colour);
  pen.setWidth(2);
  painter_.setPen(pen);
  painter_.setBrush(QColor(255, 255, 255));
  painter_.drawEllipse(QRect(topLeft.x + 1, topLeft.y + 1, 28, 28));
  QPainterPath wave;
  wave.moveTo(topLeft.x + 7, topLeft.y + 15);
  // Two curves meet at the middle, (15, 15) from the corner: the first bulges upwards, the second
  // downwards, as y grows down.
  wave.cubicTo(topLeft.x + 11, topLeft.y + 6, topLeft.x + 15, topLeft.y + 6, topLeft.x + 15, topLeft.y + 15);
  wave.cubicTo(topLeft.x + 15, topLeft.y + 24, topLeft.x + 19, topLeft.y + 24, topLeft.x + 23, topLeft.y + 15);
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPath(wave);
  painter_.restore();
}

void QPainterContext::TextOut(Point p, const std::string& text) {
  const QString qtext = ToQString(text);
  const Size extent = TextExtent(text);
  // The font must be set before save() below. Set after it, restore() would bring back the old
  // font while painterFont_ named the new one, and later texts would skip the update.
  if (!(painterFont_ == CurrentFont())) {
    painter_.setFont(CurrentMeasures().font);
    painterFont_ = CurrentFont();
  }
  if (CurrentBackgroundMode() == BackgroundMode::kOpaque)
    painter_.fillRect(QRect(p.x, p.y, extent.cx, extent.cy), ToQColor(BackgroundColour()));
  painter_.save();
  painter_.setPen(ToQColor(TextColour()));
  painter_.drawText(QRect(p.x, p.y, extent.cx + 1, extent.cy), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, qtext);
  painter_.restore();
}

// A measure cache grows with the distinct texts only; past this it restarts.
Size QPainterContext::TextExtent(const std::string& text) {
  constexpr std::size_t kMeasureLimit = 20000;
  FontMeasures& measures = CurrentMeasures();
  const auto it = measures.extents.find(text);
  if (it != measures.extents.end()) return it->second;
  // Tested only after a miss, so known texts never empty the cache. It can reach 20001 entries;
  // the next new text clears it and becomes its first entry.
  if (measures.extents.size() > kMeasureLimit) measures.extents.clear();
  const Size size{measures.metrics.horizontalAdvance(ToQString(text)), measures.metrics.height()};
  measures.extents.emplace(text, size);
  return size;
}

}  // namespace norvale
