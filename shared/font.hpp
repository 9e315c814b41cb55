// A TrueType face at one pixel size, with bounded caches of rendered lines and
// of measured widths. Rendering one Hangul line costs about a millisecond and
// SDL_ttf's own glyph cache keeps evicting Hangul, so a still screen must
// render (and measure) no text at all.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "geometry.hpp"
#include "sdl_handles.hpp"

namespace shared {

// A map from text keys to values that holds at most `capacity` entries and
// drops the least recently used one to make room. Capacity 0 holds nothing.
template <typename Value>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : _capacity(capacity) {}

  // The entry for `key`, now the most recently used; nullptr when absent.
  Value* find(const std::string& key) {
    const auto hit = _index.find(key);
    if (hit == _index.end()) return nullptr;
    _entries.splice(_entries.begin(), _entries, hit->second);
    return &hit->second->second;
  }

  // Adds an entry for a key that is absent; nullptr when the capacity is 0.
  Value* insert(const std::string& key, Value value) {
    if (_capacity == 0) return nullptr;
    evict_to(_capacity - 1);
    _entries.emplace_front(key, std::move(value));
    _index.emplace(_entries.front().first, _entries.begin());
    return &_entries.front().second;
  }

  void set_capacity(std::size_t capacity) {
    _capacity = capacity;
    evict_to(capacity);
  }
  std::size_t capacity() const { return _capacity; }
  std::size_t size() const { return _entries.size(); }

 private:
  void evict_to(std::size_t size) {
    while (_entries.size() > size) {
      _index.erase(_entries.back().first);
      _entries.pop_back();
    }
  }

  std::size_t _capacity;
  std::list<std::pair<std::string, Value>> _entries;  // most recently used first
  std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator> _index;
};

class Font {
 public:
  static constexpr std::size_t DEFAULT_CACHE_CAPACITY = 256;
  // Wrapping measures many candidate lines for each line it draws.
  static constexpr std::size_t MEASURES_PER_RENDER = 8;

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
  // The same, and `ink` becomes the part of the line outside which every pixel
  // is fully transparent (found once per cached line; the whole line while
  // the cache is off), so that a copy can leave the empty margins out.
  const SDL_Surface* render(std::string_view text, Color color, Rect& ink);
  // The ink of a cached line already blended over `background`, a pixel value
  // of `format`: an opaque copy of what the blend leaves there, so that a line
  // over one colour costs a copy instead of a blend. Kept with the line, for
  // one background at a time; nullptr while the cache is off.
  const SDL_Surface* render_over(std::string_view text, Color color, const SDL_PixelFormat* format,
                                 Uint32 background);

  // 0 turns both caches off (every call renders and measures afresh), for
  // comparisons. Shrinking drops the least recently used lines at once.
  void set_cache_capacity(std::size_t capacity);
  std::size_t cache_capacity() const { return _rendered.capacity(); }
  std::size_t cached_lines() const { return _rendered.size(); }
  // How many times the face itself rendered a line, cache misses included.
  std::size_t render_count() const { return _render_count; }
  // How many times the face itself measured a line.
  std::size_t measure_count() const { return _measure_count; }

  TTF_Font* face() const { return _face.get(); }

 private:
  // Fills _scratch_key with the text, a NUL and the colour, so that its
  // c_str() is also the NUL-terminated text SDL_ttf wants. A cache hit then
  // allocates nothing.
  const std::string& make_key(std::string_view text, Color color) const;
  SurfacePtr render_uncached(const std::string& key);

  struct Line {
    SurfacePtr surface;
    Rect ink;
    SurfacePtr over;  // the ink blended over `over_pixel`
    Uint32 over_pixel = 0;
  };

  TtfFontPtr _face;
  std::size_t _render_count = 0;
  mutable std::size_t _measure_count = 0;
  LruCache<Line> _rendered;             // key: text, NUL, colour
  mutable LruCache<Size> _measured;     // key: text, NUL, no colour
  SurfacePtr _uncached;                 // the last render while the cache is off
  mutable std::string _scratch_key;
};

}  // namespace shared
