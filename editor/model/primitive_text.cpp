#include "primitive_text.h"

#include "power_system.h"

namespace norvale {

PrimitiveText::PrimitiveText(Point at) : rect_{at.x, at.y, at.x, at.y} {}

Font PrimitiveText::LabelFont() { return Font{14, "Vornex Times"}; }

void PrimitiveText::Draw(DrawingContext& dc) {
  const Font previous = dc.SelectFont(LabelFont());
  if (needsMeasure_) Measure(dc);
  dc.SetTextColour(selected_ ? selectedColour_ : colour_);
  dc.TextOut(rect_.TopLeft(), text_);
  dc.SelectFont(previous);
}

void PrimitiveText::Measure(DrawingContext& dc) {
  const Size extent = dc.TextExtent(text_);
  if (rightAligned_)
    rect_.left = rect_.right - extent.cx;
  else
    rect_.right = rect_.left + extent.cx;
  rect_.bottom = rect_.top + extent.cy;
  needsMeasure_ = false;
}

void PrimitiveText::SetText(const std::string& text) {
  text_ = text;
  needsMeasure_ = true;
}

bool PrimitiveText::HitTest(Point p) {
  selected_ = rect_.Contains(p);
  return selected_;
}

// The rectangle moves whole, so a label that was never measured stays empty
// (and cannot be hit) instead of spanning from its old anchor to the new.
void PrimitiveText::PlaceAt(Point p) {
  const int dx = p.x - (rightAligned_ ? rect_.right : rect_.left);
  rect_.Offset(dx, p.y - 18 - rect_.top);
  needsMeasure_ = true;
}

void PrimitiveText::Move(int dx, int dy, PowerSystem* owner) {
  if (owner) owner->InvalidateArea(rect_);
  rect_.Offset(dx, dy);
  if (owner) owner->InvalidateArea(rect_);
}

// Three flag bytes, the rectangle, the two colours and the text.
void PrimitiveText::Store(ArchiveWriter& ar) const {
  ar.WriteBool(rightAligned_);
  ar.WriteBool(selected_);
  ar.WriteBool(needsMeasure_);
  ar.WriteRect(rect_);
  ar.WriteDword(colour_);
  ar.WriteDword(selectedColour_);
  ar.WriteString(text_);
}

void PrimitiveText::Load(ArchiveReader& ar) {
  rightAligned_ = ar.ReadBool();
  ar.ReadByte();  // a loaded label is not selected
  selected_ = false;
  needsMeasure_ = ar.ReadBool();
  rect_ = ar.ReadRect();
  colour_ = ar.ReadDword();
  selectedColour_ = ar.ReadDword();
  text_ = ar.ReadString();
}

}  // namespace norvale
