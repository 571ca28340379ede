// The bus: a short vertical bar that lines, generators, loads and shunts
// attach to. It lists what is attached, draws a stub to each, and carries
// everything attached along when it moves.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "element.h"

namespace norvale {

// Indices of the bus data record.
namespace bus_data {
enum : int { baseKv, voltage, angle, desiredVoltage, busType, vMin, vMax, count };
}

class NVElementBus : public NVElement {
 public:
  NVElementBus();
  // The bar hangs 40 pixels down from the click point; free line ends within
  // reach of its edges are pulled at once.
  NVElementBus(PowerSystem* owner, std::uint32_t number, Point click);
  ~NVElementBus() override;

  const char* ClassName() const override { return "NVElementBus"; }
  int LabelCount() const override { return 2; }
  void Store(ArchiveWriter& ar) const override;
  void Load(ArchiveReader& ar) override;

  // Label 1 = "V=%.3g@%.3g°" of voltage and angle.
  void UpdateResults() override;
  ElementData GetData() override;
  bool WriteCard(std::string& card, bool* swingFlag) override;
  bool EditProperties() override;
  void Disconnect() override;
  void MoveEnd(std::uint32_t number, Point delta) override;
  bool Connect(std::uint32_t number, int end) override;
  void ForgetId(std::uint32_t number) override;
  void SetName(const std::string& name) override;
  // Distance to the bar's centre line; the snap point lies 20 pixels beside
  // the bar on the point's side (left when on the line).
  int Distance2(Point p, Point* nearest) override;
  void DrawShape(DrawingContext& dc) override;
  void DisconnectAll() override;
  void MoveConnectedElements(int dx, int dy) override;

  const std::vector<std::uint32_t>& GetConnections() const { return connections; }
  // Also drops connection entries that name no element.
  void DropMissingReferences() override;
  std::array<double, bus_data::count>& Data() { return busData; }
  const std::array<double, bus_data::count>& Data() const { return busData; }
  // The bar's vertical centre line, top to bottom.
  Point CentreTop() const { return {(bounds.left + bounds.right) / 2, bounds.top}; }
  Point CentreBottom() const { return {(bounds.left + bounds.right) / 2, bounds.bottom}; }

 private:
  std::uint32_t reservedWord = 0;
  std::array<double, bus_data::count> busData{};
  std::vector<std::uint32_t> connections;
  std::uint8_t reservedFlag = 0;
};

}  // namespace norvale
