// The canvas's rasteriser: solid fills and the antialiased corners of rounded
// shapes, drawn straight onto a surface and clipped to its clip rectangle. It
// knows nothing of what the surface held before (that is SurfaceMemory's).
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include <SDL.h>

#include "geometry.hpp"

namespace shared::detail {

// Fills the part of `area` inside the clip rectangle, like SDL_FillRect. For
// 4-byte pixels it stores each row with wmemset where wchar_t has 32 bits:
// the C library's string store takes about a third of the time of SDL's
// streaming-store loop for a whole frame, and the fills are most of a frame.
void fill_area(SDL_Surface* surface, SDL_Rect area, Uint32 pixel);

inline int clamp_radius(Rect rect, int radius) { return std::clamp(radius, 0, std::min(rect.w, rect.h) / 2); }

// The four r x r corner squares of `rect`: top left, top right, bottom left, bottom right.
inline std::array<Rect, 4> corner_squares(Rect rect, int r) {
  return {{{rect.x, rect.y, r, r},
           {rect.right() - r, rect.y, r, r},
           {rect.x, rect.bottom() - r, r, r},
           {rect.right() - r, rect.bottom() - r, r, r}}};
}

// The pixels of an r x r corner square between the arcs of radius r and
// inner_r: per row dy, runs of dx, where (dx + 0.5, dy + 0.5) is a pixel
// centre's distance from the arcs' centre, so one mask serves all four
// corners, mirrored. Opaque pixels in a row form one run.
struct CornerRun {
  int begin = 0;  // [begin, end) in dx
  int end = 0;
  Uint8 alpha = 0;
};
using CornerMask = std::vector<std::vector<CornerRun>>;

// The mask for an outer radius r and an inner radius inner_r (no inner arc
// when it is not positive).
CornerMask make_corner_mask(int r, int inner_r);

// Draws the r x r corner squares of `rect` picked by `which` (bit i for
// corner_squares()[i]) through `mask`, made for radius r: the part of each
// pixel inside the outer arc and outside the inner one. Both arcs share the
// corner's centre.
void draw_corners(SDL_Surface* surface, Rect rect, Color color, int r, unsigned which, const CornerMask& mask);

}  // namespace shared::detail
