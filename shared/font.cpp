// Font: SDL_ttf measuring and blended rendering, behind LRU caches of the
// rendered surfaces (keyed by text and colour, each with its ink box and a copy
// of it blended over one colour) and of the measured sizes.
#include "font.hpp"

#include <algorithm>

namespace shared {

// Only the rendered lines have a byte limit; measured sizes are bounded by count alone. The
// default 256 lines go with 256 * 8 = 2048 sizes.
Font::Font(TtfFontPtr face, std::size_t cache_capacity)
    : _face(std::move(face)),
      _rendered(cache_capacity, DEFAULT_CACHE_BYTES),
      _measured(cache_capacity * MEASURES_PER_RENDER) {}

int Font::line_size() const { return TTF_FontLineSkip(_face.get()); }

int Font::height() const { return TTF_FontHeight(_face.get()); }

Size Font::measure(std::string_view text) const {
  if (text.empty()) return {0, height()};
  // The scratch string is reused between calls, so a hit needs no new buffer once it has grown
  // large enough. It is shared with make_key(), so each call overwrites the key left by the other.
  _scratch_key.assign(text);
  _scratch_key.push_back('\0');
  if (const Size* hit = _measured.find(_scratch_key)) return *hit;
  int w = 0;
  int h = 0;
  ++_measure_count;
  // A failed measurement returns width 0 and isn't cached, so the next call tries again.
  if (TTF_SizeUTF8(_face.get(), _scratch_key.c_str(), &w, &h) != 0) return {0, height()};
  _measured.insert(_scratch_key, Size{w, h});
  return {w, h};
}

// The result refers to _scratch_key and holds only until the next make_key() or non-empty
// measure(). The text "7" in colour (255, 0, 16) gives the five bytes 37 00 FF 00 10 in hex; the
// zero within the colour does no harm, since std::string compares by length.
const std::string& Font::make_key(std::string_view text, Color color) const {
  _scratch_key.assign(text);
  _scratch_key.push_back('\0');
  _scratch_key.push_back(static_cast<char>(color.r));
  _scratch_key.push_back(static_cast<char>(color.g));
  _scratch_key.push_back(static_cast<char>(color.b));
  return _scratch_key;
}

SurfacePtr Font::render_uncached(const std::string& key) {
  // The colour is read back from the key's last three bytes. The cast undoes a signed char, where
  // 255 is stored as -1.
  const auto r = static_cast<Uint8>(key[key.size() - 3]);
  const auto g = static_cast<Uint8>(key[key.size() - 2]);
  const auto b = static_cast<Uint8>(key[key.size() - 1]);
  ++_render_count;
  SurfacePtr surface(TTF_RenderUTF8_Blended(_face.get(), key.c_str(), SDL_Color{r, g, b, 255}));
  if (surface) SDL_SetSurfaceBlendMode(surface.get(), SDL_BLENDMODE_BLEND);
  return surface;
}

namespace {

// Uses the pitch rather than the width, so padding at the end of rows is counted too.
std::size_t pixel_bytes(const SDL_Surface* surface) {
  return static_cast<std::size_t>(surface->pitch) * static_cast<std::size_t>(surface->h);
}

// The bounding box of the pixels whose alpha isn't 0; empty when there are none.
Rect ink_of(const SDL_Surface* surface) {
  const SDL_PixelFormat* format = surface->format;
  // Pixels that can't be read directly as 32-bit values with alpha give the whole surface as ink:
  // a larger box only copies more, while one too small would cut the text.
  if (format->BytesPerPixel != 4 || format->Amask == 0 || SDL_MUSTLOCK(surface)) return {0, 0, surface->w, surface->h};
  int left = surface->w, right = -1, top = surface->h, bottom = -1;
  for (int y = 0; y < surface->h; ++y) {
    // The pitch is in bytes, so the row offset is added before the cast to Uint32.
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < surface->w; ++x) {
      if ((row[x] & format->Amask) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      // Rows are visited from top to bottom, so the latest inked row is also the lowest.
      bottom = y;
    }
  }
  if (right < 0) return {};
  // Both edges are inclusive, hence the + 1: ink from column 3 to column 9 is 7 wide.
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
  if (Line* hit = _rendered.find(key)) {
    ink = hit->ink;
    return hit->surface.get();
  }
  SurfacePtr surface = render_uncached(key);
  if (!surface) return nullptr;  // a failed render is retried next time, not remembered
  // With capacity 0, insert() would return nullptr and drop the surface, so the font keeps it in
  // _uncached instead; the next uncached render frees it.
  if (_rendered.capacity() == 0) {
    _uncached = std::move(surface);
    ink = {0, 0, _uncached->w, _uncached->h};
    return _uncached.get();
  }
  // Taken before the surface is moved into the cache, after which `surface` is null.
  const std::size_t bytes = pixel_bytes(surface.get());
  Line* line = _rendered.insert(key, Line{std::move(surface), {}}, bytes);
  line->ink = ink_of(line->surface.get());
  ink = line->ink;
  return line->surface.get();
}

const SDL_Surface* Font::render_over(std::string_view text, Color color, const SDL_PixelFormat* format,
                                     Uint32 background) {
  if (text.empty()) return nullptr;
  // Nothing is rendered here, so the line must already be cached by render(). find() also makes it
  // the most recently used entry, which resize_most_recent() below depends on.
  Line* line = _rendered.find(make_key(text, color));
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
  // The copy already contains the background, so later blits must replace pixels rather than blend
  // again.
  SDL_SetSurfaceBlendMode(over.get(), SDL_BLENDMODE_NONE);
  // Stored only once every step has succeeded, so a failure keeps the earlier copy. Replacing it
  // frees the surface returned for the previous background or format.
  line->over = std::move(over);
  line->over_pixel = background;
  // The entry now counts both surfaces: at four bytes a pixel without padding, a 200 x 30 line
  // with 180 x 20 of ink takes 24000 + 14400 = 38400 bytes. Older lines may be dropped for it, but
  // never this one, so the pointer returned next stays good.
  _rendered.resize_most_recent(pixel_bytes(line->surface.get()) + pixel_bytes(line->over.get()));
  return line->over.get();
}

void Font::set_cache_capacity(std::size_t capacity) {
  // Shrinking frees the surfaces of the dropped lines, so pointers to them from earlier render()
  // calls end here.
  _rendered.set_capacity(capacity);
  _measured.set_capacity(capacity * MEASURES_PER_RENDER);
}

}  // namespace shared
