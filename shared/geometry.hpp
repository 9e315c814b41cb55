// Plain geometry and colour values shared by every game of the family.
// Integer pixels, y growing downward; halves are C++'s integer division,
// which for the non-negative values used here rounds down.
#pragma once

#include <compare>

namespace shared {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int w = 0;
  int h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Color {
  int r = 0;
  int g = 0;
  int b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  constexpr int left() const { return x; }
  constexpr int top() const { return y; }
  constexpr int right() const { return x + w; }
  constexpr int bottom() const { return y + h; }
  constexpr int centerx() const { return x + w / 2; }
  constexpr int centery() const { return y + h / 2; }
  constexpr Point center() const { return {centerx(), centery()}; }
  constexpr Point midtop() const { return {centerx(), y}; }
  constexpr Point topright() const { return {right(), y}; }

  // Grows (or, with negative amounts, shrinks) about the same centre.
  constexpr Rect inflate(int dx, int dy) const { return {x - dx / 2, y - dy / 2, w + dx, h + dy}; }

  // Left and top edges inside, right and bottom edges outside.
  constexpr bool collidepoint(Point p) const { return x <= p.x && p.x < x + w && y <= p.y && p.y < y + h; }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// Placement of an image of the given size by one anchor point.
constexpr Rect place_by_center(Size s, Point c) { return {c.x - s.w / 2, c.y - s.h / 2, s.w, s.h}; }
constexpr Rect place_by_midtop(Size s, Point p) { return {p.x - s.w / 2, p.y, s.w, s.h}; }
constexpr Rect place_by_topright(Size s, Point p) { return {p.x - s.w, p.y, s.w, s.h}; }
constexpr Rect place_by_topleft(Size s, Point p) { return {p.x, p.y, s.w, s.h}; }

}  // namespace shared
