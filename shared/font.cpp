// Font: SDL_ttf measuring and blended rendering, behind LRU caches of the
// rendered surfaces (keyed by text and colour) and of the measured sizes.
#include "font.hpp"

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

const SDL_Surface* Font::render(std::string_view text, Color color) {
  if (text.empty()) return nullptr;
  const std::string& key = make_key(text, color);
  if (SurfacePtr* hit = rendered_.find(key)) return hit->get();
  SurfacePtr surface = render_uncached(key);
  if (!surface) return nullptr;  // a failed render is retried next time, not remembered
  if (rendered_.capacity() == 0) {
    uncached_ = std::move(surface);
    return uncached_.get();
  }
  return rendered_.insert(key, std::move(surface))->get();
}

void Font::set_cache_capacity(std::size_t capacity) {
  rendered_.set_capacity(capacity);
  measured_.set_capacity(capacity * MEASURES_PER_RENDER);
}

}  // namespace shared
