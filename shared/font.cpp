// Font: SDL_ttf measuring and blended rendering, behind LRU caches of the
// rendered surfaces (keyed by text and colour, each with its ink box and a copy
// of it blended over one colour) and of the measured sizes.
#include "font.hpp"

#include <algorithm>

namespace shared {

Font::Font(TtfFontPtr face, std::size_t cache_capacity)
    : face_(std::move(face)), rendered_(cache_capacity), measured_(cache_capacity * MEASURES_PER_RENDER) {}

int Font::line_size() const { return TTF_FontLineSkip(face_.get()); }

int Font::height() const { return TTF_FontHeight(face_.get()); }

Size Font::measure(std::string_view text) const {
  if (text.empty()) return {0, height()};
  scratch_key_.assign(text);
  scratch_key_.push_back('\0');
  if (const Size* hit = measured_.find(scratch_key_)) return *hit;
  int w = 0;
  int h = 0;
  ++measure_count_;
  if (TTF_SizeUTF8(face_.get(), scratch_key_.c_str(), &w, &h) != 0) return {0, height()};
  measured_.insert(scratch_key_, Size{w, h});
  return {w, h};
}

const std::string& Font::make_key(std::string_view text, Color color) const {
  scratch_key_.assign(text);
  scratch_key_.push_back('\0');
  scratch_key_.push_back(static_cast<char>(color.r));
  scratch_key_.push_back(static_cast<char>(color.g));
  scratch_key_.push_back(static_cast<char>(color.b));
  return scratch_key_;
}

SurfacePtr Font::render_uncached(const std::string& key) {
  const auto r = static_cast<Uint8>(key[key.size() - 3]);
  const auto g = static_cast<Uint8>(key[key.size() - 2]);
  const auto b = static_cast<Uint8>(key[key.size() - 1]);
  ++render_count_;
  SurfacePtr surface(TTF_RenderUTF8_Blended(face_.get(), key.c_str(), SDL_Color{r, g, b, 255}));
  if (surface) SDL_SetSurfaceBlendMode(surface.get(), SDL_BLENDMODE_BLEND);
  return surface;
}

namespace {

// The bounding box of the pixels whose alpha isn't 0; empty when there are none.
Rect ink_of(const SDL_Surface* surface) {
  const SDL_PixelFormat* format = surface->format;
  if (format->BytesPerPixel != 4 || format->Amask == 0 || SDL_MUSTLOCK(surface)) return {0, 0, surface->w, surface->h};
  int left = surface->w, right = -1, top = surface->h, bottom = -1;
  for (int y = 0; y < surface->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < surface->w; ++x) {
      if ((row[x] & format->Amask) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = y;
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

const SDL_Surface* Font::render(std::string_view text, Color color) {
  Rect ink;
  return render(text, color, ink);
}

const SDL_Surface* Font::render(std::string_view text, Color color, Rect& ink) {
  if (text.empty()) return nullptr;
  const std::string& key = make_key(text, color);
  if (Line* hit = rendered_.find(key)) {
    ink = hit->ink;
    return hit->surface.get();
  }
  SurfacePtr surface = render_uncached(key);
  if (!surface) return nullptr;  // a failed render is retried next time, not remembered
  if (rendered_.capacity() == 0) {
    uncached_ = std::move(surface);
    ink = {0, 0, uncached_->w, uncached_->h};
    return uncached_.get();
  }
  Line* line = rendered_.insert(key, Line{std::move(surface), {}});
  line->ink = ink_of(line->surface.get());
  ink = line->ink;
  return line->surface.get();
}

const SDL_Surface* Font::render_over(std::string_view text, Color color, const SDL_PixelFormat* format,
                                     Uint32 background) {
  if (text.empty()) return nullptr;
  Line* line = rendered_.find(make_key(text, color));
  if (line == nullptr || line->ink.w <= 0 || line->ink.h <= 0) return nullptr;
  if (line->over && line->over->format->format == format->format && line->over_pixel == background) {
    return line->over.get();
  }
  // The same blit as onto the target, onto a patch of the same format and colour.
  SurfacePtr over(SDL_CreateRGBSurfaceWithFormat(0, line->ink.w, line->ink.h, format->BitsPerPixel, format->format));
  if (!over || SDL_FillRect(over.get(), nullptr, background) != 0) return nullptr;
  SDL_Rect src{line->ink.x, line->ink.y, line->ink.w, line->ink.h};
  SDL_Rect dst{0, 0, line->ink.w, line->ink.h};
  if (SDL_BlitSurface(line->surface.get(), &src, over.get(), &dst) != 0) return nullptr;
  SDL_SetSurfaceBlendMode(over.get(), SDL_BLENDMODE_NONE);
  line->over = std::move(over);
  line->over_pixel = background;
  return line->over.get();
}

void Font::set_cache_capacity(std::size_t capacity) {
  rendered_.set_capacity(capacity);
  measured_.set_capacity(capacity * MEASURES_PER_RENDER);
}

}  // namespace shared
