// Diagrams drawn through the model's own events for the benchmarks: rows of
// buses joined by lines, with generators, loads and shunts beside them.
#pragma once

#include <vector>

#include "model/element_bus.h"
#include "model/element_ground.h"
#include "model/element_line.h"
#include "model/power_system.h"

namespace norvale::bench {

struct DiagramShape {
  int buses = 200;
  int columns = 12;
  int generatorEvery = 1;  // a generator on every n-th bus
  bool shunts = true;
};

class NullView : public ViewHost {
 public:
  void InvalidateAll() override {}
  void InvalidateDocumentRect(const Rect&) override {}
};

// Places the diagram; every label is shown. Bus 0 is the swing bus, the
// other generator buses hold their voltage.
inline void DrawDiagram(PowerSystem& model, const DiagramShape& shape) {
  const auto click = [&](int tool, Point p) {
    model.OnMouse(kEventLeftDown, tool, kLeftButtonFlag, p);
    model.OnMouse(kEventLeftUp, tool, 0, p);
  };
  const auto line = [&](Point a, Point b) {
    model.CancelOperation();
    model.OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, a);
    model.OnMouse(kEventLeftDown, kTypeLine, kLeftButtonFlag, b);
    model.CancelOperation();
  };
  std::vector<Point> at;
  for (int i = 0; i < shape.buses; ++i) {
    const Point p{100 + (i % shape.columns) * 150, 60 + (i / shape.columns) * 90};
    at.push_back(p);
    click(kTypeBus, p);
  }
  for (int i = 0; i < shape.buses; ++i) {
    const Point p = at[static_cast<std::size_t>(i)];
    if (i % shape.columns != shape.columns - 1 && i + 1 < shape.buses)
      line({p.x + 3, p.y + 10}, {at[static_cast<std::size_t>(i + 1)].x - 3, p.y + 10});
    if (i % shape.columns == 0 && i + shape.columns < shape.buses)
      line({p.x - 3, p.y + 35}, {p.x - 3, at[static_cast<std::size_t>(i + shape.columns)].y + 2});
    if (i % shape.generatorEvery == 0) click(kTypeGenerator, {p.x - 3, p.y + 20});
    click(kTypeLoad, {p.x + 3, p.y + 30});
    if (shape.shunts) click(kTypeShunt, {p.x + 3, p.y + 38});
  }
  model.CancelOperation();
  model.ForEachElement([&](NVElement& e) {
    ElementData data = e.GetData();
    if (data.labelShown)
      for (auto& flag : *data.labelShown) flag = 1;
    switch (e.GetType()) {
      case kTypeLine: {
        auto& d = static_cast<NVElementLine&>(e).Data();
        d[line_data::resistance] = 0.002;
        d[line_data::reactance] = 0.02;
        d[line_data::charging] = 0.01;
        break;
      }
      case kTypeLoad: static_cast<NVElementLoad&>(e).Data() = {10.0, 3.0}; break;
      case kTypeGenerator: static_cast<NVElementGenerator&>(e).Data()[generator_data::pg] = 10.0 * shape.generatorEvery; break;
      default: break;
    }
    e.UpdateResults();
  });
  // Bus types: the first bus swings, the other generator buses hold voltage.
  model.ForEachElement([&](NVElement& e) {
    if (e.GetType() != kTypeBus) return;
    auto& bus = static_cast<NVElementBus&>(e);
    bool generator = false;
    for (std::uint32_t n : bus.GetConnections())
      if (NVElement* c = model.Lookup(n); c && c->GetType() == kTypeGenerator) generator = true;
    bus.Data()[bus_data::busType] = bus.GetName() == "Bus1" ? 3 : generator ? 2 : 0;
  });
}

}  // namespace norvale::bench
