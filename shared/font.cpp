// Font: SDL_ttf measuring and blended rendering, with an LRU cache of the
// rendered surfaces keyed by text and colour.
#include "font.hpp"

namespace shared {

Font::Font(TtfFontPtr face, std::size_t cache_capacity) : face_(std::move(face)), capacity_(cache_capacity) {}

int Font::line_size() const { return TTF_FontLineSkip(face_.get()); }

int Font::height() const { return TTF_FontHeight(face_.get()); }

Size Font::measure(std::string_view text) const {
  if (text.empty()) return {0, height()};
  int w = 0;
  int h = 0;
  if (TTF_SizeUTF8(face_.get(), make_key(text, {}).c_str(), &w, &h) != 0) return {0, height()};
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
  // The colour sits after the NUL, so key.c_str() reads as the text alone.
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
  if (capacity_ == 0) {
    uncached_ = render_uncached(key);
    return uncached_.get();
  }
  if (auto hit = index_.find(key); hit != index_.end()) {
    lru_.splice(lru_.begin(), lru_, hit->second);
    return hit->second->surface.get();
  }
  SurfacePtr surface = render_uncached(key);
  if (!surface) return nullptr;  // a failed render is retried next time, not remembered
  evict_to(capacity_ - 1);
  lru_.push_front(Entry{key, std::move(surface)});
  index_.emplace(lru_.front().key, lru_.begin());
  return lru_.front().surface.get();
}

void Font::set_cache_capacity(std::size_t capacity) {
  capacity_ = capacity;
  evict_to(capacity);
}

void Font::evict_to(std::size_t capacity) {
  while (lru_.size() > capacity) {
    index_.erase(lru_.back().key);
    lru_.pop_back();
  }
}

}  // namespace shared
