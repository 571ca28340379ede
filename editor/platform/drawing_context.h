// The drawing surface the diagram is painted on. Pens, brushes and fonts are
// plain descriptions selected by value; selecting returns the one that was
// selected before, so a caller can restore it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "colour.h"
#include "geometry.h"

namespace norvale {

inline constexpr std::int32_t kPenSolid = 0;
inline constexpr std::int32_t kPenNull = 5;
inline constexpr std::int32_t kBrushSolid = 0;
inline constexpr std::int32_t kBrushNull = 1;

// A pen of width 0 draws one pixel wide.
struct Pen {
  std::int32_t style = kPenSolid;
  std::int32_t width = 0;
  Colour colour = kBlack;
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
  std::int32_t style = kBrushSolid;
  std::int32_t hatch = 0;
  Colour colour = kWhite;
  friend bool operator==(const Brush&, const Brush&) = default;
};

// Height in logical units (cell height); an empty face is the system font.
struct Font {
  int height = 0;
  std::string face;
  friend bool operator==(const Font&, const Font&) = default;
};

enum class BackgroundMode { kTransparent = 1, kOpaque = 2 };

// Icons of the program's resources.
inline constexpr int kIconGenerator = 140;
inline constexpr int kIconGeneratorSelected = 141;

class DrawingContext {
 public:
  virtual ~DrawingContext() = default;

  virtual Pen SelectPen(const Pen& pen) = 0;
  virtual Brush SelectBrush(const Brush& brush) = 0;
  virtual Font SelectFont(const Font& font) = 0;
  virtual Colour SetTextColour(Colour colour) = 0;
  virtual Colour SetBackgroundColour(Colour colour) = 0;
  virtual BackgroundMode SetBackgroundMode(BackgroundMode mode) = 0;

  virtual void MoveTo(Point p) = 0;
  // A line from the current position to p with the current pen (p itself is
  // not painted); p becomes the current position.
  virtual void LineTo(Point p) = 0;
  // Outlined with the current pen and filled with the current brush; right
  // and bottom are exclusive.
  virtual void Rectangle(const Rect& r) = 0;
  // Closed polygon, outlined with the current pen, filled with the brush.
  virtual void Polygon(std::span<const Point> corners) = 0;
  virtual void DrawIcon(Point topLeft, int iconId) = 0;
  // Text (UTF-8) with its top-left corner at p, in the current font and text
  // colour, on the background colour when the background mode is opaque.
  virtual void TextOut(Point p, const std::string& text) = 0;
  virtual Size TextExtent(const std::string& text) = 0;
};

// Keeps the selected objects and the current position, starting from the
// defaults of a fresh device context: black pen, white brush, system font,
// black text on an opaque white background. Surfaces derive from it and
// implement the primitives.
class DrawingContextBase : public DrawingContext {
 public:
  Pen SelectPen(const Pen& pen) override;
  Brush SelectBrush(const Brush& brush) override;
  Font SelectFont(const Font& font) override;
  Colour SetTextColour(Colour colour) override;
  Colour SetBackgroundColour(Colour colour) override;
  BackgroundMode SetBackgroundMode(BackgroundMode mode) override;
  void MoveTo(Point p) override;

  const Pen& CurrentPen() const { return pen_; }
  const Brush& CurrentBrush() const { return brush_; }
  const Font& CurrentFont() const { return font_; }
  Colour TextColour() const { return textColour_; }
  Colour BackgroundColour() const { return backgroundColour_; }
  BackgroundMode CurrentBackgroundMode() const { return backgroundMode_; }
  Point CurrentPosition() const { return position_; }

 protected:
  void SetCurrentPosition(Point p) { position_ = p; }

 private:
  Pen pen_;
  Brush brush_;
  Font font_;
  Colour textColour_ = kBlack;
  Colour backgroundColour_ = kWhite;
  BackgroundMode backgroundMode_ = BackgroundMode::kOpaque;
  Point position_;
};

}  // namespace norvale
