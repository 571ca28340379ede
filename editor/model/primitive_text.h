// A text label of the diagram: anchored at its left or right edge, measured
// on the next paint after its text or anchor changes, selectable and movable
// on its own.
#pragma once

#include <string>

#include "../platform/archive.h"
#include "../platform/colour.h"
#include "../platform/drawing_context.h"
#include "../platform/geometry.h"

namespace norvale {

class PowerSystem;

class PrimitiveText {
 public:
  // An empty left-anchored label whose rectangle is the point itself.
  explicit PrimitiveText(Point at = {});

  // The font every label is drawn in.
  static Font LabelFont();

  // Selects the label font, measures when needed, draws the text at the
  // rectangle's top-left corner in the selection colour or its own colour,
  // and restores the previous font. Background mode and colour are the
  // context's.
  void Draw(DrawingContext& dc);
  // Sizes the rectangle to the text's extent in the context's current font,
  // keeping the anchor edge and the top.
  void Measure(DrawingContext& dc);

  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }

  // Selected exactly when the point lies in the rectangle; answers the same.
  bool HitTest(Point p);
  void SetSelected(bool selected) { selected_ = selected; }
  bool IsSelected() const { return selected_; }
  void SetRightAligned(bool rightAligned) { rightAligned_ = rightAligned; }
  bool IsRightAligned() const { return rightAligned_; }
  bool NeedsMeasure() const { return needsMeasure_; }

  // Top 18 pixels above the point, the anchor edge on the point's x; the
  // rectangle keeps its size until the next measure.
  void PlaceAt(Point p);
  // Offsets the rectangle; with an owner, invalidates the old and the new
  // rectangle (inflated by 1).
  void Move(int dx, int dy, PowerSystem* owner);

  const Rect& GetRect() const { return rect_; }
  Colour GetColour() const { return colour_; }
  Colour GetSelectedColour() const { return selectedColour_; }

  void Store(ArchiveWriter& ar) const;
  // The stored selected byte is read and ignored.
  void Load(ArchiveReader& ar);

 private:
  bool rightAligned_ = false;
  bool selected_ = false;
  bool needsMeasure_ = true;
  Colour selectedColour_ = kSelectionColour;
  Colour colour_ = kBlack;
  Rect rect_;
  std::string text_;
};

}  // namespace norvale
