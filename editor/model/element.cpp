/*
 * Supplies the default behaviour that the element classes inherit: linking, moving, picking,
 * drawing and the common part of the file record. Links are element numbers, not pointers, and are
 * resolved through the owner at the moment of use, so a removed neighbour shows up as null. A link
 * is recorded on both sides and both must change together: Attach calls Connect on the bus and on
 * the line, Disconnect frees its own end and calls ForgetId on the neighbour. Select, HitTest and
 * DeleteSelectedLabel share selectedLabel, which also decides whether Move shifts the element or
 * one label.
 */
#include "element.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "power_system.h"

namespace norvale {

// ---------------------------------------------------------------- geometry

int RoundHalfDown(double v) {
  // Because floor goes down for negative values too, 2.5 gives 2, 2.6 gives 3, -2.5 gives -3 and
  // -2.4 gives -2.
  const double f = std::floor(v);
  return static_cast<int>(v - f > 0.5 ? f + 1 : f);
}

// The nearest point inside the segment is a + N(t.d) per coordinate, N rounding
// to the nearer integer with halves going down.
int SegmentDistance2(Point p, Point a, Point b, Point* nearest) {
  // The offset from a is rounded, not the finished coordinate. Halves going down give the same
  // point in both directions: halfway from 0 to 5 the offset 2.5 becomes 2, and from 5 to 0 the
  // offset -2.5 becomes -3, which is 2 again.
  return ClampedSegmentDistance2(p, a, b, nearest, [](Point from, Point d, float t) {
    return Point{from.x + RoundHalfDown(t * static_cast<float>(d.x)),
                 from.y + RoundHalfDown(t * static_cast<float>(d.y))};
  });
}

// ---------------------------------------------------------------- lifecycle

NVElement::NVElement() = default;

// Creates no labels and leaves bounds at its default; the bus, generator, load and shunt
// constructors fill in both, along with labelShown.
NVElement::NVElement(PowerSystem* owner, std::uint32_t number, Point p1, Point p2, int type)
    : centre{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2},
      type(type),
      owner(owner),
      p1(p1),
      p2(p2),
      number(number) {
  pen = Pen{kPenSolid, 0, kBlack};
  brush = Brush{kBrushSolid, 0, (type == kTypeBus || type == kTypeLine) ? kBlack : kWhite};
}

// Virtual calls no longer reach derived overrides here, so a class with links beyond the two ends
// has to release them in its own destructor, as the bus does. The owner is asked to look up
// neighbours and must still be alive.
NVElement::~NVElement() {
  labels.clear();
  NVElement::DisconnectAll();
}

// The returned reference stays valid when more labels are added, since the vector holds pointers.
// labelShown is not extended here, and Draw skips a label that has no flag.
PrimitiveText& NVElement::AddLabel(Point at) {
  labels.push_back(std::make_unique<PrimitiveText>(at));
  return *labels.back();
}

void NVElement::MoveLabels(int dx, int dy) {
  for (auto& label : labels) label->Move(dx, dy, owner);
}

void NVElement::Report(const std::string& text) const {
  if (owner) owner->Report(text);
}

void NVElement::Invalidate(const Rect& r) const {
  if (owner) owner->InvalidateArea(r);
}

void NVElement::Invalidate(const Rect& r, Point inflation) const {
  if (owner) owner->InvalidateArea(r, inflation);
}

// ---------------------------------------------------------------- connections

NVElement* NVElement::FindElement(std::uint32_t number) const {
  // Without an owner nothing can be resolved, so a linked end then looks the same as one whose
  // neighbour is gone.
  return owner ? owner->Lookup(number) : nullptr;
}

void NVElement::Disconnect() {
  for (std::uint32_t* end : {&end0Number, &end1Number}) {
    // A kEndNotAttachable end keeps its mark, so a single-terminal element does not gain a second
    // free end.
    if (*end == kEndFree || *end == kEndNotAttachable) continue;
    if (NVElement* other = FindElement(*end)) other->ForgetId(number);
    *end = kEndFree;
  }
}

// Unlike in Disconnect, the write to the end is unconditional, so a kEndNotAttachable mark is
// replaced by kEndFree as well.
void NVElement::DisconnectAll() {
  for (std::uint32_t* end : {&end0Number, &end1Number}) {
    if (*end != kEndFree && *end != kEndNotAttachable)
      if (NVElement* other = FindElement(*end)) other->ForgetId(number);
    *end = kEndFree;
  }
}

// Only a bus pulls: every line with a free end near one of the bar's edges
// is recorded here, and that end goes 20 pixels beside the bar on its side.
bool NVElement::Attach() {
  if (type != kTypeBus || !owner) return false;
  bool attached = false;
  ElementMap::Position pos;
  NVElement* line = nullptr;
  int end = 0;
  const Point top{(bounds.left + bounds.right) / 2, bounds.top};
  const Point bottom{(bounds.left + bounds.right) / 2, bounds.bottom};
  while (owner->FindEndNearRect(pos, kTypeLine, bounds, line, end)) {
    const bool secondEnd = end != kFirstEnd;
    const Point pt = line->GetConnectionPoint(secondEnd ? 1u : 0u);
    // kNoEnd is accepted because this object is a bus, whose Connect appends to a list; the base
    // Connect would refuse it.
    Connect(line->GetNumber(), kNoEnd);
    Point snap;
    SegmentDistance2(pt, top, bottom, &snap);
    // With the centre line at x = 100, an end at 96 goes to 80 and one at 103 goes to 120. An end
    // exactly on the line goes right, to 120.
    if (snap.x > pt.x)
      snap.x -= 20;
    else
      snap.x += 20;
    line->SetConnectionPoint(snap, secondEnd);
    line->Connect(number, end);
    attached = true;
  }
  return attached;
}

// Distances are squared, so "below 50" means at most 7 pixels. With both ends free the nearer one
// wins and a tie keeps the first: 36 and 25 answer kSecondEnd, 25 and 25 answer kFirstEnd. The end
// argument can be written even when the answer is false, so it has meaning just on true.
bool NVElement::EndNearRect(const Rect& r, int& end) {
  SyncEnds();
  const auto edgeDistance = [&](Point p) {
    return std::min(SegmentDistance2(p, {r.left, r.top}, {r.left, r.bottom}, nullptr),
                    SegmentDistance2(p, {r.right, r.top}, {r.right, r.bottom}, nullptr));
  };
  // Starts above the limit of 50, so an attached first end cannot count as a hit.
  int best = 99999;
  if (end0Number == kEndFree) {
    best = edgeDistance(p1);
    end = kFirstEnd;
  }
  if (end1Number != kEndFree) return best < 50;
  const int d = edgeDistance(p2);
  if (d < best) {
    best = d;
    end = kSecondEnd;
  }
  return best < 50;
}

// Records this side alone and overwrites what the end held without telling the former neighbour;
// the matching entry is up to the caller.
bool NVElement::Connect(std::uint32_t number, int end) {
  if (end == kFirstEnd) {
    end0Number = number;
    return true;
  }
  if (end == 1 || end == kSecondEnd) {
    end1Number = number;
    return true;
  }
  return false;
}

// Both ends are tested, so an element that holds the number twice is released completely. The
// points stay where they are.
void NVElement::ForgetId(std::uint32_t number) {
  if (end0Number == number) end0Number = kEndFree;
  if (end1Number == number) end1Number = kEndFree;
}

Point NVElement::GetConnectionPoint(std::uint32_t endOrNumber) {
  // End indices are tested before element numbers. An element number carries its type in the low
  // byte, for example 257 (0x101) for bus 1, which keeps it apart from the indices 0 and 1.
  if (endOrNumber == 0) return p1;
  if (endOrNumber == 1 || endOrNumber == 0xFFFFFFFFu) return p2;
  if (endOrNumber == end0Number) return p1;
  if (endOrNumber == end1Number) return p2;
  Report("NVElement::GetConnectionPoint, .. nesto ne valja!");
  return p1;
}

void NVElement::SetConnectionPoint(Point p, bool secondEnd) {
  (secondEnd ? p2 : p1) = p;
  RecalcBounds();
}

bool NVElement::IsEndFree(int end) const {
  return (end == kFirstEnd ? end0Number : end1Number) == kEndFree;
}

void NVElement::MoveConnectedElements(int dx, int dy) {
  const std::uint32_t ends[2] = {end0Number, end1Number};
  for (int i = 0; i < 2; ++i) {
    if (ends[i] == kEndFree || ends[i] == kEndNotAttachable) continue;
    // Where the neighbour is a bus, its own MoveConnectedElements answers with MoveEnd and not
    // Move, so the drag comes back here as a shifted end and does not circle.
    if (NVElement* other = FindElement(ends[i]))
      other->Move(dx, dy);
    else
      Report(i == 0 ? "NEsto ne stima u NVElement::MoveConnectedElements 0"
                    : "NEsto ne stima u NVElement::MoveConnectedElements 1");
  }
}

// Needs the owner set and its elements in place: a neighbour that Lookup cannot find yet would be
// taken as missing and the link dropped.
void NVElement::DropMissingReferences() {
  for (std::uint32_t* end : {&end0Number, &end1Number})
    if (*end != kEndFree && *end != kEndNotAttachable && !FindElement(*end)) *end = kEndFree;
}

void NVElement::MoveEnd(std::uint32_t number, Point delta) {
  if (number == end0Number) p1 += delta;
  if (number == end1Number) p2 += delta;
}

// ---------------------------------------------------------------- data

bool NVElement::WriteCard(std::string&, bool*) { return false; }

bool NVElement::EditProperties() {
  PropertyEditor* editor = owner ? owner->GetPropertyEditor() : nullptr;
  return editor && editor->EditName(*this);
}

void NVElement::SetName(const std::string& name) { this->name = name; }

void NVElement::SetNumber(std::uint32_t number) {
  this->number = number;
  if (end0Number != kEndFree && owner) owner->ConnectTo(end0Number, number);
}

// ---------------------------------------------------------------- selection

bool NVElement::DeleteSelectedLabel() {
  if (selectedLabel == -1) return true;
  // The label is hidden by its flag, not erased, because label indices have fixed meanings and
  // Load insists on LabelCount() flags.
  labelShown[static_cast<std::size_t>(selectedLabel)] = 0;
  labels[static_cast<std::size_t>(selectedLabel)]->SetSelected(false);
  selected = false;
  return false;
}

void NVElement::Select(bool selected) {
  this->selected = selected;
  if (selectedLabel >= 0) labels[static_cast<std::size_t>(selectedLabel)]->SetSelected(false);
  selectedLabel = -1;
}

bool NVElement::HitTest(Point p) {
  // The bounds are tested first, so a label lying over the shape cannot be picked there.
  if (bounds.Contains(p)) {
    Select(true);
    return true;
  }
  return HitTestLabels(p);
}

// The element's own selection is cleared even when no label is hit. Labels are tried in index
// order, so the lower index wins where two overlap.
bool NVElement::HitTestLabels(Point p) {
  selected = false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i]->HitTest(p)) {
      // A label selected before stays drawn blue unless it is released here.
      if (selectedLabel >= 0 && static_cast<std::size_t>(selectedLabel) != i)
        labels[static_cast<std::size_t>(selectedLabel)]->SetSelected(false);
      selectedLabel = static_cast<int>(i);
      return true;
    }
  }
  selectedLabel = -1;
  return false;
}

// ---------------------------------------------------------------- movement

bool NVElement::LineAction(int, unsigned, Point) { return false; }

void NVElement::Move(int dx, int dy) {
  if (selectedLabel >= 0) {
    labels[static_cast<std::size_t>(selectedLabel)]->Move(dx, dy, owner);
    return;
  }
  // Invalidated before and after the shift, so that the old place is erased as well as the new one
  // painted.
  Invalidate(bounds);
  bounds.Offset(dx, dy);
  Invalidate(bounds);
  MoveConnectedElements(dx, dy);
  MoveLabels(dx, dy);
}

int NVElement::Distance2(Point p, Point* nearest) { return SegmentDistance2(p, p1, p2, nearest); }

Rect NVElement::PaintedArea() const { return WithLabels(bounds); }

Rect NVElement::WithLabels(Rect shape) const {
  // Normalized first, since inflating a rectangle with swapped sides would shrink it.
  Rect area = shape.Normalized();
  area.Inflate(1, 1);
  for (const auto& label : labels) {
    Rect r = label->GetRect().Normalized();
    r.Inflate(1, 1);
    area = Rect::Union(area, r);
  }
  return area;
}

// ---------------------------------------------------------------- drawing

// The selection pen (and, for a bus, brush) are temporary; a non-bus element
// keeps the context's brush while selected.
void NVElement::Draw(DrawingContext& dc) {
  Pen previousPen;
  Brush previousBrush;
  bool brushSelected = true;
  if (selected) {
    previousPen = dc.SelectPen(Pen{pen.style, pen.width, kSelectionColour});
    if (type == kTypeBus)
      previousBrush = dc.SelectBrush(Brush{brush.style, brush.hatch, kSelectionColour});
    else
      brushSelected = false;
  } else {
    previousPen = dc.SelectPen(pen);
    previousBrush = dc.SelectBrush(brush);
  }
  // The flag must be exactly 1; Load accepts other byte values, and they keep the label hidden.
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (i < labelShown.size() && labelShown[i] == 1) labels[i]->Draw(dc);
  DrawShape(dc);
  dc.SelectPen(previousPen);
  if (brushSelected) dc.SelectBrush(previousBrush);
}

void NVElement::DrawShape(DrawingContext& dc) {
  dc.MoveTo(p1);
  dc.LineTo(p2);
}

void NVElement::DrawHandles(DrawingContext& dc) {
  for (Point c : {Point{bounds.left, bounds.top}, Point{bounds.right, bounds.top},
                  Point{bounds.left, bounds.bottom}, Point{bounds.right, bounds.bottom}})
    dc.Rectangle({c.x - 2, c.y - 2, c.x + 2, c.y + 2});
}

// ---------------------------------------------------------------- document file

void NVElement::Store(ArchiveWriter& ar) const {
  // The order and width of these writes are the file format, and Load must mirror them. The type
  // is not among them; the default constructors of the derived classes set it.
  ar.WriteDword(number);
  ar.WriteRect(bounds);
  ar.WriteString(name);
  ar.WriteBool(orientation);
  ar.WriteBool(selected);
  ar.WriteBool(shown);
  ar.WritePoint(p1);
  ar.WritePoint(p2);
  ar.WriteDword(end0Number);
  ar.WriteDword(end1Number);
  ar.WriteInt(selectedLabel);
  ar.WriteDword(brush.colour);
  ar.WriteInt(brush.hatch);
  ar.WriteInt(brush.style);
  ar.WriteDword(pen.colour);
  ar.WriteInt(pen.style);
  // The pen width travels as the x of a point, and Load takes it back from there.
  ar.WritePoint({pen.width, 0});
  ar.WriteCount(labelShown.size());
  for (std::uint8_t flag : labelShown) ar.WriteByte(flag);
}

// The stored selection, visibility and selected label are read and ignored:
// a loaded element is shown, unselected and has no selected label.
void NVElement::Load(ArchiveReader& ar) {
  number = ar.ReadDword();
  bounds = ar.ReadRect();
  name = ar.ReadString();
  orientation = ar.ReadBool();
  // These two bytes are unused but must be consumed, or the fields after them would be read from
  // the wrong place.
  ar.ReadByte();
  ar.ReadByte();
  selected = false;
  shown = true;
  p1 = ar.ReadPoint();
  p2 = ar.ReadPoint();
  end0Number = ar.ReadDword();
  end1Number = ar.ReadDword();
  ar.ReadInt();
  selectedLabel = -1;
  brush.colour = ar.ReadDword();
  brush.hatch = ar.ReadInt();
  brush.style = ar.ReadInt();
  pen.colour = ar.ReadDword();
  pen.style = ar.ReadInt();
  pen.width = ar.ReadPoint().x;
  const std::size_t flags = ar.ReadCountOf(1);
  // One flag per label is required because other methods index labelShown by label without a
  // check; a bus, for instance, needs exactly 2.
  if (flags != static_cast<std::size_t>(LabelCount())) throw ArchiveFormatError("label flags");
  labelShown.assign(flags, 0);
  for (std::size_t i = 0; i < flags; ++i) labelShown[i] = ar.ReadByte();
}

}  // namespace norvale
