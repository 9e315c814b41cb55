// Canvas: a small software rasteriser for rounded panels and outlines, text
// and image copies, and the summary veil, all clipped to the target surface.
// Straight spans go through SDL_FillRect; only arc pixels are blended.
#include "canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace shared {

namespace {

Uint8 blend_channel(int src, int dst, int alpha) {
  return static_cast<Uint8>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

SDL_Rect to_sdl(Rect r) { return {r.x, r.y, r.w, r.h}; }

// Per-pixel access for the arc pixels and the veil. Surfaces with 8 bits per
// channel in 4 bytes (every window and test surface) take the shift path;
// anything else goes through SDL_GetRGBA and SDL_MapRGBA.
class PixelAccess {
 public:
  explicit PixelAccess(SDL_Surface* surface)
      : surface_(surface), format_(surface->format), locked_(SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0) {
    const SDL_PixelFormat* f = format_;
    direct_ = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 &&
              (f->Amask == 0 || f->Aloss == 0);
    clip_ = surface->clip_rect;
  }
  ~PixelAccess() {
    if (locked_) SDL_UnlockSurface(surface_);
  }
  PixelAccess(const PixelAccess&) = delete;
  PixelAccess& operator=(const PixelAccess&) = delete;

  bool inside_clip(int x, int y) const {
    return x >= clip_.x && x < clip_.x + clip_.w && y >= clip_.y && y < clip_.y + clip_.h;
  }

  // Blends `color` at `alpha` over the pixel; the caller has checked the clip.
  void blend(int x, int y, Color color, int alpha) {
    Uint8* p = address(x, y);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    read(p, r, g, b, a);
    write(p, blend_channel(color.r, r, alpha), blend_channel(color.g, g, alpha), blend_channel(color.b, b, alpha),
          blend_channel(255, a, alpha));
  }

  // Whether blending towards `color` treats every byte of a pixel alike: 8-bit
  // channels in 4 bytes, a grey colour, and an alpha byte (if any) whose
  // target, opaque, is that grey too. The white veil always qualifies.
  bool blends_bytewise(Color color) const {
    return direct_ && color.r == color.g && color.g == color.b && (format_->Amask == 0 || color.r == 255);
  }

  // Blends every byte of the clip rectangle towards `target` at `alpha`, in
  // 16-bit arithmetic the compiler vectorises. x / 255 == (x + 1 + (x >> 8)) >> 8
  // holds for every x below 65535, and x here is at most 255 * 255 + 127.
  // Rows go in blocks of 16 bytes so that -O2's cautious vectoriser takes them.
  void blend_bytes(int target, int alpha) {
    const auto base = static_cast<Uint16>(target * alpha + 127);
    const auto keep = static_cast<Uint16>(255 - alpha);
    auto blend = [base, keep](Uint8 d) {
      const auto x = static_cast<Uint16>(base + d * keep);
      return static_cast<Uint8>((x + 1 + (x >> 8)) >> 8);
    };
    const int row_bytes = clip_.w * 4;
    for (int y = clip_.y; y < clip_.y + clip_.h; ++y) {
      Uint8* row = address(clip_.x, y);
      int i = 0;
      for (; i + 16 <= row_bytes; i += 16) {
        for (int k = 0; k < 16; ++k) row[i + k] = blend(row[i + k]);
      }
      for (; i < row_bytes; ++i) row[i] = blend(row[i]);
    }
  }

  // Maps every pixel's channels through the tables (index = old value).
  void map_all(const std::array<Uint8, 256>& rt, const std::array<Uint8, 256>& gt, const std::array<Uint8, 256>& bt,
               const std::array<Uint8, 256>& at) {
    for (int y = clip_.y; y < clip_.y + clip_.h; ++y) {
      if (direct_) {
        map_row_direct(y, rt, gt, bt, at);
        continue;
      }
      for (int x = clip_.x; x < clip_.x + clip_.w; ++x) {
        Uint8* p = address(x, y);
        Uint8 r = 0, g = 0, b = 0, a = 0;
        read(p, r, g, b, a);
        write(p, rt[r], gt[g], bt[b], at[a]);
      }
    }
  }

 private:
  Uint8* address(int x, int y) const {
    return static_cast<Uint8*>(surface_->pixels) + y * surface_->pitch + x * format_->BytesPerPixel;
  }

  void read(const Uint8* p, Uint8& r, Uint8& g, Uint8& b, Uint8& a) const {
    Uint32 value = 0;
    std::memcpy(&value, p, format_->BytesPerPixel);
    if (direct_) {
      r = static_cast<Uint8>((value & format_->Rmask) >> format_->Rshift);
      g = static_cast<Uint8>((value & format_->Gmask) >> format_->Gshift);
      b = static_cast<Uint8>((value & format_->Bmask) >> format_->Bshift);
      a = format_->Amask ? static_cast<Uint8>((value & format_->Amask) >> format_->Ashift) : 255;
      return;
    }
    SDL_GetRGBA(value, format_, &r, &g, &b, &a);
  }

  void write(Uint8* p, Uint8 r, Uint8 g, Uint8 b, Uint8 a) const {
    Uint32 value = 0;
    if (direct_) {
      value = (Uint32{r} << format_->Rshift) | (Uint32{g} << format_->Gshift) | (Uint32{b} << format_->Bshift);
      if (format_->Amask) value |= Uint32{a} << format_->Ashift;
    } else {
      value = SDL_MapRGBA(format_, r, g, b, a);
    }
    std::memcpy(p, &value, format_->BytesPerPixel);
  }

  void map_row_direct(int y, const std::array<Uint8, 256>& rt, const std::array<Uint8, 256>& gt,
                      const std::array<Uint8, 256>& bt, const std::array<Uint8, 256>& at) {
    // Copied out so the compiler can keep them in registers across the stores.
    const Uint32 rmask = format_->Rmask, gmask = format_->Gmask, bmask = format_->Bmask, amask = format_->Amask;
    const int rshift = format_->Rshift, gshift = format_->Gshift, bshift = format_->Bshift, ashift = format_->Ashift;
    Uint8* row = address(clip_.x, y);
    for (int i = 0; i < clip_.w; ++i) {
      Uint32 v = 0;
      std::memcpy(&v, row + 4 * i, 4);
      Uint32 out = (Uint32{rt[(v & rmask) >> rshift]} << rshift) | (Uint32{gt[(v & gmask) >> gshift]} << gshift) |
                   (Uint32{bt[(v & bmask) >> bshift]} << bshift);
      if (amask) out |= Uint32{at[(v & amask) >> ashift]} << ashift;
      std::memcpy(row + 4 * i, &out, 4);
    }
  }

  SDL_Surface* surface_;
  const SDL_PixelFormat* format_;
  bool locked_;
  bool direct_ = false;
  SDL_Rect clip_{};
};

void fill_span(SDL_Surface* surface, int x, int y, int w, int h, Uint32 pixel) {
  if (w <= 0 || h <= 0) return;
  SDL_Rect r{x, y, w, h};
  SDL_FillRect(surface, &r, pixel);  // clips to the surface's clip rectangle
}

// Coverage of the pixel whose centre lies sqrt(distance2) from an arc's centre
// by the disc of `radius`: 1 well inside, 0 well outside, linear across the
// edge. Only the pixels the edge crosses pay for the square root.
double disc_coverage(double distance2, double radius) {
  if (radius <= 0.0) return 0.0;
  if (distance2 <= (radius - 0.5) * (radius - 0.5) && radius >= 0.5) return 1.0;
  if (distance2 >= (radius + 0.5) * (radius + 0.5)) return 0.0;
  return std::clamp(radius - std::sqrt(distance2) + 0.5, 0.0, 1.0);
}

// Draws the four r x r corner squares of `rect`: the part of each pixel inside
// the outer arc (radius r) and outside the inner arc (radius inner_r, none when
// not positive). Both arcs share the corner's centre.
void draw_corners(SDL_Surface* surface, Rect rect, Color color, int r, int inner_r) {
  if (r <= 0) return;
  PixelAccess pixels(surface);
  const Uint32 solid = SDL_MapRGB(surface->format, static_cast<Uint8>(color.r), static_cast<Uint8>(color.g),
                                  static_cast<Uint8>(color.b));
  struct Corner {
    int x0, y0;      // top-left pixel of the r x r square
    double cx, cy;   // the arcs' centre, in continuous coordinates
  };
  const std::array<Corner, 4> corners{{
      {rect.x, rect.y, double(rect.x + r), double(rect.y + r)},
      {rect.right() - r, rect.y, double(rect.right() - r), double(rect.y + r)},
      {rect.x, rect.bottom() - r, double(rect.x + r), double(rect.bottom() - r)},
      {rect.right() - r, rect.bottom() - r, double(rect.right() - r), double(rect.bottom() - r)},
  }};
  for (const Corner& c : corners) {
    for (int py = c.y0; py < c.y0 + r; ++py) {
      for (int px = c.x0; px < c.x0 + r; ++px) {
        if (!pixels.inside_clip(px, py)) continue;
        const double dx = px + 0.5 - c.cx;
        const double dy = py + 0.5 - c.cy;
        const double d2 = dx * dx + dy * dy;
        const double coverage = disc_coverage(d2, r) - disc_coverage(d2, inner_r);
        const int alpha = static_cast<int>(std::lround(coverage * 255.0));
        if (alpha <= 0) continue;
        if (alpha >= 255) {
          std::memcpy(static_cast<Uint8*>(surface->pixels) + py * surface->pitch + px * surface->format->BytesPerPixel,
                      &solid, surface->format->BytesPerPixel);
        } else {
          pixels.blend(px, py, color, alpha);
        }
      }
    }
  }
}

int clamp_radius(Rect rect, int radius) { return std::clamp(radius, 0, std::min(rect.w, rect.h) / 2); }

DrawCommand command(DrawCommand::Kind kind, Rect rect, Color color) {
  DrawCommand drawn;
  drawn.kind = kind;
  drawn.rect = rect;
  drawn.color = color;
  return drawn;
}

Uint32 map_color(const SDL_Surface* surface, Color color) {
  return SDL_MapRGB(surface->format, static_cast<Uint8>(color.r), static_cast<Uint8>(color.g),
                    static_cast<Uint8>(color.b));
}

}  // namespace

Rect place(Size size, Point at, Anchor anchor) {
  switch (anchor) {
    case Anchor::TopLeft: return place_by_topleft(size, at);
    case Anchor::Center: return place_by_center(size, at);
    case Anchor::MidTop: return place_by_midtop(size, at);
    case Anchor::TopRight: return place_by_topright(size, at);
  }
  return place_by_topleft(size, at);
}

Size Canvas::size() const { return target_ ? Size{target_->w, target_->h} : Size{}; }

void Canvas::note(DrawCommand command) const {
  if (log_) log_->push_back(std::move(command));
}

void Canvas::clear(Color color) {
  SDL_FillRect(target_, nullptr, map_color(target_, color));
  note(command(DrawCommand::Kind::Clear, {0, 0, target_->w, target_->h}, color));
}

void Canvas::fill_rounded_rect(Rect rect, Color color, int radius) {
  const int r = clamp_radius(rect, radius);
  DrawCommand drawn = command(DrawCommand::Kind::FillRounded, rect, color);
  drawn.radius = r;
  note(std::move(drawn));
  if (rect.w <= 0 || rect.h <= 0) return;
  const Uint32 pixel = map_color(target_, color);
  fill_span(target_, rect.x, rect.y + r, rect.w, rect.h - 2 * r, pixel);
  fill_span(target_, rect.x + r, rect.y, rect.w - 2 * r, r, pixel);
  fill_span(target_, rect.x + r, rect.bottom() - r, rect.w - 2 * r, r, pixel);
  draw_corners(target_, rect, color, r, 0);
}

void Canvas::outline_rounded_rect(Rect rect, Color color, int radius, int width) {
  const int r = clamp_radius(rect, radius);
  DrawCommand drawn = command(DrawCommand::Kind::OutlineRounded, rect, color);
  drawn.radius = r;
  drawn.width = width;
  note(std::move(drawn));
  if (rect.w <= 0 || rect.h <= 0 || width <= 0) return;
  if (2 * width >= std::min(rect.w, rect.h)) {  // no hole left: the outline is the whole shape
    const Uint32 pixel = map_color(target_, color);
    fill_span(target_, rect.x, rect.y + r, rect.w, rect.h - 2 * r, pixel);
    fill_span(target_, rect.x + r, rect.y, rect.w - 2 * r, r, pixel);
    fill_span(target_, rect.x + r, rect.bottom() - r, rect.w - 2 * r, r, pixel);
    draw_corners(target_, rect, color, r, 0);
    return;
  }
  const Uint32 pixel = map_color(target_, color);
  // Where r < width the bars overlap near the corners; the colour is opaque, so that is harmless.
  fill_span(target_, rect.x + r, rect.y, rect.w - 2 * r, width, pixel);
  fill_span(target_, rect.x + r, rect.bottom() - width, rect.w - 2 * r, width, pixel);
  fill_span(target_, rect.x, rect.y + r, width, rect.h - 2 * r, pixel);
  fill_span(target_, rect.right() - width, rect.y + r, width, rect.h - 2 * r, pixel);
  draw_corners(target_, rect, color, r, r - width);
}

Rect Canvas::draw_text(Font& font, std::string_view text, Color color, Point at, Anchor anchor) {
  const SDL_Surface* rendered = font.render(text, color);
  const Size size = rendered ? Size{rendered->w, rendered->h} : Size{0, font.height()};
  const Rect placed = place(size, at, anchor);
  if (rendered) {
    SDL_Rect dst = to_sdl(placed);  // SDL_BlitSurface clips it in place
    SDL_BlitSurface(const_cast<SDL_Surface*>(rendered), nullptr, target_, &dst);
  }
  if (log_) {
    DrawCommand drawn = command(DrawCommand::Kind::Text, placed, color);
    drawn.text = std::string(text);
    drawn.line_size = font.line_size();
    note(std::move(drawn));
  }
  return placed;
}

Rect Canvas::draw_image(const SDL_Surface* image, Point at, Anchor anchor) {
  if (!image) return place({0, 0}, at, anchor);
  const Rect placed = place({image->w, image->h}, at, anchor);
  SDL_Rect dst = to_sdl(placed);
  SDL_BlitSurface(const_cast<SDL_Surface*>(image), nullptr, target_, &dst);
  note(command(DrawCommand::Kind::Image, placed, {}));
  return placed;
}

void Canvas::blend_veil(Color color, int alpha) {
  alpha = std::clamp(alpha, 0, 255);
  DrawCommand drawn = command(DrawCommand::Kind::Veil, {0, 0, target_->w, target_->h}, color);
  drawn.alpha = alpha;
  note(std::move(drawn));
  PixelAccess pixels(target_);
  if (pixels.blends_bytewise(color)) {
    pixels.blend_bytes(color.r, alpha);
    return;
  }
  std::array<Uint8, 256> rt{}, gt{}, bt{}, at{};
  for (int v = 0; v < 256; ++v) {
    rt[v] = blend_channel(color.r, v, alpha);
    gt[v] = blend_channel(color.g, v, alpha);
    bt[v] = blend_channel(color.b, v, alpha);
    at[v] = blend_channel(255, v, alpha);
  }
  pixels.map_all(rt, gt, bt, at);
}

}  // namespace shared
