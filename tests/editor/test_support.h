// Stand-ins for the shell in editor tests: a drawing context that records
// what is drawn, a repaint target and a notice sink that count, and a fixed
// random sequence.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/element.h"
#include "model/power_system.h"
#include "platform/drawing_context.h"
#include "platform/random_source.h"
#include "platform/shell.h"

namespace norvale::testing {

// Text extents: 7 pixels per byte, 16 high.
class RecordingContext : public DrawingContextBase {
 public:
  struct Op {
    std::string kind;  // "line", "rect", "polygon", "icon", "text"
    std::vector<Point> points;
    Rect rect;
    std::string text;
    int icon = 0;
    Colour penColour = 0;
    Colour brushColour = 0;
    Colour textColour = 0;
  };

  void LineTo(Point p) override {
    Record("line").points = {CurrentPosition(), p};
    SetCurrentPosition(p);
  }
  void Rectangle(const Rect& r) override { Record("rect").rect = r; }
  void Polygon(std::span<const Point> corners) override {
    Record("polygon").points.assign(corners.begin(), corners.end());
  }
  void DrawIcon(Point topLeft, int iconId) override {
    Op& op = Record("icon");
    op.points = {topLeft};
    op.icon = iconId;
  }
  void TextOut(Point p, const std::string& text) override {
    Op& op = Record("text");
    op.points = {p};
    op.text = text;
  }
  Size TextExtent(const std::string& text) override {
    return {7 * static_cast<int>(text.size()), 16};
  }

  std::vector<Op> ops;

 private:
  Op& Record(const char* kind) {
    Op op;
    op.kind = kind;
    op.penColour = CurrentPen().colour;
    op.brushColour = CurrentBrush().colour;
    op.textColour = TextColour();
    ops.push_back(op);
    return ops.back();
  }
};

class RecordingView : public ViewHost {
 public:
  void InvalidateAll() override { ++wholeRepaints; }
  void InvalidateDocumentRect(const Rect& r) override { rects.push_back(r); }
  int wholeRepaints = 0;
  std::vector<Rect> rects;
};

class RecordingNotices : public NoticeSink {
 public:
  void ShowNotice(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};

// Hands out the values in order, then repeats the last one forever.
class SequenceRandom : public RandomSource {
 public:
  explicit SequenceRandom(std::vector<int> values) : values_(std::move(values)) {}
  int Next() override {
    ++draws;
    if (next_ < values_.size()) return values_[next_++];
    return values_.empty() ? 0 : values_.back();
  }
  void Reseed() override { ++reseeds; }
  int draws = 0;
  int reseeds = 0;

 private:
  std::vector<int> values_;
  std::size_t next_ = 0;
};

// A model with a fixed random sequence, a recording view and notice sink.
struct ModelFixture {
  explicit ModelFixture(std::vector<int> randomValues = {}) {
    if (randomValues.empty())
      for (int i = 1; i <= 200; ++i) randomValues.push_back(i * 37);
    auto source = std::make_unique<SequenceRandom>(std::move(randomValues));
    random = source.get();
    model = std::make_unique<PowerSystem>(std::move(source));
    model->SetView(&view);
    model->SetNoticeSink(&notices);
  }

  // Places an element with its tool at the point; answers the element.
  NVElement* Place(int tool, Point p) {
    const auto before = Numbers(tool);
    model->OnMouse(kEventLeftDown, tool, kLeftButtonFlag, p);
    model->OnMouse(kEventLeftUp, tool, 0, p);
    for (std::uint32_t n : Numbers(tool))
      if (std::find(before.begin(), before.end(), n) == before.end()) return model->Lookup(n);
    return nullptr;
  }

  // Draws a line through the points: each is a click; a click that attaches
  // the second end ends the drawing.
  NVElement* DrawLine(const std::vector<Point>& clicks) {
    const auto before = Numbers(kTypeLine);
    for (Point p : clicks) model->OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, p);
    for (std::uint32_t n : Numbers(kTypeLine))
      if (std::find(before.begin(), before.end(), n) == before.end()) return model->Lookup(n);
    return nullptr;
  }

  std::vector<std::uint32_t> Numbers(int type) const {
    std::vector<std::uint32_t> numbers;
    model->GetElementList(type)->ForEach(
        [&](std::uint16_t, const std::unique_ptr<NVElement>& e) { numbers.push_back(e->GetNumber()); });
    return numbers;
  }

  RecordingView view;
  RecordingNotices notices;
  SequenceRandom* random = nullptr;
  std::unique_ptr<PowerSystem> model;
};

// Every bus lists X exactly as often as X's ends hold the bus, and every
// end names an element that exists. Answers a description of the first
// violation, or an empty text.
std::string CheckConnectionInvariant(const PowerSystem& model);

}  // namespace norvale::testing
