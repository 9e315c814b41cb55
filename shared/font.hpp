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

// A map from text keys to values that holds at most `capacity` entries, and
// at most `byte_capacity` bytes by the size its caller gives each entry, and
// drops the least recently used entries to make room. Capacity 0 holds
// nothing; the most recently used entry stays even when it alone is larger
// than the byte capacity, so that what find() or insert() just returned is
// never dropped by the call that returned it.
template <typename Value>
class LruCache {
 public:
  static constexpr std::size_t NO_BYTE_LIMIT = static_cast<std::size_t>(-1);

  explicit LruCache(std::size_t capacity, std::size_t byte_capacity = NO_BYTE_LIMIT)
      : _capacity(capacity), _byte_capacity(byte_capacity) {}

  // The entry for `key`, now the most recently used; nullptr when absent.
  Value* find(const std::string& key) {
    const auto hit = _index.find(key);
    if (hit == _index.end()) return nullptr;
    _entries.splice(_entries.begin(), _entries, hit->second);
    return &hit->second->value;
  }

  // Whether `key` has an entry, without making it the most recently used.
  bool contains(const std::string& key) const { return _index.count(key) != 0; }

  // Adds an entry of `bytes` for a key that is absent; nullptr when the
  // capacity is 0.
  Value* insert(const std::string& key, Value value, std::size_t bytes = 0) {
    if (_capacity == 0) return nullptr;
    evict_to(_capacity - 1);
    _entries.push_front(Entry{key, std::move(value), bytes});
    _index.emplace(_entries.front().key, _entries.begin());
    _bytes += bytes;
    evict_to(_capacity);
    return &_entries.front().value;
  }

  // The most recently used entry has grown or shrunk to `bytes`.
  void resize_most_recent(std::size_t bytes) {
    if (_entries.empty()) return;
    _bytes = _bytes - _entries.front().bytes + bytes;
    _entries.front().bytes = bytes;
    evict_to(_capacity);
  }

  void set_capacity(std::size_t capacity) {
    _capacity = capacity;
    evict_to(capacity);
  }
  std::size_t capacity() const { return _capacity; }
  std::size_t byte_capacity() const { return _byte_capacity; }
  std::size_t size() const { return _entries.size(); }
  std::size_t bytes() const { return _bytes; }

 private:
  struct Entry {
    std::string key;
    Value value;
    std::size_t bytes;
  };

  // Drops the oldest entries until at most `size` are left and, but for the
  // most recent one, they fit the byte capacity.
  void evict_to(std::size_t size) {
    while (_entries.size() > size || (_entries.size() > 1 && _bytes > _byte_capacity)) {
      _bytes -= _entries.back().bytes;
      _index.erase(_entries.back().key);
      _entries.pop_back();
    }
  }

  std::size_t _capacity;
  std::size_t _byte_capacity;
  std::size_t _bytes = 0;
  std::list<Entry> _entries;  // most recently used first
  std::unordered_map<std::string, typename std::list<Entry>::iterator> _index;
};

class Font {
 public:
  static constexpr std::size_t DEFAULT_CACHE_CAPACITY = 256;
  // The pixels of the cached lines, their copies over a background included.
  // The largest screen, the guide, needs some 2.2 MB in the small font at
  // 1440 x 900, and every screen together under 3 MB; without a bound in bytes
  // a long game's changing texts (each question's digits and options) fill
  // all 256 lines, some 37 MB in the medium font, with lines never shown again.
  static constexpr std::size_t DEFAULT_CACHE_BYTES = std::size_t{4} << 20;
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
  std::size_t cached_bytes() const { return _rendered.bytes(); }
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
