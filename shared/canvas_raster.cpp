// The rasteriser's fills and corner masks.
#include "canvas_raster.hpp"

#include <cmath>
#include <cwchar>

#include "canvas_pixels.hpp"

namespace shared::detail {

namespace {

// Coverage of the pixel whose centre lies sqrt(distance2) from an arc's centre
// by the disc of `radius`: 1 well inside, 0 well outside, linear across the
// edge. Only the pixels the edge crosses pay for the square root.
double disc_coverage(double distance2, double radius) {
  if (radius <= 0.0) return 0.0;
  // The radius test matters because squaring drops the sign: below 0.5, radius - 0.5 is negative,
  // and its square could still pass a pixel near the centre as fully covered.
  if (distance2 <= (radius - 0.5) * (radius - 0.5) && radius >= 0.5) return 1.0;
  if (distance2 >= (radius + 0.5) * (radius + 0.5)) return 0.0;
  // For radius 4 and the pixel at dx 3, dy 0, distance2 is 12.5 and its root about 3.54, so
  // coverage is about 0.96, which the mask stores as alpha 246.
  return std::clamp(radius - std::sqrt(distance2) + 0.5, 0.0, 1.0);
}

}  // namespace

void fill_area(SDL_Surface* surface, SDL_Rect area, Uint32 pixel) {
  SDL_Rect r{};
  // From here on r lies inside the clip rectangle, so the row pointer below can't start or run
  // outside it.
  if (!SDL_IntersectRect(&area, &surface->clip_rect, &r)) return;
  if constexpr (sizeof(wchar_t) == sizeof(Uint32)) {
    if (surface->format->BytesPerPixel == 4 && surface->pixels != nullptr) {
      auto* row = static_cast<Uint8*>(surface->pixels) + r.y * surface->pitch + r.x * 4;
      for (int i = 0; i < r.h; ++i, row += surface->pitch) {
        std::wmemset(reinterpret_cast<wchar_t*>(row), static_cast<wchar_t>(pixel), static_cast<std::size_t>(r.w));
      }
      return;
    }
  }
  SDL_FillRect(surface, &r, pixel);
}

CornerMask make_corner_mask(int r, int inner_r) {
  inner_r = std::max(inner_r, 0);  // no inner arc, as disc_coverage says for a radius <= 0
  // A negative r gives an empty mask instead of wrapping to a huge size.
  CornerMask mask(static_cast<std::size_t>(std::max(r, 0)));
  for (int dy = 0; dy < r; ++dy) {
    std::vector<CornerRun>& runs = mask[static_cast<std::size_t>(dy)];
    for (int dx = 0; dx < r; ++dx) {
      const double d2 = (dx + 0.5) * (dx + 0.5) + (dy + 0.5) * (dy + 0.5);
      const double coverage = disc_coverage(d2, r) - disc_coverage(d2, inner_r);
      const int alpha = static_cast<int>(std::lround(coverage * 255.0));
      // Uncovered pixels get no run, so drawing leaves them untouched.
      if (alpha <= 0) continue;
      const auto a = static_cast<Uint8>(std::min(alpha, 255));
      // Only opaque neighbours merge; the check on end stops a run from bridging a gap, and each
      // partly covered pixel keeps its own alpha.
      if (a == 255 && !runs.empty() && runs.back().alpha == 255 && runs.back().end == dx) {
        runs.back().end = dx + 1;
      } else {
        runs.push_back({dx, dx + 1, a});
      }
    }
  }
  return mask;
}

void draw_corners(SDL_Surface* surface, Rect rect, Color color, int r, unsigned which, const CornerMask& mask) {
  if (r <= 0) return;
  // Holds the surface's lock, where it needs one, until the function returns; the direct row
  // writes below rely on it too.
  PixelAccess pixels(surface);
  const Uint32 solid = map_color(surface, color);
  const SDL_Rect clip = surface->clip_rect;
  struct Corner {
    int x0, y0;               // top-left pixel of the r x r square
    bool mirror_x, mirror_y;  // the arcs' centre lies right of (below) the square
  };
  const std::array<Corner, 4> corners{{
      {rect.x, rect.y, true, true},
      {rect.right() - r, rect.y, false, true},
      {rect.x, rect.bottom() - r, true, false},
      {rect.right() - r, rect.bottom() - r, false, false},
  }};
  for (unsigned i = 0; i < corners.size(); ++i) {
    if ((which & (1u << i)) == 0) continue;
    const Corner& c = corners[i];
    for (int j = 0; j < r; ++j) {
      const int py = c.y0 + j;
      if (py < clip.y || py >= clip.y + clip.h) continue;
      // Mask row 0 is nearest the arcs' centre, so the top corners read the rows backwards.
      for (const CornerRun& run : mask[static_cast<std::size_t>(c.mirror_y ? r - 1 - j : j)]) {
        // Mirroring swaps a run's ends: with x0 10 and r 4, [0, 3) becomes [11, 14).
        int x_begin = c.mirror_x ? c.x0 + r - run.end : c.x0 + run.begin;
        int x_end = c.mirror_x ? c.x0 + r - run.begin : c.x0 + run.end;
        x_begin = std::max(x_begin, clip.x);
        x_end = std::min(x_end, clip.x + clip.w);
        if (x_begin >= x_end) continue;
        if (run.alpha == 255 && surface->format->BytesPerPixel == 4) {
          auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + py * surface->pitch);
          std::fill(row + x_begin, row + x_end, solid);
        } else if (run.alpha == 255) {
          fill_area(surface, {x_begin, py, x_end - x_begin, 1}, solid);
        } else {
          // blend() doesn't check the clip, so it relies on the trimming above.
          for (int px = x_begin; px < x_end; ++px) pixels.blend(px, py, color, run.alpha);
        }
      }
    }
  }
}

}  // namespace shared::detail
