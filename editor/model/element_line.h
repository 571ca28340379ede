// The line (or transformer): a polyline between two buses, drawn node by
// node, with three flow labels and a flow-direction arrow.
#pragma once

#include <array>
#include <cstdint>

#include "element.h"
#include "primitive_line.h"

namespace norvale {

namespace line_data {
enum : int {
  fromNumber, toNumber, circuits, branchType, resistance, reactance, charging,
  maxMvarLimit, maxCharging, controlBusChoice, side, phaseAngle, turnsRatio,
  minTap, maxTap, stepSize, minLimit, maxLimit, pFrom, qFrom, pTo, qTo,
  pLoss, qLoss, count,
  storedCount = pLoss,  // entries kept in the document
};
}

// Steps of LineAction.
inline constexpr int kLineClick = 0;
inline constexpr int kLineDoubleClick = 3;
inline constexpr int kLineMouseMove = 4;

class NVElementLine : public NVElement {
 public:
  NVElementLine();
  // Starts a line at the click point (or at a bus's snap point in reach)
  // and leaves it drawing.
  NVElementLine(PowerSystem* owner, std::uint32_t number, Point click);

  const char* ClassName() const override { return "NVElementLine"; }
  int LabelCount() const override { return 3; }
  void Store(ArchiveWriter& ar) const override;
  void Load(ArchiveReader& ar) override;

  // The three flow labels "S=...", "S=...", "Sloss=...".
  void UpdateResults() override;
  // Refreshes fromNumber and toNumber from the ends first.
  ElementData GetData() override;
  bool WriteCard(std::string& card, bool* swingFlag) override;
  bool EditProperties() override;
  // Within squared distance 29 of the polyline selects the line (keeping a
  // selected label); otherwise the labels are tested.
  bool HitTest(Point p) override;
  // Free ends within reach of a bus attach to it.
  bool Attach() override;
  void MoveEnd(std::uint32_t number, Point delta) override;
  void SetConnectionPoint(Point p, bool secondEnd) override;
  bool LineAction(int step, unsigned flags, Point p) override;
  void Move(int dx, int dy) override;
  int Distance2(Point p, Point* nearest) override;
  void DrawShape(DrawingContext& dc) override;
  void RecalcBounds() override;
  // The polyline with its node squares, the arrow, the labels.
  Rect PaintedArea() const override;
  void SyncEnds() override;

  // Ends drawing where the line stands (no rubber segment left).
  void FinishDrawing();

  PrimitiveLine& Polyline() { return polyline; }
  const PrimitiveLine& Polyline() const { return polyline; }
  std::array<double, line_data::count>& Data() { return lineData; }
  const std::array<double, line_data::count>& Data() const { return lineData; }

  // The flow arrow's triangle (base corner, tip, base corner) as it would be
  // drawn; false when no arrow is drawn.
  bool ArrowTriangle(std::array<Point, 3>& triangle) const;

 private:
  void AttachEnd(bool secondEnd, Point snap, std::uint32_t bus);
  // Adds the flow arrow, where it is drawn now, to the owner's dirty area.
  void InvalidateArrow() const;

  std::array<double, line_data::count> lineData{};
  PrimitiveLine polyline;
  bool moving = false;
};

}  // namespace norvale
