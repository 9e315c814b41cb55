// Canvas: the drawing calls of a frame. Each one records itself (for tests),
// mixes its arguments into the frame's digest, and hands the pixels to the
// surface memory, which draws them through the rasteriser. A frame is drawn
// whole every time, but the memory knows what the target holds, so a still
// screen costs little more than its texts' copies.
#include "canvas.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "canvas_memory.hpp"
#include "canvas_pixels.hpp"
#include "canvas_raster.hpp"

namespace shared {

using detail::clamp_radius;
using detail::map_color;

namespace {

DrawCommand command(DrawCommand::Kind kind, Rect rect, Color color) {
  DrawCommand drawn;
  drawn.kind = kind;
  drawn.rect = rect;
  drawn.color = color;
  return drawn;
}

constexpr std::uint64_t DIGEST_SEED = 0xcbf29ce484222325ULL;
constexpr std::uint64_t DIGEST_PRIME = 0x100000001b3ULL;

void mix_word(std::uint64_t& digest, std::uint64_t word) {
  digest = (digest ^ word) * DIGEST_PRIME;
  digest ^= digest >> 29;
}

}  // namespace

Canvas::Canvas(SDL_Surface* target) : _target(target) { retarget(target); }
Canvas::~Canvas() = default;
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;

Rect place(Size size, Point at, Anchor anchor) {
  switch (anchor) {
    case Anchor::TopLeft: return place_by_topleft(size, at);
    case Anchor::Center: return place_by_center(size, at);
    case Anchor::MidTop: return place_by_midtop(size, at);
    case Anchor::TopRight: return place_by_topright(size, at);
  }
  return place_by_topleft(size, at);
}

Size Canvas::size() const { return _target ? Size{_target->w, _target->h} : Size{}; }

void Canvas::note(DrawCommand command) const {
  if (_log) _log->push_back(std::move(command));
}

// FNV-1a, eight bytes a step where there are eight, with a shift so that the
// high bits of a step reach the low ones of the next.
void Canvas::mix(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const Uint8*>(data);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, 8);
    mix_word(_call, word);
  }
  for (; i < size; ++i) _call = (_call ^ bytes[i]) * DIGEST_PRIME;
}

// The call mixed so far goes into the frame's digest and into the digest of
// every band `touched` reaches: its pixels change nowhere else.
void Canvas::account(Rect touched) {
  mix_word(_digest, _call);
  const int top = std::max(touched.y, 0);
  const int bottom = std::min(touched.y + touched.h, static_cast<int>(_bands.size()) * BAND_ROWS);
  if (touched.w > 0 && top < bottom) {
    for (int band = top / BAND_ROWS; band <= (bottom - 1) / BAND_ROWS; ++band) mix_word(_bands[band], _call);
  }
  _call = DIGEST_SEED;
}

void Canvas::retarget(SDL_Surface* target) {
  _target = target;
  _memory = std::make_unique<SurfaceMemory>(target);
  const int rows = target ? target->h : 0;
  _bands.assign(static_cast<std::size_t>((rows + BAND_ROWS - 1) / BAND_ROWS), DIGEST_SEED);
}

void Canvas::clear(Color color) {
  begin_frame(color);
  finish_frame();
}

void Canvas::begin_frame(Color background) {
  const Uint32 pixel = map_color(_target, background);
  _memory->begin(pixel);
  _digest = DIGEST_SEED;
  std::fill(_bands.begin(), _bands.end(), DIGEST_SEED);
  mix_values(DrawCommand::Kind::Clear, pixel);
  account({0, 0, _target->w, _target->h});
  note(command(DrawCommand::Kind::Clear, {0, 0, _target->w, _target->h}, background));
}

void Canvas::finish_frame() { _memory->finish(); }

void Canvas::fill_rounded_rect(Rect rect, Color color, int radius) {
  const int r = clamp_radius(rect, radius);
  mix_values(DrawCommand::Kind::FillRounded, rect, color, r);
  account(rect);
  DrawCommand drawn = command(DrawCommand::Kind::FillRounded, rect, color);
  drawn.radius = r;
  note(std::move(drawn));
  if (rect.w <= 0 || rect.h <= 0) return;
  _memory->fill_shape(rect, color, r);
}

void Canvas::outline_rounded_rect(Rect rect, Color color, int radius, int width) {
  const int r = clamp_radius(rect, radius);
  mix_values(DrawCommand::Kind::OutlineRounded, rect, color, r, width);
  account(rect);
  DrawCommand drawn = command(DrawCommand::Kind::OutlineRounded, rect, color);
  drawn.radius = r;
  drawn.width = width;
  note(std::move(drawn));
  if (rect.w <= 0 || rect.h <= 0 || width <= 0) return;
  _memory->outline(rect, color, r, width);
}

Rect Canvas::draw_text(Font& font, std::string_view text, Color color, Point at, Anchor anchor) {
  Rect ink;
  const SDL_Surface* rendered = font.render(text, color, ink);
  const Size size = rendered ? Size{rendered->w, rendered->h} : Size{0, font.height()};
  const Rect placed = place(size, at, anchor);
  // A line's pixels follow from the face, its size, the text and the colour.
  mix_values(DrawCommand::Kind::Text, font.face(), font.height(), font.line_size(), color, placed);
  mix(text.data(), text.size());
  account(placed);
  if (rendered && ink.w > 0 && ink.h > 0) _memory->text(font, text, color, rendered, ink, placed);
  if (_log) {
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
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetSurfaceBlendMode(const_cast<SDL_Surface*>(image), &blend);
  mix_values(DrawCommand::Kind::Image, placed, image->format->format, blend);
  for (int y = 0; y < image->h; ++y) {
    mix(static_cast<const Uint8*>(image->pixels) + y * image->pitch,
        static_cast<std::size_t>(image->w) * image->format->BytesPerPixel);
  }
  account(placed);
  _memory->image(image, placed);
  note(command(DrawCommand::Kind::Image, placed, {}));
  return placed;
}

void Canvas::blend_veil(Color color, int alpha) {
  alpha = std::clamp(alpha, 0, 255);
  mix_values(DrawCommand::Kind::Veil, color, alpha);
  account({0, 0, _target->w, _target->h});
  DrawCommand drawn = command(DrawCommand::Kind::Veil, {0, 0, _target->w, _target->h}, color);
  drawn.alpha = alpha;
  note(std::move(drawn));
  _memory->veil(color, alpha);
}

}  // namespace shared
