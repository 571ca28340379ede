/*
 * Each setter swaps in the new value and returns the one it replaced, so a caller restores the
 * state by passing the result back to the same method. Nothing is painted here; MoveTo only stores
 * the position.
 */
#include "drawing_context.h"

#include <utility>

namespace norvale {

Pen DrawingContextBase::SelectPen(const Pen& pen) { return std::exchange(pen_, pen); }
Brush DrawingContextBase::SelectBrush(const Brush& brush) { return std::exchange(brush_, brush); }
Font DrawingContextBase::SelectFont(const Font& font) { return std::exchange(font_, font); }
Colour DrawingContextBase::SetTextColour(Colour c) { return std::exchange(textColour_, c); }
Colour DrawingContextBase::SetBackgroundColour(Colour c) {
  return std::exchange(backgroundColour_, c);
}
BackgroundMode DrawingContextBase::SetBackgroundMode(BackgroundMode m) {
  return std::exchange(backgroundMode_, m);
}
void DrawingContextBase::MoveTo(Point p) { position_ = p; }

}  // namespace norvale
