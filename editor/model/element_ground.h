// Single-terminal elements: generator, load and shunt. Each hangs on one bus
// through a short lead from its attachment point p1 to its body at p2.
#pragma once

#include <array>
#include <cstdint>

#include "element.h"

namespace norvale {

namespace generator_data {
enum : int { pg, qg, qMin, qMax, count };
}
namespace load_data {
enum : int { pLoad, qLoad, count };
}
namespace shunt_data {
enum : int { conductance, susceptance, count };
}

class NVElementGround : public NVElement {
 public:
  NVElementGround();
  // p1 = p2 = the click point, second end not attachable, then attaches to
  // a bus within reach.
  NVElementGround(PowerSystem* owner, std::uint32_t number, Point click, int type);

  int LabelCount() const override { return 1; }
  void Store(ArchiveWriter& ar) const override;
  void Load(ArchiveReader& ar) override;

  // When free: snaps p1 to a bus within reach and attaches to it.
  bool Attach() override;
  void Move(int dx, int dy) override;
  void MoveEnd(std::uint32_t number, Point delta) override;
  // Squared distance to the centre of the bounds; no nearest point.
  int Distance2(Point p, Point* nearest) override;
  // The body, the lead with its end squares, the label.
  Rect PaintedArea() const override;

  bool IsLeftward() const { return leftward; }

 protected:
  // The rectangle invalidated around the body (a shunt adds its ground
  // symbol below).
  virtual Rect BodyArea() const { return bounds; }
  // Creates label 0 at the given point with the given text, shown.
  void CreateResultLabel(Point at, const std::string& text);

  bool leftward = false;
};

class NVElementGenerator : public NVElementGround {
 public:
  NVElementGenerator();
  NVElementGenerator(PowerSystem* owner, std::uint32_t number, Point click);

  const char* ClassName() const override { return "NVElementGenerator"; }
  void Store(ArchiveWriter& ar) const override;
  void Load(ArchiveReader& ar) override;
  void RecalcBounds() override;
  void DrawShape(DrawingContext& dc) override;
  // Label 0 = "Sg=%.3g%cj%.3g".
  void UpdateResults() override;
  ElementData GetData() override;
  bool EditProperties() override;

  std::array<double, generator_data::count>& Data() { return generatorData; }
  const std::array<double, generator_data::count>& Data() const { return generatorData; }

 private:
  std::array<double, generator_data::count> generatorData{};
};

class NVElementLoad : public NVElementGround {
 public:
  NVElementLoad();
  NVElementLoad(PowerSystem* owner, std::uint32_t number, Point click);

  const char* ClassName() const override { return "NVElementLoad"; }
  void Store(ArchiveWriter& ar) const override;
  void Load(ArchiveReader& ar) override;
  void RecalcBounds() override;
  void DrawShape(DrawingContext& dc) override;
  // Label 0 = "Sl=%.3g%cj%.3g".
  void UpdateResults() override;
  ElementData GetData() override;
  bool EditProperties() override;

  std::array<double, load_data::count>& Data() { return loadData; }
  const std::array<double, load_data::count>& Data() const { return loadData; }
  // Base top, tip, base bottom.
  const std::array<Point, 3>& Corners() const { return corners; }

 private:
  std::array<Point, 3> corners{};
  std::array<double, load_data::count> loadData{};
};

class NVElementShunt : public NVElementGround {
 public:
  NVElementShunt();
  NVElementShunt(PowerSystem* owner, std::uint32_t number, Point click);

  const char* ClassName() const override { return "NVElementShunt"; }
  void Store(ArchiveWriter& ar) const override;
  void Load(ArchiveReader& ar) override;
  void RecalcBounds() override;
  void DrawShape(DrawingContext& dc) override;
  // Label 0 = "Ys=%.3g%cj%.3g", or "Ys=%cj%.3g" without conductance.
  void UpdateResults() override;
  ElementData GetData() override;
  bool EditProperties() override;
  // Squared distance to the box's centre line, nearest point out.
  int Distance2(Point p, Point* nearest) override;

  std::array<double, shunt_data::count>& Data() { return shuntData; }
  const std::array<double, shunt_data::count>& Data() const { return shuntData; }

 protected:
  Rect BodyArea() const override;

 private:
  std::array<double, shunt_data::count> shuntData{};
};

}  // namespace norvale
