/*
 * Keeps an ordered list of points as an open polyline, draws it, and answers distance and
 * longest-segment questions about it. While the line is unfinished, a rubber point stands for its
 * free end: StartDrawing puts it on the last node, RubberBand moves it, AddNode appends nodes, and
 * Finish or FinishAtRubber ends the state. The cached node bounds leave the rubber point out, so
 * RubberBand reports the area of the pending segment separately.
 */
#include "primitive_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../platform/notices.h"

namespace norvale {

void PrimitiveLine::CreatePen() { linePen_ = Pen{kPenSolid, penWidth_, penColour_}; }

void PrimitiveLine::RecalcBounds() {
  // With no nodes the previous bounds stay as they are.
  if (nodes_.empty()) return;
  Rect r{nodes_[0].x, nodes_[0].y, nodes_[0].x, nodes_[0].y};
  for (const Point& p : nodes_) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  nodeBounds_ = r;
}

void PrimitiveLine::Draw(DrawingContext& dc, bool showNodes) const {
  if (nodes_.empty()) return;
  dc.MoveTo(nodes_[0]);
  for (std::size_t i = 1; i < nodes_.size(); ++i) dc.LineTo(nodes_[i]);
  if (showNodes)
    for (const Point& p : nodes_) dc.Rectangle({p.x - 2, p.y - 2, p.x + 2, p.y + 2});
  if (!finished_) {
    dc.MoveTo(nodes_.back());
    dc.LineTo(rubberPoint_);
  }
}

Point PrimitiveLine::GetNode(int index) const {
  if (index == -1) return nodes_.back();
  return nodes_[static_cast<std::size_t>(index)];
}

void PrimitiveLine::SetNode(Point p, int index) {
  if (nodes_.empty()) {
    nodes_.push_back(p);
    return;
  }
  if (index == -1)
    nodes_.back() = p;
  else
    nodes_[static_cast<std::size_t>(index)] = p;
  RecalcBounds();
}

bool PrimitiveLine::RubberBand(Point p, Rect& changed) {
  if (finished_) {
    changed = nodeBounds_;
    return true;
  }
  const Point last = nodes_.empty() ? rubberPoint_ : nodes_.back();
  Rect r = Rect::Spanning(last, p);
  // The old rubber point must be merged in before it is overwritten, or the segment last drawn
  // would not be erased. With last node (10,10), old rubber point (40,20) and p (30,50), the area
  // is (10,10,40,50).
  r = Rect{std::min(r.left, rubberPoint_.x), std::min(r.top, rubberPoint_.y),
           std::max(r.right, rubberPoint_.x), std::max(r.bottom, rubberPoint_.y)};
  changed = r;
  rubberPoint_ = p;
  return true;
}

void PrimitiveLine::AddNode(Point p, int index, NoticeQueue* notices) {
  if (index == -1)
    nodes_.push_back(p);
  else if (notices)
    notices->Post("PrimitiveLine::AddNode not finished");
  RecalcBounds();
  rubberPoint_ = p;
}

void PrimitiveLine::Finish(const Point* p) {
  if (p) {
    nodes_.push_back(*p);
    rubberPoint_ = *p;
    RecalcBounds();
  } else if (!nodes_.empty()) {
    // The pending segment is dropped here; no node is added.
    rubberPoint_ = nodes_.back();
  }
  finished_ = true;
}

void PrimitiveLine::FinishAtRubber(bool append) {
  if (append) {
    nodes_.push_back(rubberPoint_);
    RecalcBounds();
  }
  finished_ = true;
}

void PrimitiveLine::StartDrawing() {
  // A line already being drawn keeps its current rubber point.
  if (!finished_) return;
  finished_ = false;
  if (!nodes_.empty()) rubberPoint_ = nodes_.back();
}

void PrimitiveLine::Offset(int dx, int dy) {
  for (Point& p : nodes_) p += Point{dx, dy};
  // Moves along so that a pending segment keeps its length and direction.
  rubberPoint_ += Point{dx, dy};
  RecalcBounds();
}

// The nearest point inside the segment is a + t.d with each coordinate
// truncated toward zero.
int PolylineSegmentDistance2(Point p, Point a, Point b, Point* nearest) {
  // From (0,0) with d (-3,3) and t 0.5, the nearest point is (-1,1), since the casts drop the
  // fraction on either side of zero.
  return ClampedSegmentDistance2(p, a, b, nearest, [](Point from, Point d, float t) {
    return Point{static_cast<int>(static_cast<float>(from.x) + t * static_cast<float>(d.x)),
                 static_cast<int>(static_cast<float>(from.y) + t * static_cast<float>(d.y))};
  });
}

int PrimitiveLine::Distance2(Point p, Point* nearest) const {
  if (nodes_.empty()) return std::numeric_limits<int>::max();
  if (nodes_.size() == 1) return PolylineSegmentDistance2(p, nodes_[0], nodes_[0], nearest);
  int best = std::numeric_limits<int>::max();
  Point bestPoint = nodes_[0];
  for (std::size_t i = 0; i + 1 < nodes_.size(); ++i) {
    Point q;
    const int d = PolylineSegmentDistance2(p, nodes_[i], nodes_[i + 1], &q);
    // The first segment is taken whatever its distance, so bestPoint is a computed point even if d
    // equals the starting maximum.
    if (i == 0 || d < best) {
      best = d;
      bestPoint = q;
    }
  }
  if (nearest) *nearest = bestPoint;
  return best;
}

bool PrimitiveLine::LongestSegment(Point& a, Point& b) const {
  if (nodes_.size() < 2) return false;
  long long best = -1;
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < nodes_.size(); ++i) {
    const Point d = nodes_[i + 1] - nodes_[i];
    // Widened before multiplying, since squares of large int differences could overflow int.
    const long long l2 = 1LL * d.x * d.x + 1LL * d.y * d.y;
    if (l2 > best) {
      best = l2;
      at = i;
    }
  }
  // 225 is 15 squared: a segment by (9,12) gives exactly 225 and is refused, one by (10,12) gives
  // 244 and is accepted.
  if (best <= 225) return false;
  a = nodes_[at];
  b = nodes_[at + 1];
  return true;
}

// Nodes, width, rubber point, bounds, colour, then the pen's description.
void PrimitiveLine::Store(ArchiveWriter& ar) const {
  ar.WriteCount(nodes_.size());
  for (const Point& p : nodes_) ar.WritePoint(p);
  ar.WriteInt(penWidth_);
  ar.WritePoint(rubberPoint_);
  ar.WriteRect(nodeBounds_);
  ar.WriteDword(penColour_);
  ar.WriteDword(linePen_.colour);
  ar.WriteInt(linePen_.style);
  ar.WritePoint({linePen_.width, 0});
}

void PrimitiveLine::Load(ArchiveReader& ar) {
  const std::size_t count = ar.ReadCountOf(8);
  nodes_.clear();
  nodes_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) nodes_.push_back(ar.ReadPoint());
  penWidth_ = ar.ReadInt();
  rubberPoint_ = ar.ReadPoint();
  nodeBounds_ = ar.ReadRect();
  penColour_ = ar.ReadDword();
  linePen_.colour = ar.ReadDword();
  linePen_.style = ar.ReadInt();
  linePen_.width = ar.ReadPoint().x;
  // The drawing state is not stored, so a loaded line is always finished, even if it was saved
  // while being drawn.
  finished_ = true;
}

}  // namespace norvale
