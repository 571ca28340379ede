/*
 * Keeps a line's shape in its polyline and mirrors the first and last node in p1 and p2, which the
 * label, arrow and attach code read. While the line is being drawn, a click adds a node and tries
 * Attach; landing on a bus ends the drawing. Attaching snaps an end and registers the line with
 * the bus through the owner, and later moves of that bus come back through MoveEnd. The flow
 * values in lineData feed both the labels and ArrowTriangle, which drawing, invalidation and
 * PaintedArea share so that they agree on the arrow.
 */
#include "element_line.h"

#include <algorithm>
#include <cmath>

#include "power_system.h"
#include "result_text.h"

namespace norvale {
namespace {

// Midpoint in integer halves.
Point Midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The rectangle holding a triangle's corners.
Rect TriangleBounds(const std::array<Point, 3>& t) {
  return {std::min({t[0].x, t[1].x, t[2].x}), std::min({t[0].y, t[1].y, t[2].y}),
          std::max({t[0].x, t[1].x, t[2].x}), std::max({t[0].y, t[1].y, t[2].y})};
}

}  // namespace

// The three labels have to exist before Load, which reads into them rather than creating them.
NVElementLine::NVElementLine() {
  type = kTypeLine;
  for (int i = 0; i < 3; ++i) AddLabel({0, 0});
  labels[1]->SetRightAligned(true);
  labelShown.assign(3, 0);
}

// Starts at a bus's snap point in reach, else at the click point, and is
// left drawing with the second end free.
NVElementLine::NVElementLine(PowerSystem* owner, std::uint32_t number, Point click)
    : NVElement(owner, number, click, click, kTypeLine) {
  polyline.CreatePen();
  end0Number = kEndFree;
  // Both ends start at the click point, so the second is barred during the Attach below; otherwise
  // one click on a bus could attach both ends to it.
  end1Number = kEndNotAttachable;
  for (int i = 0; i < 3; ++i) AddLabel(click);
  labels[1]->SetRightAligned(true);
  labelShown.assign(3, 0);
  // When Attach snaps, it has already set node 0 to the bus's point, so the click point is used
  // only if it fails.
  if (!Attach()) polyline.SetNode(click, 0);
  end1Number = kEndFree;
  polyline.StartDrawing();
  lineData = {};
  lineData[line_data::circuits] = 1.0;
}

void NVElementLine::UpdateResults() {
  labels[0]->SetText(ComplexText("S=", lineData[line_data::pFrom], lineData[line_data::qFrom]));
  labels[1]->SetText(ComplexText("S=", lineData[line_data::pTo], lineData[line_data::qTo]));
  labels[2]->SetText(ComplexText("Sloss=", lineData[line_data::pLoss], lineData[line_data::qLoss]));
}

ElementData NVElementLine::GetData() {
  // A free end is passed on as its marker value; a double holds each 32-bit number exactly.
  lineData[line_data::fromNumber] = static_cast<double>(end0Number);
  lineData[line_data::toNumber] = static_cast<double>(end1Number);
  return {lineData, &labelShown};
}

bool NVElementLine::EditProperties() {
  PropertyEditor* editor = owner ? owner->GetPropertyEditor() : nullptr;
  return editor && editor->EditLine(*this);
}

bool NVElementLine::HitTest(Point p) {
  // The limit is a squared distance: a click 5 away (25) hits the line, one 6 away (36) goes on to
  // the labels.
  if (polyline.Distance2(p, nullptr) <= 29) {
    selected = true;
    return true;
  }
  return HitTestLabels(p);
}

// ---------------------------------------------------------------- attaching

void NVElementLine::AttachEnd(bool secondEnd, Point snap, std::uint32_t bus) {
  if (secondEnd) {
    p2 = snap;
    // Index -1 is the last node, which LineAction has just added at the clicked point; here it
    // shifts onto the bus.
    if (polyline.GetCount() > 0) polyline.SetNode(snap, -1);
    end1Number = bus;
    owner->ConnectTo(bus, number);
    labels[1]->PlaceAt(snap);
  } else {
    p1 = snap;
    polyline.SetNode(snap, 0);
    end0Number = bus;
    owner->ConnectTo(bus, number);
    labels[0]->PlaceAt(snap);
  }
}

// An end is searched for only while its number is kEndFree, so attached and barred ends stay put.
// The result is true if at least one end attached in this call.
bool NVElementLine::Attach() {
  if (!owner) return false;
  bool attached = false;
  Point snap;
  std::uint32_t bus = 0;
  if (end0Number == kEndFree && owner->FindNearest(p1, kTypeBus, snap, bus)) {
    AttachEnd(false, snap, bus);
    attached = true;
  }
  if (end1Number == kEndFree && owner->FindNearest(p2, kTypeBus, snap, bus)) {
    AttachEnd(true, snap, bus);
    attached = true;
  }
  if (attached) labels[2]->PlaceAt(Midpoint(p1, p2));
  return attached;
}

void NVElementLine::SetConnectionPoint(Point p, bool secondEnd) {
  // p1 must match node 0 before the label's offset is taken from it: with p1 at (10,10) and p at
  // (15,12), label 0 shifts by (5,2).
  SyncEnds();
  if (!secondEnd) labels[0]->Move(p.x - p1.x, p.y - p1.y, nullptr);
  polyline.SetNode(p, secondEnd ? -1 : 0);
  NVElement::SetConnectionPoint(p, secondEnd);
}

// ---------------------------------------------------------------- movement

void NVElementLine::InvalidateArrow() const {
  std::array<Point, 3> triangle;
  if (ArrowTriangle(triangle)) Invalidate(TriangleBounds(triangle));
}

// A bus at one end moved: that end follows (unless the line itself is the
// one being dragged, which moves the bus). The arrow is repainted where it
// was and where it is now, since the longest segment may have changed.
void NVElementLine::MoveEnd(std::uint32_t number, Point delta) {
  // Move has already offset all nodes when the buses it drags report back here; following them too
  // would shift the ends twice.
  if (moving) return;
  SyncEnds();
  const int count = polyline.GetCount();
  if (count == 0) return;
  InvalidateArrow();
  const Point oldMid = Midpoint(p1, p2);
  if (number == end0Number) {
    // Only the segment touching the moved end changes, so its old and new rectangles are enough. A
    // single node serves as its own neighbour.
    const Point neighbour = polyline.GetNode(count > 1 ? 1 : 0);
    Invalidate(Rect::Spanning(p1, neighbour));
    p1 += delta;
    polyline.SetNode(p1, 0);
    Invalidate(Rect::Spanning(p1, neighbour));
    labels[0]->Move(delta.x, delta.y, owner);
  }
  // Not an else: a line with both ends on the same bus has to move both.
  if (number == end1Number) {
    const Point neighbour = polyline.GetNode(count > 1 ? count - 2 : 0);
    Invalidate(Rect::Spanning(p2, neighbour));
    p2 += delta;
    polyline.SetNode(p2, -1);
    Invalidate(Rect::Spanning(p2, neighbour));
    labels[1]->Move(delta.x, delta.y, owner);
  }
  // The loss label follows the midpoint, not the bus. With ends at (0,0) and (100,0), moving the
  // second by (10,0) takes the midpoint from 50 to 55, so the label moves by 5.
  const Point newMid = Midpoint(p1, p2);
  labels[2]->Move(newMid.x - oldMid.x, newMid.y - oldMid.y, owner);
  InvalidateArrow();
}

// The user drags the line: every node moves, and the buses at both ends
// move by the same amount (carrying what hangs on them, but not this line).
void NVElementLine::Move(int dx, int dy) {
  // Has to stay set until MoveConnectedElements returns, since MoveEnd checks it.
  moving = true;
  if (selectedLabel >= 0) {
    labels[static_cast<std::size_t>(selectedLabel)]->Move(dx, dy, owner);
  } else {
    Invalidate(polyline.GetBounds(), {3, 3});
    polyline.Offset(dx, dy);
    // Offset changes only the polyline, so p1 and p2 are refreshed from it before anything else
    // uses them.
    SyncEnds();
    Invalidate(polyline.GetBounds(), {3, 3});
    MoveLabels(dx, dy);
    RecalcBounds();
    MoveConnectedElements(dx, dy);
  }
  moving = false;
}

// ---------------------------------------------------------------- drawing a line

bool NVElementLine::LineAction(int step, unsigned, Point p) {
  if (polyline.IsFinished()) return false;
  Rect changed;
  switch (step) {
    case kLineClick:
      polyline.AddNode(p, -1, nullptr);
      // Attach searches around p2, so it must hold the clicked point first. If no bus is in reach,
      // drawing goes on and the next click adds another node.
      p2 = p;
      if (Attach()) {
        polyline.Finish(nullptr);
        if (owner) owner->CancelOperation();
      }
      RecalcBounds();
      if (owner) owner->InvalidateArea();
      return true;
    case kLineDoubleClick:
      polyline.RubberBand(p, changed);
      Invalidate(changed, {3, 3});
      // Unlike a click, a double click ends the line at p without looking for a bus.
      p2 = p;
      polyline.FinishAtRubber(true);
      RecalcBounds();
      return true;
    case kLineMouseMove:
      polyline.RubberBand(p, changed);
      Invalidate(changed, {3, 3});
      if (owner) owner->InvalidateArea();
      RecalcBounds();
      return true;
    default:
      return false;
  }
}

void NVElementLine::FinishDrawing() {
  if (polyline.IsFinished()) return;
  const Rect before = polyline.GetBounds();
  Rect rubber;
  // Moving the rubber band to where it already stands changes nothing but yields the rectangle of
  // the rubber segment, which has to be repainted once Finish drops it.
  polyline.RubberBand(polyline.GetRubberPoint(), rubber);
  polyline.Finish(nullptr);
  Invalidate(Rect::Union(before, rubber), {3, 3});
}

int NVElementLine::Distance2(Point p, Point* nearest) { return polyline.Distance2(p, nearest); }

void NVElementLine::RecalcBounds() { bounds = polyline.GetBounds(); }

Rect NVElementLine::PaintedArea() const {
  Rect nodes = polyline.GetBounds();
  nodes.Inflate(3, 3);
  Rect area = WithLabels(nodes);
  std::array<Point, 3> triangle;
  // The arrow's base corners lie 4 off the segment, outside the margin of 3 given to the nodes, so
  // the arrow needs its own share of the area.
  if (ArrowTriangle(triangle)) {
    Rect arrow = TriangleBounds(triangle);
    arrow.Inflate(1, 1);
    area = Rect::Union(area, arrow);
  }
  return area;
}

void NVElementLine::SyncEnds() {
  if (polyline.GetCount() == 0) return;
  p1 = polyline.GetNode(0);
  p2 = polyline.GetNode(-1);
}

// ---------------------------------------------------------------- drawing

// The arrow sits on p1-p2 (fewer than 3 nodes) or the longest segment, at
// its midpoint, pointing toward the end with the smaller flow; none without
// a flow difference or on a segment shorter than 120.
bool NVElementLine::ArrowTriangle(std::array<Point, 3>& triangle) const {
  const double pFrom = lineData[line_data::pFrom];
  const double pTo = lineData[line_data::pTo];
  if (!(pFrom != pTo)) return false;
  Point a = p1;
  Point b = p2;
  if (polyline.GetCount() >= 3 && !polyline.LongestSegment(a, b)) return false;
  const Point tip = pFrom > pTo ? b : a;
  const Point head = pFrom > pTo ? a : b;
  const float dx = static_cast<float>(tip.x - head.x);
  const float dy = static_cast<float>(tip.y - head.y);
  const float length = std::sqrt(dx * dx + dy * dy);
  // Besides hiding the arrow on short segments, this keeps a zero length out of the divisions
  // below.
  if (length < 120.0f) return false;
  const Point m{(head.x + tip.x) / 2, (head.y + tip.y) / 2};
  const float ux = dx / length;
  const float uy = dy / length;
  const auto at = [&](float x, float y) { return Point{RoundHalfDown(x), RoundHalfDown(y)}; };
  // The base corners lie 4 to each side of the midpoint and the tip 9 ahead of it. For a segment
  // from (0,0) to (200,0) with pFrom above pTo, the corners are (100,-4), (109,0) and (100,4).
  triangle = {at(static_cast<float>(m.x) + 4 * uy, static_cast<float>(m.y) - 4 * ux),
              at(static_cast<float>(m.x) + 9 * ux, static_cast<float>(m.y) + 9 * uy),
              at(static_cast<float>(m.x) - 4 * uy, static_cast<float>(m.y) + 4 * ux)};
  return true;
}

void NVElementLine::DrawShape(DrawingContext& dc) {
  polyline.Draw(dc, selected);
  std::array<Point, 3> triangle;
  if (ArrowTriangle(triangle)) dc.Polygon(triangle);
}

// ---------------------------------------------------------------- document file

// Common fields, the polyline, record entries 0-21, the three labels.
void NVElementLine::Store(ArchiveWriter& ar) const {
  // Load reads in exactly this order, so a change here needs the same change there.
  NVElement::Store(ar);
  polyline.Store(ar);
  for (int i = 0; i < line_data::storedCount; ++i) ar.WriteDouble(lineData[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 3; ++i) labels[static_cast<std::size_t>(i)]->Store(ar);
}

void NVElementLine::Load(ArchiveReader& ar) {
  NVElement::Load(ar);
  polyline.Load(ar);
  // Code such as SyncEnds takes the ends from the nodes, so a line without any is refused.
  if (polyline.GetCount() == 0) throw ArchiveFormatError("line without nodes");
  // pLoss and qLoss lie past storedCount and are not read, so they would otherwise keep their
  // earlier values.
  lineData = {};
  for (int i = 0; i < line_data::storedCount; ++i) lineData[static_cast<std::size_t>(i)] = ar.ReadDouble();
  for (int i = 0; i < 3; ++i) labels[static_cast<std::size_t>(i)]->Load(ar);
}

}  // namespace norvale
