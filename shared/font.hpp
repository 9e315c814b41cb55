// A TrueType face at one pixel size, with a bounded cache of rendered lines.
// Rendering one Hangul line costs about a millisecond and SDL_ttf's own glyph
// cache keeps evicting Hangul, so a still screen must render no text at all.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "geometry.hpp"
#include "sdl_handles.hpp"

namespace shared {

class Font {
 public:
  static constexpr std::size_t DEFAULT_CACHE_CAPACITY = 256;

  explicit Font(TtfFontPtr face, std::size_t cache_capacity = DEFAULT_CACHE_CAPACITY);
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The recommended distance between baselines.
  int line_size() const;
  // The height of one rendered line (ascent plus descent).
  int height() const;
  // The width and height one line of text renders at; an empty text has width 0.
  Size measure(std::string_view text) const;

  // Renders one line antialiased on a transparent background. Returns nullptr
  // for an empty text. The surface belongs to the font and stays valid until
  // the next call of render() on this font.
  const SDL_Surface* render(std::string_view text, Color color);

  // 0 turns the cache off (every call renders afresh), for comparisons.
  // Shrinking drops the least recently used lines at once.
  void set_cache_capacity(std::size_t capacity);
  std::size_t cache_capacity() const { return capacity_; }
  std::size_t cached_lines() const { return lru_.size(); }
  // How many times the face itself rendered a line, cache misses included.
  std::size_t render_count() const { return render_count_; }

  TTF_Font* face() const { return face_.get(); }

 private:
  struct Entry {
    std::string key;
    SurfacePtr surface;
  };

  // Fills scratch_key_ with the text, a NUL and the colour, so that its
  // c_str() is also the NUL-terminated text SDL_ttf wants.
  const std::string& make_key(std::string_view text, Color color) const;
  SurfacePtr render_uncached(const std::string& key_text);
  void evict_to(std::size_t capacity);

  TtfFontPtr face_;
  std::size_t capacity_;
  std::size_t render_count_ = 0;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  SurfacePtr uncached_;              // the last render while the cache is off
  mutable std::string scratch_key_;  // reused so a cache hit allocates nothing
};

}  // namespace shared
