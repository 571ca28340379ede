// The metafile drawing context, over the GDI-style writer of libEMF.
#include "emf_export.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/power_system.h"

// The writer's headers come last: they define macros over common names.
#include <libEMF/emf.h>
#undef min
#undef max
#undef TextOut

namespace norvale {
namespace {

COLORREF ToColorRef(Colour c) { return static_cast<COLORREF>(c); }

// UTF-8 to the single-byte code page of the metafile's text records.
std::string ToLatin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
      out += code < 0x100 ? static_cast<char>(code) : '?';
    } else {
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
      out += '?';
    }
  }
  return out;
}

class EmfContext : public DrawingContextBase {
 public:
  explicit EmfContext(HDC dc) : dc_(dc) {
    SetBkMode(dc_, OPAQUE);
    ApplyPen();
    ApplyBrush();
    ApplyFont();
  }
  ~EmfContext() override {
    SelectObject(dc_, GetStockObject(BLACK_PEN));
    SelectObject(dc_, GetStockObject(WHITE_BRUSH));
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    for (HGDIOBJ o : {pen_, brush_, font_})
      if (o) DeleteObject(o);
  }

  Pen SelectPen(const Pen& pen) override {
    const Pen previous = DrawingContextBase::SelectPen(pen);
    ApplyPen();
    return previous;
  }
  Brush SelectBrush(const Brush& brush) override {
    const Brush previous = DrawingContextBase::SelectBrush(brush);
    ApplyBrush();
    return previous;
  }
  Font SelectFont(const Font& font) override {
    const Font previous = DrawingContextBase::SelectFont(font);
    ApplyFont();
    return previous;
  }
  Colour SetTextColour(Colour colour) override {
    ::SetTextColor(dc_, ToColorRef(colour));
    return DrawingContextBase::SetTextColour(colour);
  }
  Colour SetBackgroundColour(Colour colour) override {
    ::SetBkColor(dc_, ToColorRef(colour));
    return DrawingContextBase::SetBackgroundColour(colour);
  }
  BackgroundMode SetBackgroundMode(BackgroundMode mode) override {
    ::SetBkMode(dc_, mode == BackgroundMode::kTransparent ? TRANSPARENT : OPAQUE);
    return DrawingContextBase::SetBackgroundMode(mode);
  }
  void MoveTo(Point p) override {
    DrawingContextBase::MoveTo(p);
    MoveToEx(dc_, p.x, p.y, nullptr);
  }
  void LineTo(Point p) override {
    ::LineTo(dc_, p.x, p.y);
    SetCurrentPosition(p);
  }
  void Rectangle(const Rect& r) override { ::Rectangle(dc_, r.left, r.top, r.right, r.bottom); }
  void Polygon(std::span<const Point> corners) override {
    std::vector<POINT> points;
    for (const Point& p : corners) points.push_back(POINT{p.x, p.y});
    ::Polygon(dc_, points.data(), static_cast<INT>(points.size()));
  }
  // The generator symbol: a circle with a sine stroke.
  void DrawIcon(Point t, int iconId) override {
    const COLORREF colour = iconId == kIconGeneratorSelected ? RGB(0, 0, 255) : RGB(0, 0, 0);
    HPEN pen = CreatePen(PS_SOLID, 2, colour);
    HGDIOBJ oldPen = SelectObject(dc_, pen);
    HGDIOBJ oldBrush = SelectObject(dc_, GetStockObject(WHITE_BRUSH));
    ::Ellipse(dc_, t.x + 1, t.y + 1, t.x + 29, t.y + 29);
    const POINT wave[] = {{t.x + 7, t.y + 15},  {t.x + 11, t.y + 6},  {t.x + 15, t.y + 6},
                          {t.x + 15, t.y + 15}, {t.x + 15, t.y + 24}, {t.x + 19, t.y + 24},
                          {t.x + 23, t.y + 15}};
    PolyBezier(dc_, wave, 7);
    SelectObject(dc_, oldBrush);
    SelectObject(dc_, oldPen);
    DeleteObject(pen);
    MoveToEx(dc_, CurrentPosition().x, CurrentPosition().y, nullptr);
  }
  // The characters are placed as the views place them. The writer leaves
  // text out of the header's bounds, so the box of every text is kept here
  // for the header to be widened afterwards.
  void TextOut(Point p, const std::string& text) override {
    const std::string bytes = ToLatin1(text);
    std::vector<INT> advances;
    int width = 0;
    for (int a : CharacterAdvances(CurrentFont(), bytes)) {
      advances.push_back(a);
      width += a;
    }
    ExtTextOutA(dc_, p.x, p.y, 0, nullptr, bytes.c_str(), static_cast<UINT>(bytes.size()),
                advances.empty() ? nullptr : advances.data());
    const Rect box{p.x, p.y, p.x + width, p.y + TextExtent(text).cy};
    textBounds_ = haveText_ ? Rect::Union(textBounds_, box) : box;
    haveText_ = true;
  }
  Size TextExtent(const std::string& text) override { return MeasureText(CurrentFont(), text); }

  // The union of the texts' boxes (inclusive of their right and bottom
  // edges); false when nothing was written.
  bool TextBounds(Rect& bounds) const {
    bounds = textBounds_;
    return haveText_;
  }

 private:
  template <class Handle>
  void Replace(HGDIOBJ& slot, Handle fresh) {
    SelectObject(dc_, fresh);
    if (slot) DeleteObject(slot);
    slot = fresh;
  }
  void ApplyPen() {
    const Pen& pen = CurrentPen();
    Replace(pen_, CreatePen(pen.style == kPenNull ? PS_NULL : PS_SOLID, pen.width, ToColorRef(pen.colour)));
  }
  void ApplyBrush() {
    const Brush& brush = CurrentBrush();
    if (brush.style == kBrushNull) {
      SelectObject(dc_, GetStockObject(NULL_BRUSH));
      if (brush_) DeleteObject(brush_);
      brush_ = 0;
      return;
    }
    Replace(brush_, CreateSolidBrush(ToColorRef(brush.colour)));
  }
  void ApplyFont() {
    const Font& font = CurrentFont();
    const std::string face = font.face.empty() ? "Liberation Sans" : font.face;
    Replace(font_, CreateFontA(font.height > 0 ? -font.height : -13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                               ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH, face.c_str()));
  }

  HDC dc_;
  HGDIOBJ pen_ = 0;
  HGDIOBJ brush_ = 0;
  HGDIOBJ font_ = 0;
  Rect textBounds_;
  bool haveText_ = false;
};

// ---- header bounds ----
// The header of a closed metafile: its bounds in device units (offset 8,
// inclusive) and its frame in 0.01 mm (offset 24), with the reference
// device's size in pixels (offset 72) and millimetres (offset 80).
constexpr long kBoundsOffset = 8;
constexpr long kDeviceSizeOffset = 72;

// Widens the header's bounds and frame of the metafile in `file` to cover
// `extra` (device units). False when the header cannot be read or written.
bool WidenHeaderBounds(FILE* file, const Rect& extra) {
  std::int32_t box[8];   // bounds, then frame
  std::int32_t sizes[4]; // device pixels x, y; millimetres x, y
  if (std::fflush(file) != 0 || std::fseek(file, kBoundsOffset, SEEK_SET) != 0 ||
      std::fread(box, sizeof box, 1, file) != 1 || std::fseek(file, kDeviceSizeOffset, SEEK_SET) != 0 ||
      std::fread(sizes, sizeof sizes, 1, file) != 1)
    return false;
  const bool empty = box[2] < box[0] || box[3] < box[1];
  box[0] = empty ? extra.left : std::min(box[0], static_cast<std::int32_t>(extra.left));
  box[1] = empty ? extra.top : std::min(box[1], static_cast<std::int32_t>(extra.top));
  box[2] = empty ? extra.right : std::max(box[2], static_cast<std::int32_t>(extra.right));
  box[3] = empty ? extra.bottom : std::max(box[3], static_cast<std::int32_t>(extra.bottom));
  // The frame: the bounds in 0.01 mm of the reference device.
  for (int i = 0; i < 4; ++i) {
    const int axis = i % 2;
    const double perPixel = sizes[axis] > 0 ? 100.0 * sizes[2 + axis] / sizes[axis] : 100.0 * 25.4 / 96.0;
    box[4 + i] = static_cast<std::int32_t>(std::lround((box[i] + (i >= 2 ? 1 : 0)) * perPixel));
  }
  return std::fseek(file, kBoundsOffset, SEEK_SET) == 0 && std::fwrite(box, sizeof box, 1, file) == 1 &&
         std::fflush(file) == 0;
}

}  // namespace

bool ExportDiagramEmf(const std::string& path, PowerSystem& model) {
  FILE* file = std::fopen(path.c_str(), "w+b");
  if (!file) return false;
  HDC dc = CreateEnhMetaFileWithFILEA(0, file, nullptr, nullptr);
  if (!dc) {
    std::fclose(file);
    return false;
  }
  Rect textBounds;
  bool haveText = false;
  {
    EmfContext context(dc);
    model.Draw(context);
    haveText = context.TextBounds(textBounds);
  }
  HENHMETAFILE metafile = CloseEnhMetaFileWithFILE(dc);
  if (metafile) DeleteEnhMetaFile(metafile);
  bool written = metafile && std::ferror(file) == 0;
  if (written && haveText)
    written = WidenHeaderBounds(file, {textBounds.left, textBounds.top, textBounds.right - 1, textBounds.bottom - 1});
  return std::fclose(file) == 0 && written;
}

}  // namespace norvale
