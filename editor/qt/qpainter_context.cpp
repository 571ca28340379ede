#include "qpainter_context.h"

namespace norvale {
QPainterContext::QPainterContext(QPainter& painter) : painter_(painter) {}
Pen QPainterContext::SelectPen(const Pen& pen) { return DrawingContextBase::SelectPen(pen); }
Brush QPainterContext::SelectBrush(const Brush& brush) { return DrawingContextBase::SelectBrush(brush); }
Font QPainterContext::SelectFont(const Font& font) { return DrawingContextBase::SelectFont(font); }
void QPainterContext::LineTo(Point p) { SetCurrentPosition(p); }
void QPainterContext::Rectangle(const Rect&) {}
void QPainterContext::Polygon(std::span<const Point>) {}
void QPainterContext::DrawIcon(Point, int) {}
void QPainterContext::TextOut(Point, const std::string&) {}
Size QPainterContext::TextExtent(const std::string&) { return {}; }
QFont QPainterContext::ToQFont(const Font&) { return {}; }
void QPainterContext::ApplyPen() {}
void QPainterContext::ApplyBrush() {}
}  // namespace norvale
