// The drawing target of a frame: an SDL surface plus an optional recording of
// every drawing call, so tests can say "four buttons, the ring on the first"
// without reading pixels. Each primitive both draws and records itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "font.hpp"
#include "geometry.hpp"

namespace shared {

struct DrawCommand {
  enum class Kind { Clear, FillRounded, OutlineRounded, Text, Image, Veil };
  Kind kind = Kind::Clear;
  Rect rect;          // where it landed; the whole surface for Clear and Veil
  Color color;        // fill, outline or text colour
  int radius = 0;     // corner radius of rounded shapes
  int width = 0;      // outline thickness
  int alpha = 255;    // Veil only
  std::string text;   // Text only
  int line_size = 0;  // Text only: line size of the font it was set in
};

class Canvas {
 public:
  explicit Canvas(SDL_Surface* target) : target_(target) {}

  SDL_Surface* surface() const { return target_; }
  Size size() const;

  // Starts (or, with nullptr, stops) appending every drawing call to `log`.
  void record_into(std::vector<DrawCommand>* log) { log_ = log; }

  void clear(Color color);
  // A filled rectangle with corners rounded at `radius`, antialiased at the arcs.
  void fill_rounded_rect(Rect rect, Color color, int radius);
  // An outline `width` pixels thick lying inside the edge of `rect`, with the same radius.
  void outline_rounded_rect(Rect rect, Color color, int radius, int width);
  // Renders one line and copies it with its top-left corner at `topleft`;
  // returns the placed rectangle (width 0 for an empty text, the font's height).
  Rect draw_text(Font& font, std::string_view text, Color color, Point topleft);
  Rect draw_image(const SDL_Surface* image, Point topleft);
  // Blends `color` at `alpha` over everything drawn so far.
  void blend_veil(Color color, int alpha);

 private:
  void note(DrawCommand command) const;

  SDL_Surface* target_;
  std::vector<DrawCommand>* log_ = nullptr;
};

}  // namespace shared
