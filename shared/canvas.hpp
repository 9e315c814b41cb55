// The drawing target of a frame: an SDL surface plus an optional recording of
// every drawing call, so tests can say "four buttons, the ring on the first"
// without reading pixels. Each primitive both draws and records itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "font.hpp"
#include "geometry.hpp"

namespace shared {

class SurfaceMemory;

struct DrawCommand {
  enum class Kind { Clear, FillRounded, OutlineRounded, Text, Image, Veil };
  Kind kind = Kind::Clear;
  Rect rect;          // where it landed; the whole surface for Clear and Veil
  Color color;        // fill, outline or text colour
  int radius = 0;     // corner radius of rounded shapes, after clamping to the rectangle
  int width = 0;      // outline thickness
  int alpha = 255;    // Veil only
  std::string text;   // Text only
  int line_size = 0;  // Text only: line size of the font it was set in
};

// Which point of a text's or image's rectangle `at` names.
enum class Anchor { TopLeft, Center, MidTop, TopRight };

class Canvas {
 public:
  // Draws on `target`, which the caller owns and which must outlive the
  // canvas. From here on every change to its pixels goes through this canvas:
  // the canvas remembers what the target holds, and a write past it would show
  // as stale pixels.
  explicit Canvas(SDL_Surface* target);
  ~Canvas();
  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;

  Size size() const;

  // Starts (or, with nullptr, stops) appending every drawing call to `log`.
  void record_into(std::vector<DrawCommand>* log) { _log = log; }

  // Every pixel becomes `color`.
  void clear(Color color);
  // Starts a frame on `background`, like clear(), but lays the background only
  // where the frame's drawing needs it underneath; finish_frame() lays the rest.
  // Until then the surface doesn't hold the whole picture.
  void begin_frame(Color background);
  void finish_frame();
  // A filled rectangle with corners rounded at `radius`, antialiased at the arcs.
  // The radius is clamped to half the shorter side.
  void fill_rounded_rect(Rect rect, Color color, int radius);
  // An outline `width` pixels thick lying inside the edge of `rect`, with the same
  // outer radius; the inner edge is the rectangle inset by `width` with radius
  // `radius` - `width`. Antialiased at the arcs only; straight edges are crisp.
  void outline_rounded_rect(Rect rect, Color color, int radius, int width);
  // Renders one line (through the font's cache) and copies it, blended, with
  // the given point of its rectangle at `at`. Returns the placed rectangle:
  // width 0 and the font's height for an empty text, which draws nothing.
  Rect draw_text(Font& font, std::string_view text, Color color, Point at, Anchor anchor = Anchor::TopLeft);
  // Copies `image` with its own blend mode; nothing for nullptr.
  Rect draw_image(const SDL_Surface* image, Point at, Anchor anchor = Anchor::TopLeft);
  // Blends `color` at `alpha` (0-255) over everything drawn so far, per channel
  // out = (color * alpha + dst * (255 - alpha) + 127) / 255, exactly.
  void blend_veil(Color color, int alpha);

  // A digest of every drawing call since the frame began, their arguments and
  // the fonts and images they drew: two frames with the same digest hold the
  // same pixels, so the window need not show the second one again.
  std::uint64_t frame_digest() const { return _digest; }

  // Rows per band of band_digests().
  static constexpr int BAND_ROWS = 8;
  // Like frame_digest(), one for each band of BAND_ROWS rows from the top: a
  // digest of the drawing calls that reached the band. A band whose digest is
  // the one it had after an earlier frame holds the same pixels as then, so a
  // window need only show the bands whose digests changed.
  const std::vector<std::uint64_t>& band_digests() const { return _bands; }

  // Draws from now on on `target` (which the caller owns and keeps alive),
  // and remembers nothing of what it holds: the next frame lays every pixel.
  void retarget(SDL_Surface* target);

 private:

  void note(DrawCommand command) const;
  // Mixes into the digest of the drawing call being made; account() ends it.
  void mix(const void* data, std::size_t size);
  void account(Rect touched);
  template <typename... Values>
  void mix_values(const Values&... values) {
    (mix(&values, sizeof values), ...);
  }

  SDL_Surface* _target;
  std::vector<DrawCommand>* _log = nullptr;
  std::uint64_t _digest = 0;
  std::uint64_t _call = 0xcbf29ce484222325ULL;
  std::vector<std::uint64_t> _bands;
  std::unique_ptr<SurfaceMemory> _memory;
};

// Where an image of `size` lands when `anchor` of its rectangle is put at `at`.
Rect place(Size size, Point at, Anchor anchor);

}  // namespace shared
