// What a canvas remembers of its target's pixels between drawing calls, and
// the drawing that uses it; canvas_memory.cpp explains its words. Only Canvas
// uses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "canvas_raster.hpp"
#include "font.hpp"
#include "geometry.hpp"
#include "sdl_handles.hpp"

namespace shared {

// The drawing of one canvas, done so that pixels already right are not written
// again: fills write only what they change, covered background is never laid,
// and texts and corners over a known colour are copies of pictures made once.
class SurfaceMemory {
 public:
  explicit SurfaceMemory(SDL_Surface* target) : _target(target) {}

  void begin(Uint32 background);
  void finish();
  void fill_shape(Rect rect, Color color, int r);
  void outline(Rect rect, Color color, int r, int width);
  void text(Font& font, std::string_view text, Color color, const SDL_Surface* rendered, Rect ink, Rect placed);
  void image(const SDL_Surface* image, Rect placed);
  void veil(Color color, int alpha);

 private:
  struct Known {
    Rect rect;
    Uint32 pixel = 0;
    std::vector<Rect> holes;  // parts of `rect` that don't hold it; they never overlap
  };
  struct Owed {  // a piece the current frame has yet to lay: one pixel value, or a corner stamp
    Rect rect;
    Uint32 pixel = 0;
    std::uint64_t stamp = 0;  // a Content with STAMP_BIT, for a corner square
    std::size_t quadrant = 0;
  };
  // What a corner square shows: one pixel value, or (with STAMP_BIT) the
  // matching quadrant of the stamp with that number.
  using Content = std::uint64_t;
  static constexpr Content STAMP_BIT = Content{1} << 32;
  struct Stamp {  // a 2r x 2r picture of a shape's four corners over one content
    SurfacePtr surface;
    Content id = 0;
  };
  struct Stamped {  // a corner square showing quadrant `quadrant` of stamp `id`
    Rect rect;
    Content id = 0;
    std::size_t quadrant = 0;
  };

  Rect bounds() const;  // the target's clip rectangle within the target
  void fill_known(Rect rect, Uint32 pixel);
  bool punch(Known& fact, Rect part);
  // Its pixels are about to change, not to one colour; the fact at `keep` stays.
  void forget(Rect rect, std::size_t keep = SIZE_MAX);
  void settle(Rect rect);  // lays what `rect` is owed
  void claim(Rect rect);   // `rect` is being covered, so it is owed nothing
  void owe(Rect rect, Uint32 pixel);
  void lay_owed();
  void lay(const Owed& piece);
  // Shows quadrant `quadrant` of stamp `id` on the corner square `rect`, unless it shows that already.
  void show_stamp(Rect rect, Content id, std::size_t quadrant);
  void remember_background();
  // The one value the owed pieces give all of `rect`, if they cover it so.
  std::optional<Uint32> owed_pixel_of(Rect rect, bool& owes_any) const;
  static bool knows_all_of(const Known& fact, Rect rect);
  std::optional<Uint32> known_pixel_of(Rect rect) const;
  // The one value every pixel of `rect` holds, what it is owed included, if there is one.
  std::optional<Uint32> one_pixel_under(Rect rect) const;
  // The mask for (r, inner_r), made once.
  const detail::CornerMask& corner_mask(int r, int inner_r);
  void draw_corners(SDL_Surface* surface, Rect rect, Color color, int r, int inner_r, unsigned which);
  const Stamp* corner_stamp(int r, int inner_r, Color color, Content under);
  // Before a shape is drawn: for each corner square, what it will show
  // underneath, when that is known. After: the corners themselves.
  std::array<std::optional<Content>, 4> prepare_corners(Rect rect, int r, bool claim_them);
  void paint_corners(Rect rect, Color color, int r, int inner_r, const std::array<std::optional<Content>, 4>& under);

  SDL_Surface* _target;
  std::vector<Known> _known;
  std::vector<Owed> _owed;
  std::vector<Rect> _drawn;  // what the current frame drew on, as far as MOST_HOLES
  Uint32 _background = 0;
  bool _in_frame = false;
  std::vector<Rect> _scratch_rects, _punch_pieces, _punch_next;  // reused, so a warm frame allocates little
  // settle() gathers into _owed_parts and lay_owed() into _laying: settle's
  // claim can lay everything owed, which must not empty what settle gathered.
  std::vector<Owed> _scratch_owed, _owed_parts, _laying;
  std::map<std::pair<int, int>, detail::CornerMask> _corner_masks;
  std::map<std::tuple<int, int, Uint32, Content>, Stamp> _corner_stamps;
  // By number less _stamp_first: numbers are never used twice, so a content
  // named before the stamps were dropped can't find a newer picture.
  std::vector<const SDL_Surface*> _stamp_surfaces;
  std::uint64_t _stamp_first = 0;
  const SDL_Surface* stamp_surface(Content id) const {
    const std::uint64_t number = id & ~STAMP_BIT;
    if (number < _stamp_first || number - _stamp_first >= _stamp_surfaces.size()) return nullptr;
    return _stamp_surfaces[number - _stamp_first];
  }
  std::vector<Stamped> _stamped;
};

}  // namespace shared
