/*
 * Implements the bus, which replaces the two ends of the base class with a list of attached
 * element numbers. Connect and ForgetId edit that list, while drawing, moving and releasing walk
 * it and look each number up through the owner. An attached element holds the bus's number in one
 * of its ends, and that number is how the bus asks it for a point or tells it to move. Dragging
 * runs from the base Move through MoveConnectedElements to MoveEnd on the attached elements.
 */
#include "element_bus.h"

#include <algorithm>

#include "power_system.h"
#include "result_text.h"

namespace norvale {
namespace {

void SetBusDefaults(std::array<double, bus_data::count>& d) {
  // Entries not set below stay zero: angle, busType, vMin and vMax.
  d = {};
  d[bus_data::baseKv] = 100.0;
  d[bus_data::voltage] = 1.0;
  d[bus_data::desiredVoltage] = 1.0;
}

}  // namespace

// Load fills labels 0 and 1 in place, so they have to exist before it runs.
NVElementBus::NVElementBus() {
  type = kTypeBus;
  AddLabel({0, 0});
  AddLabel({0, 0});
  labelShown.assign(2, 1);
}

// The bar is (x - 2, y, x + 2, y + 40); p2 lies 40 above the click point.
NVElementBus::NVElementBus(PowerSystem* owner, std::uint32_t number, Point click)
    : NVElement(owner, number, click, {click.x, click.y - 40}, kTypeBus) {
  // A click at (100, 50) gives the bar (98, 50, 102, 90). It must be set before Attach, which
  // searches around bounds.
  bounds = {click.x - 2, click.y, click.x + 2, click.y + 40};
  SetBusDefaults(busData);
  AddLabel({click.x - 15, click.y - 15});
  AddLabel({click.x - 20, click.y + 43}).SetText("V=1.0@0.0");
  labelShown.assign(2, 1);
  Attach();
}

NVElementBus::~NVElementBus() {
  // Has to happen while the list still exists; the base destructor knows just the two ends.
  NVElementBus::DisconnectAll();
  connections.clear();
}

void NVElementBus::UpdateResults() {
  labels[1]->SetText("V=" + FormatG3(busData[bus_data::voltage]) + "@" +
                     FormatG3(busData[bus_data::angle]) + "\u00B0");
}

// The record is a view of busData, so writes through it change the bus, and it is valid no longer
// than the bus itself.
ElementData NVElementBus::GetData() { return {busData, &labelShown}; }

bool NVElementBus::EditProperties() {
  PropertyEditor* editor = owner ? owner->GetPropertyEditor() : nullptr;
  return editor && editor->EditBus(*this);
}

void NVElementBus::Disconnect() {
  DisconnectAll();
  connections.clear();
  connections.shrink_to_fit();
}

void NVElementBus::MoveEnd(std::uint32_t, Point) {}

// The end is ignored and duplicates are not checked; ForgetId removes every copy of a number.
bool NVElementBus::Connect(std::uint32_t number, int) {
  connections.push_back(number);
  return true;
}

void NVElementBus::ForgetId(std::uint32_t number) {
  std::erase(connections, number);
  if (connections.empty()) connections.shrink_to_fit();
}

void NVElementBus::SetName(const std::string& name) {
  this->name = name;
  labels[0]->SetText(name);
}

int NVElementBus::Distance2(Point p, Point* nearest) {
  Point q;
  const int d = SegmentDistance2(p, CentreTop(), CentreBottom(), &q);
  // The returned distance stays that to the centre line. With the line at x = 100, a point at x =
  // 90 gives 100 and a snap at x = 80.
  q.x += q.x < p.x ? 20 : -20;
  if (nearest) *nearest = q;
  return d;
}

// The bar, then a stub from the bar's centre line to each attached end,
// ending in a 4x4 square.
void NVElementBus::DrawShape(DrawingContext& dc) {
  dc.Rectangle(bounds);
  const int centreX = (bounds.left + bounds.right) / 2;
  for (std::uint32_t attached : connections) {
    NVElement* element = FindElement(attached);
    if (!element) continue;
    const Point pt = element->GetConnectionPoint(number);
    dc.Rectangle({pt.x - 2, pt.y - 2, pt.x + 2, pt.y + 2});
    dc.MoveTo({centreX, pt.y});
    dc.LineTo(pt);
  }
}

// Leaves the bus's own list filled; Disconnect and the destructor clear it afterwards.
void NVElementBus::DisconnectAll() {
  // The list is copied: forgetting may come back here for a corrupt list.
  const std::vector<std::uint32_t> attached = connections;
  for (std::uint32_t n : attached)
    if (NVElement* element = FindElement(n)) element->ForgetId(number);
}

void NVElementBus::MoveConnectedElements(int dx, int dy) {
  const std::vector<std::uint32_t> attached = connections;
  for (std::uint32_t n : attached)
    if (NVElement* element = FindElement(n)) element->MoveEnd(number, {dx, dy});
}

void NVElementBus::DropMissingReferences() {
  NVElement::DropMissingReferences();
  std::erase_if(connections, [&](std::uint32_t n) { return FindElement(n) == nullptr; });
}

// Common fields, connections, the two reserved values, the record, labels.
void NVElementBus::Store(ArchiveWriter& ar) const {
  NVElement::Store(ar);
  ar.WriteCount(connections.size());
  for (std::uint32_t n : connections) ar.WriteDword(n);
  ar.WriteDword(reservedWord);
  ar.WriteByte(reservedFlag);
  for (double v : busData) ar.WriteDouble(v);
  labels[0]->Store(ar);
  labels[1]->Store(ar);
}

void NVElementBus::Load(ArchiveReader& ar) {
  NVElement::Load(ar);
  const std::size_t count = ar.ReadCountOf(4);
  connections.clear();
  connections.reserve(count);
  for (std::size_t i = 0; i < count; ++i) connections.push_back(ar.ReadDword());
  // The reserved values are kept as read, so that saving again writes them back unchanged.
  reservedWord = ar.ReadDword();
  reservedFlag = ar.ReadByte();
  for (double& v : busData) v = ar.ReadDouble();
  labels[0]->Load(ar);
  labels[1]->Load(ar);
}

}  // namespace norvale
