// The single-terminal family: attachment to a bus, movement, and the
// generator, load and shunt with their symbols and result labels.
#include "element_ground.h"

#include <cmath>
#include <cstdlib>

#include "power_system.h"
#include "result_text.h"

namespace norvale {
namespace {

// Marks both ends of the lead with 4x4 squares centred on the points.
void DrawEndSquares(DrawingContext& dc, Point a, Point b) {
  for (Point p : {a, b}) dc.Rectangle({p.x - 2, p.y - 2, p.x + 2, p.y + 2});
}

}  // namespace

// ---------------------------------------------------------------- ground family

NVElementGround::NVElementGround() {
  // Closes the second end, so searches for free ends consider p1 alone; p2 merely carries the
  // body.
  end1Number = kEndNotAttachable;
  AddLabel({0, 0});
  labelShown.assign(1, 1);
}

// Attach may move p1 to the snap point beside a bus. The derived constructors run afterwards and
// compare p1 with the click to choose the side on which p2 goes.
NVElementGround::NVElementGround(PowerSystem* owner, std::uint32_t number, Point click, int type)
    : NVElement(owner, number, click, click, type) {
  end1Number = kEndNotAttachable;
  Attach();
}

// Called after RecalcBounds in the derived constructors, because the label's place is worked out
// from bounds.
void NVElementGround::CreateResultLabel(Point at, const std::string& text) {
  AddLabel(at).SetText(text);
  labelShown.assign(1, 1);
}

// The search runs from the element to the nearest bus, the reverse of the bus's own Attach. The
// link is entered on both sides, here in end0Number and at the bus through ConnectTo. An element
// that is already attached is left alone.
bool NVElementGround::Attach() {
  if (end0Number != kEndFree || !owner) return false;
  Point snap;
  std::uint32_t bus = 0;
  if (!owner->FindNearest(p1, kTypeBus, snap, bus)) return false;
  p1 = snap;
  end0Number = bus;
  owner->ConnectTo(bus, number);
  return true;
}

// The body follows the mouse; p1 follows only while nothing is attached,
// so an attached element stretches its lead.
void NVElementGround::Move(int dx, int dy) {
  if (selectedLabel >= 0) {
    labels[static_cast<std::size_t>(selectedLabel)]->Move(dx, dy, owner);
    return;
  }
  // The lead and body are invalidated at the old place and again at the new one. The 5 pixel
  // margin takes in the end squares, which reach 2 pixels beyond the points. The bus is not moved
  // along.
  Invalidate(Rect::Spanning(p1, p2), {5, 5});
  Invalidate(BodyArea());
  if (end0Number == kEndFree) p1 += Point{dx, dy};
  p2 += Point{dx, dy};
  MoveLabels(dx, dy);
  RecalcBounds();
  Invalidate(BodyArea());
  Invalidate(Rect::Spanning(p1, p2), {5, 5});
}

Rect NVElementGround::PaintedArea() const {
  // The lead may stretch far from the body while attached, so it is joined in separately from
  // bounds.
  Rect lead = Rect::Spanning(p1, p2);
  lead.Inflate(5, 5);
  return Rect::Union(WithLabels(BodyArea()), lead);
}

// The bus moved: the whole element follows it.
void NVElementGround::MoveEnd(std::uint32_t number, Point delta) {
  if (number == end0Number) p1 += delta;
  p2 += delta;
  // Bounds derive from p2 and must be renewed before they are invalidated.
  RecalcBounds();
  Invalidate(Rect::Spanning(p1, p2), {5, 5});
  Invalidate(bounds.Normalized(), {15, 15});
  MoveLabels(delta.x, delta.y);
}

// Measures to the middle of the bounds and never writes a nearest point. The sum is 64-bit and
// capped at the largest int: 50000 pixels squared is 2,500,000,000, which would not fit.
int NVElementGround::Distance2(Point p, Point*) {
  const long long dx = p.x - (bounds.left + bounds.right) / 2;
  const long long dy = p.y - (bounds.top + bounds.bottom) / 2;
  const long long d2 = dx * dx + dy * dy;
  return d2 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(d2);
}

void NVElementGround::Store(ArchiveWriter& ar) const {
  NVElement::Store(ar);
  ar.WriteBool(leftward);
}

void NVElementGround::Load(ArchiveReader& ar) {
  NVElement::Load(ar);
  leftward = ar.ReadBool();
}

// ---------------------------------------------------------------- generator

NVElementGenerator::NVElementGenerator() { type = kTypeGenerator; }

// Beside a bus the generator points away from it; free, it hangs below.
NVElementGenerator::NVElementGenerator(PowerSystem* owner, std::uint32_t number, Point click)
    : NVElementGround(owner, number, click, kTypeGenerator) {
  p2 = p1;
  // For a click at x = 90 near a bus centred on 100, Attach puts p1 at 80, so p2 goes to 60.
  if (p1.x < click.x)
    p2.x = p1.x - 20;
  else if (p1.x > click.x)
    p2.x = p1.x + 20;
  else
    p2.y = p1.y + 20;
  generatorData = {1.0, 0.0, -9999.0, 9999.0};
  // Needs p1 and p2 final, and the label below needs the bounds.
  RecalcBounds();
  CreateResultLabel({bounds.left - 10, bounds.bottom + 3}, "Sg=1.0+j0.0");
}

// A height difference above 4 counts as a vertical lead and puts the 30x30 box below p2; otherwise
// the box lies beside it. With p1 at (80, 50) and p2 at (60, 50) the box is (25, 35, 55, 65). With
// p1 at (100, 50) and p2 at (100, 70) it is (85, 75, 115, 105).
void NVElementGenerator::RecalcBounds() {
  orientation = false;
  leftward = p1.x >= p2.x;
  int left = 0;
  int top = 0;
  if (std::abs(p2.y - p1.y) > 4) {
    left = p2.x - 15;
    top = p2.y + 5;
  } else {
    orientation = true;
    left = leftward ? p2.x - 35 : p2.x + 5;
    top = p2.y - 15;
  }
  bounds = {left, top, left + 30, top + 30};
}

void NVElementGenerator::DrawShape(DrawingContext& dc) {
  dc.MoveTo(p1);
  dc.LineTo(p2);
  // The box starts 5 pixels beyond p2, so a lead drawn 9 beyond it reaches into the icon without a
  // gap.
  if (orientation)
    dc.LineTo({leftward ? p2.x - 9 : p2.x + 9, p2.y});
  else
    dc.LineTo({p2.x, p2.y + 9});
  if (selected) DrawEndSquares(dc, p1, p2);
  dc.DrawIcon(bounds.TopLeft(), selected ? kIconGeneratorSelected : kIconGenerator);
}

void NVElementGenerator::UpdateResults() {
  labels[0]->SetText(ComplexText("Sg=", generatorData[generator_data::pg], generatorData[generator_data::qg]));
}

ElementData NVElementGenerator::GetData() { return {generatorData, &labelShown}; }

bool NVElementGenerator::EditProperties() {
  PropertyEditor* editor = owner ? owner->GetPropertyEditor() : nullptr;
  return editor && editor->EditGenerator(*this);
}

void NVElementGenerator::Store(ArchiveWriter& ar) const {
  NVElementGround::Store(ar);
  for (double v : generatorData) ar.WriteDouble(v);
  labels[0]->Store(ar);
}

// Bounds, orientation and side come from the file and are not recomputed, and the label already
// exists from the default constructor.
void NVElementGenerator::Load(ArchiveReader& ar) {
  NVElementGround::Load(ar);
  for (double& v : generatorData) v = ar.ReadDouble();
  labels[0]->Load(ar);
}

// ---------------------------------------------------------------- load

NVElementLoad::NVElementLoad() { type = kTypeLoad; }

NVElementLoad::NVElementLoad(PowerSystem* owner, std::uint32_t number, Point click)
    : NVElementGround(owner, number, click, kTypeLoad) {
  p2 = p1;
  // A free load, whose p1 still equals the click, points right.
  p2.x = p1.x < click.x ? p1.x - 30 : p1.x + 30;
  loadData = {1.0, 0.0};
  RecalcBounds();
  CreateResultLabel({bounds.left - 10, bounds.top - 15}, "Sl=1.0+j0.0");
}

// A triangle 5 long and 10 high beyond p2, pointing away from the bus.
void NVElementLoad::RecalcBounds() {
  // There is a 5 pixel gap between p2 and the triangle on both sides: p2.x = 130 gives bounds from
  // 135 to 140, p2.x = 50 gives 40 to 45. Equal x values count as leftward.
  int b = 0;
  if (p1.x < p2.x) {
    leftward = false;
    b = p2.x + 5;
  } else {
    leftward = true;
    b = p2.x - 10;
  }
  bounds = {b, p2.y - 5, b + 5, p2.y + 5};
  // The side c faces the bus, and the middle corner is the tip: for p2.x = 50 the base is at 45
  // and the tip at 40.
  const int c = leftward ? b + 5 : b;
  corners = {Point{c, p2.y - 5}, Point{leftward ? b : b + 5, p2.y}, Point{c, p2.y + 5}};
}

void NVElementLoad::DrawShape(DrawingContext& dc) {
  dc.MoveTo(p1);
  dc.LineTo(p2);
  // Bridges the gap from p2 to the base of the triangle.
  dc.LineTo({corners[0].x, p2.y});
  dc.Polygon(corners);
  if (selected) DrawEndSquares(dc, p1, p2);
}

void NVElementLoad::UpdateResults() {
  labels[0]->SetText(ComplexText("Sl=", loadData[load_data::pLoad], loadData[load_data::qLoad]));
}

ElementData NVElementLoad::GetData() { return {loadData, &labelShown}; }

bool NVElementLoad::EditProperties() {
  PropertyEditor* editor = owner ? owner->GetPropertyEditor() : nullptr;
  return editor && editor->EditLoad(*this);
}

void NVElementLoad::Store(ArchiveWriter& ar) const {
  NVElementGround::Store(ar);
  for (double v : loadData) ar.WriteDouble(v);
  // The corners are stored although RecalcBounds can derive them, so Load has to read them to
  // reach the label.
  for (Point p : corners) ar.WritePoint(p);
  labels[0]->Store(ar);
}

void NVElementLoad::Load(ArchiveReader& ar) {
  NVElementGround::Load(ar);
  for (double& v : loadData) v = ar.ReadDouble();
  for (Point& p : corners) p = ar.ReadPoint();
  labels[0]->Load(ar);
}

// ---------------------------------------------------------------- shunt

NVElementShunt::NVElementShunt() { type = kTypeShunt; }

NVElementShunt::NVElementShunt(PowerSystem* owner, std::uint32_t number, Point click)
    : NVElementGround(owner, number, click, kTypeShunt) {
  // The shunt hangs below p1 whichever side of the bus it is on.
  p2 = {p1.x, p1.y + 10};
  shuntData = {0.0, 0.0};
  RecalcBounds();
  CreateResultLabel({bounds.right + 5, bounds.top + 7}, "Y=0+j0");
}

// The box is 14 wide and 30 high, starting 7 below p2: p2 at (100, 60) gives (93, 67, 107, 97).
void NVElementShunt::RecalcBounds() { bounds = {p2.x - 7, p2.y + 7, p2.x + 7, p2.y + 37}; }

// The ground strokes lie up to 6 pixels below bounds, so repainting bounds alone would leave them
// behind.
Rect NVElementShunt::BodyArea() const {
  Rect r = bounds;
  r.bottom += 15;
  return r;
}

// Lead, box, and the ground symbol of three strokes below the box.
void NVElementShunt::DrawShape(DrawingContext& dc) {
  const int x = p2.x;
  const int b = bounds.bottom;
  dc.MoveTo(p1);
  dc.LineTo(p2);
  dc.LineTo({x, p2.y + 7});
  dc.Rectangle(bounds);
  dc.MoveTo({x, b});
  dc.LineTo({x, b + 3});
  dc.MoveTo({x - 7, b + 3});
  dc.LineTo({x + 7, b + 3});
  dc.MoveTo({x - 3, b + 6});
  dc.LineTo({x + 3, b + 6});
  if (selected) DrawEndSquares(dc, p1, p2);
}

void NVElementShunt::UpdateResults() {
  const double g = shuntData[shunt_data::conductance];
  const double b = shuntData[shunt_data::susceptance];
  // With no conductance just the imaginary part is shown. The sign is written ahead of the j and
  // the size after it, so -0.25 reads "Ys=-j0.25" and 0.25 reads "Ys= j0.25".
  if (g != 0)
    labels[0]->SetText(ComplexText("Ys=", g, b));
  else
    labels[0]->SetText(std::string("Ys=") + (b >= 0 ? ' ' : '-') + "j" + FormatG3(std::abs(b)));
}

ElementData NVElementShunt::GetData() { return {shuntData, &labelShown}; }

bool NVElementShunt::EditProperties() {
  PropertyEditor* editor = owner ? owner->GetPropertyEditor() : nullptr;
  return editor && editor->EditShunt(*this);
}

// Measures to the vertical centre line of the box, from p2.y + 7 to p2.y + 37, and unlike the
// family's version passes nearest on to be filled.
int NVElementShunt::Distance2(Point p, Point* nearest) {
  return SegmentDistance2(p, {p2.x, p2.y + 7}, {p2.x, p2.y + 37}, nearest);
}

void NVElementShunt::Store(ArchiveWriter& ar) const {
  NVElementGround::Store(ar);
  for (double v : shuntData) ar.WriteDouble(v);
  labels[0]->Store(ar);
}

// Reads in the order Store writes: the common fields, the side, the record, then the label.
void NVElementShunt::Load(ArchiveReader& ar) {
  NVElementGround::Load(ar);
  for (double& v : shuntData) v = ar.ReadDouble();
  labels[0]->Load(ar);
}

}  // namespace norvale
