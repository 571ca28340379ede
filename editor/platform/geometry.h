// Integer points and rectangles of document coordinates, with the semantics
// of the classic window-system rectangle: right and bottom are exclusive.
#pragma once

#include <algorithm>
#include <limits>

namespace norvale {

struct Point {
  int x = 0;
  int y = 0;

  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
  Point& operator+=(const Point& o) { x += o.x; y += o.y; return *this; }
  Point& operator-=(const Point& o) { x -= o.x; y -= o.y; return *this; }
};

struct Size {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  friend bool operator==(const Rect&, const Rect&) = default;

  // The normalized rectangle with corners a and b.
  static Rect Spanning(Point a, Point b) {
    return Rect{a.x, a.y, b.x, b.y}.Normalized();
  }

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  Point TopLeft() const { return {left, top}; }

  // Empty when it has no area (also when inverted).
  bool IsEmpty() const { return right <= left || bottom <= top; }

  // Half-open containment: the left and top edges belong to the rectangle,
  // the right and bottom edges do not. An inverted rectangle holds nothing.
  bool Contains(Point p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }

  Rect Normalized() const {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right),
            std::max(top, bottom)};
  }
  void Normalize() { *this = Normalized(); }

  void Inflate(int dx, int dy) {
    left -= dx; top -= dy; right += dx; bottom += dy;
  }
  void Offset(int dx, int dy) {
    left += dx; top += dy; right += dx; bottom += dy;
  }
  void Offset(Point d) { Offset(d.x, d.y); }

  // Smallest rectangle holding both; an empty operand is ignored, and two
  // empty operands give the all-zero rectangle.
  static Rect Union(const Rect& a, const Rect& b) {
    if (a.IsEmpty() && b.IsEmpty()) return Rect{};
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
  }
};

// Squared distance from p to the segment a-b, capped at the largest int. With
// d = b - a, t = ((p - a).d) / |d|^2 is kept in single precision and clamped to
// the ends; inside, the nearest point is interior(a, d, t), which decides the
// rounding. `nearest` (may be null) receives that point.
template <class Interior>
int ClampedSegmentDistance2(Point p, Point a, Point b, Point* nearest, Interior interior) {
  const Point d = b - a;
  const long long length2 = 1LL * d.x * d.x + 1LL * d.y * d.y;
  Point q = a;
  if (length2 != 0) {
    const float t = static_cast<float>(static_cast<double>(1LL * (p.x - a.x) * d.x + 1LL * (p.y - a.y) * d.y) /
                                       static_cast<double>(length2));
    if (t <= 0.0f) {
      q = a;
    } else if (t >= 1.0f) {
      q = b;
    } else {
      q = interior(a, d, t);
    }
  }
  if (nearest) *nearest = q;
  const long long dx = p.x - q.x;
  const long long dy = p.y - q.y;
  const long long d2 = dx * dx + dy * dy;
  return d2 > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(d2);
}

}  // namespace norvale
