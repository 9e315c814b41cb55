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
  // The width and height one line of text renders at; an empty text has width 0.
  Size measure(std::string_view text) const;

  // Renders one line antialiased on a transparent background. Returns nullptr
  // for an empty text. The surface belongs to the font and stays valid until
  // the next call of render() on this font.
  const SDL_Surface* render(std::string_view text, Color color);

  // 0 turns the cache off (every call renders afresh), for comparisons.
  void set_cache_capacity(std::size_t capacity);
  // How many times the face itself rendered a line, cache misses included.
  std::size_t render_count() const { return render_count_; }

  TTF_Font* face() const { return face_.get(); }

 private:
  struct Entry {
    std::string key;
    SurfacePtr surface;
  };

  TtfFontPtr face_;
  std::size_t capacity_;
  std::size_t render_count_ = 0;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  SurfacePtr uncached_;  // the last render while the cache is off
};

}  // namespace shared
