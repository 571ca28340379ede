// The polyline of a line element: its nodes, and a rubber-band point that
// follows the mouse while the line is being drawn.
#pragma once

#include <vector>

#include "../platform/archive.h"
#include "../platform/drawing_context.h"
#include "../platform/geometry.h"

namespace norvale {

class NoticeQueue;

class PrimitiveLine {
 public:
  PrimitiveLine() = default;

  // The stored pen becomes a solid pen of the line's width and colour.
  void CreatePen();
  // Node bounds = (min x, min y, max x, max y) over the nodes.
  void RecalcBounds();
  // Lines through the nodes with the current pen; a 4x4 square at every
  // node when showNodes; while drawing, a further segment to the rubber
  // point. Nothing without nodes.
  void Draw(DrawingContext& dc, bool showNodes) const;

  // Node by index, -1 the last. The index must name a node.
  Point GetNode(int index) const;
  // Replaces a node (-1 the last) and recomputes the bounds; on an empty
  // polyline makes the point its only node (bounds left alone).
  void SetNode(Point p, int index);
  int GetCount() const { return static_cast<int>(nodes_.size()); }
  const std::vector<Point>& Nodes() const { return nodes_; }
  const Rect& GetBounds() const { return nodeBounds_; }
  Point GetRubberPoint() const { return rubberPoint_; }
  const Pen& GetPen() const { return linePen_; }

  // Finished: the rectangle is the node bounds. Drawing: the rectangle
  // spanning the last node, the point and the previous rubber point, and the
  // point becomes the rubber point. Always true.
  bool RubberBand(Point p, Rect& changed);
  // Index -1 appends; any other index inserts nothing and posts a notice.
  // Either way the bounds are recomputed and the point becomes the rubber
  // point.
  void AddNode(Point p, int index, NoticeQueue* notices = nullptr);
  bool IsFinished() const { return finished_; }
  // Appends the point when given (it becomes the rubber point), else the
  // rubber point goes back to the last node; then finished.
  void Finish(const Point* p);
  // Appends the rubber point when asked; then finished.
  void FinishAtRubber(bool append);
  // When finished: drawing again, the rubber point at the last node.
  void StartDrawing();
  // Every node (and the rubber point) moves by (dx, dy); bounds follow.
  void Offset(int dx, int dy);

  // Smallest squared distance to the segments in order; the nearest point
  // is truncated toward zero. A single node is a degenerate segment. No
  // nodes: a very large distance and the nearest point untouched.
  int Distance2(Point p, Point* nearest) const;
  // The longest segment (first on ties); false with fewer than 2 nodes or
  // when it is 15 pixels or shorter.
  bool LongestSegment(Point& a, Point& b) const;

  void Store(ArchiveWriter& ar) const;
  void Load(ArchiveReader& ar);

 private:
  std::vector<Point> nodes_;
  Point rubberPoint_;
  bool finished_ = true;
  Pen linePen_;
  Colour penColour_ = kBlack;
  std::int32_t penWidth_ = 0;
  Rect nodeBounds_;
};

// Squared distance from p to the segment a-b with the nearest point
// truncated toward zero (the polyline's rule).
int PolylineSegmentDistance2(Point p, Point a, Point b, Point* nearest);

}  // namespace norvale
