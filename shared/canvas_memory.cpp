// What the canvas remembers of its target, so that a frame drawn whole every
// time writes little more than the pixels that change.
//
// The words used here:
//   fact     a rectangle known to hold one pixel value everywhere but in its holes
//   hole     a part of a fact's rectangle that may hold anything; holes never overlap
//   forget   punch holes where pixels are about to change to something unknown
//   owed     within a frame, a piece the frame has yet to lay: the background, the
//            flat part of a shape, or a corner stamp. It is laid only if nothing
//            drawn later this frame covers it, so covered pixels are written once
//   lay      write an owed piece onto the target
//   claim    note that a rectangle is being covered now, so it is owed nothing more
//   settle   lay what a rectangle is owed before something is blended over it
//   stamp    a picture of a shape's four corners over one content, drawn once and
//            copied thereafter; a corner square "stamped" is known to show one
//   content  what a corner square shows underneath: one pixel value, or a stamp
//
// The rule it all rests on: every pixel of the target changes through the
// canvas. A write past it leaves facts that no longer hold, and stale pixels
// on the next frame.
#include "canvas_memory.hpp"

#include <algorithm>

#include "canvas_pixels.hpp"

namespace shared {

using detail::blend_channel;
using detail::corner_squares;
using detail::fill_area;
using detail::map_color;
using detail::PixelAccess;
using detail::to_sdl;

namespace {

bool contains(Rect outer, Rect inner) {
  return outer.x <= inner.x && outer.y <= inner.y && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

bool intersection(Rect a, Rect b, Rect& out) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
  if (x0 >= x1 || y0 >= y1) return false;
  out = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

bool overlaps(Rect a, Rect b) {
  Rect part;
  return intersection(a, b, part);
}

// Appends the parts of `a` outside `b`, at most four rectangles.
void subtract(Rect a, Rect b, std::vector<Rect>& out) {
  Rect i;
  if (!intersection(a, b, i)) {
    out.push_back(a);
    return;
  }
  if (i.y > a.y) out.push_back({a.x, a.y, a.w, i.y - a.y});
  if (i.bottom() < a.bottom()) out.push_back({a.x, i.bottom(), a.w, a.bottom() - i.bottom()});
  if (i.x > a.x) out.push_back({a.x, i.y, i.x - a.x, i.h});
  if (i.right() < a.right()) out.push_back({i.right(), i.y, a.right() - i.right(), i.h});
}

// Bounds on what is remembered. Forgetting is always safe: it only costs writes.
constexpr std::size_t MOST_KNOWN = 128;    // beyond this, the smallest fact is dropped
constexpr std::size_t MOST_HOLES = 128;    // beyond this, the fact is dropped
constexpr std::size_t MOST_STAMPS = 64;    // corner pictures; beyond this they are all dropped
constexpr std::size_t MOST_STAMPED = 256;  // corner squares known to show one
constexpr int SMALLEST_FACT = 4096;        // pixels; smaller fills cost less than remembering them
constexpr std::size_t MOST_OWED = 256;     // beyond this, everything owed is laid at once

}  // namespace

Rect SurfaceMemory::bounds() const {
  const SDL_Rect& clip = _target->clip_rect;
  Rect drawable;
  intersection({0, 0, _target->w, _target->h}, {clip.x, clip.y, clip.w, clip.h}, drawable);
  return drawable;
}

// Marks `part`, which lies in the fact's rectangle, as unknown. False when the
// fact has too many holes to be worth keeping.
bool SurfaceMemory::punch(Known& fact, Rect part) {
  for (const Rect& hole : fact.holes) {
    if (contains(hole, part)) return true;
  }
  std::erase_if(fact.holes, [&](const Rect& hole) { return contains(part, hole); });
  // The holes never overlap: only what no hole has yet is added.
  _punch_pieces.assign(1, part);
  for (const Rect& hole : fact.holes) {
    if (!overlaps(hole, part)) continue;
    _punch_next.clear();
    for (const Rect& piece : _punch_pieces) subtract(piece, hole, _punch_next);
    _punch_pieces.swap(_punch_next);
  }
  if (fact.holes.size() + _punch_pieces.size() > MOST_HOLES) return false;
  fact.holes.insert(fact.holes.end(), _punch_pieces.begin(), _punch_pieces.end());
  return true;
}

void SurfaceMemory::forget(Rect rect, std::size_t keep) {
  std::erase_if(_stamped, [&](const Stamped& shown) { return overlaps(shown.rect, rect); });
  for (std::size_t i = 0; i < _known.size();) {
    Known& fact = _known[i];
    Rect part;
    if (i == keep || !intersection(fact.rect, rect, part) || (part != fact.rect && punch(fact, part))) {
      ++i;
      continue;
    }
    if (keep == _known.size() - 1) keep = i;
    fact = std::move(_known.back());
    _known.pop_back();
  }
}

void SurfaceMemory::fill_known(Rect rect, std::uint32_t pixel) {
  Rect area;
  if (!intersection(rect, bounds(), area)) return;
  // Facts don't contradict each other, so one that knows all of the area settles it.
  for (const Known& fact : _known) {
    if (fact.pixel == pixel && contains(fact.rect, area) && knows_all_of(fact, area)) return;
  }
  for (std::size_t i = 0; i < _known.size(); ++i) {
    Known& fact = _known[i];
    if (fact.pixel != pixel || !contains(fact.rect, area)) continue;
    // Only the unknown parts are written, and they become known.
    _scratch_rects.clear();
    for (const Rect& hole : fact.holes) {
      Rect part;
      if (intersection(hole, area, part)) fill_area(_target, to_sdl(part), pixel);
      subtract(hole, area, _scratch_rects);
    }
    fact.holes.swap(_scratch_rects);
    forget(area, i);
    return;
  }
  fill_area(_target, to_sdl(area), pixel);
  forget(area);
  if (area.w * area.h < SMALLEST_FACT) return;
  if (_known.size() >= MOST_KNOWN) {
    auto smallest = std::min_element(_known.begin(), _known.end(), [](const Known& a, const Known& b) {
      return a.rect.w * a.rect.h < b.rect.w * b.rect.h;
    });
    _known.erase(smallest);
  }
  _known.push_back({area, pixel, {}});
}

void SurfaceMemory::settle(Rect rect) {
  _owed_parts.clear();
  for (const Owed& owed : _owed) {
    Rect part;
    if (!intersection(owed.rect, rect, part)) continue;
    _owed_parts.push_back(owed.stamp ? owed : Owed{part, owed.pixel});  // a stamp is laid whole
  }
  std::erase_if(_owed, [&](const Owed& owed) { return owed.stamp && overlaps(owed.rect, rect); });
  claim(rect);
  for (const Owed& part : _owed_parts) lay(part);
  _owed_parts.clear();
}

void SurfaceMemory::owe(Rect rect, std::uint32_t pixel) {
  if (rect.w <= 0 || rect.h <= 0) return;
  if (!_in_frame) {  // nothing would lay it: drawing outside a frame is done at once
    fill_known(rect, pixel);
    return;
  }
  claim(rect);
  _owed.push_back({rect, pixel});
}

bool SurfaceMemory::knows_all_of(const Known& fact, Rect rect) {
  return std::none_of(fact.holes.begin(), fact.holes.end(), [&](const Rect& hole) { return overlaps(hole, rect); });
}

std::optional<Uint32> SurfaceMemory::one_pixel_under(Rect rect) const {
  if (!contains(bounds(), rect)) return std::nullopt;
  bool owes_any = false;
  if (const std::optional<Uint32> owed = owed_pixel_of(rect, owes_any)) return owed;
  if (owes_any) return std::nullopt;
  return known_pixel_of(rect);
}

std::optional<Uint32> SurfaceMemory::known_pixel_of(Rect rect) const {
  for (const Known& fact : _known) {
    if (contains(fact.rect, rect) && knows_all_of(fact, rect)) return fact.pixel;
  }
  return std::nullopt;
}

std::optional<Uint32> SurfaceMemory::owed_pixel_of(Rect rect, bool& owes_any) const {
  long covered = 0;  // owed pieces don't overlap
  std::optional<Uint32> pixel;
  bool one_pixel = true;
  for (const Owed& owed : _owed) {
    Rect part;
    if (!intersection(owed.rect, rect, part)) continue;
    covered += static_cast<long>(part.w) * part.h;
    if (owed.stamp || (pixel && *pixel != owed.pixel)) one_pixel = false;
    pixel = owed.pixel;
  }
  owes_any = covered > 0;
  if (!one_pixel || covered != static_cast<long>(rect.w) * rect.h) return std::nullopt;
  return pixel;
}

void SurfaceMemory::claim(Rect rect) {
  if (_drawn.size() < MOST_HOLES) _drawn.push_back(rect);
  const std::size_t count = _owed.size();
  std::size_t kept = 0;
  _scratch_owed.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const Owed owed = _owed[i];
    if (!overlaps(owed.rect, rect)) {
      _owed[kept++] = owed;
      continue;
    }
    if (owed.stamp) {  // a corner is shown whole; what covers part of it comes after
      if (!contains(rect, owed.rect)) lay(owed);
      continue;
    }
    _scratch_rects.clear();
    subtract(owed.rect, rect, _scratch_rects);
    for (const Rect& piece : _scratch_rects) _scratch_owed.push_back({piece, owed.pixel});
  }
  _owed.resize(kept);
  _owed.insert(_owed.end(), _scratch_owed.begin(), _scratch_owed.end());
  if (_owed.size() > MOST_OWED) lay_owed();
}

const SurfaceMemory::Stamp* SurfaceMemory::corner_stamp(int r, int inner_r, Color color, Content under) {
  const auto key = std::make_tuple(r, std::max(inner_r, 0), map_color(_target, color), under);
  if (auto found = _corner_stamps.find(key); found != _corner_stamps.end()) return &found->second;
  if (_corner_stamps.size() >= MOST_STAMPS) {
    for (const Owed& owed : _owed) {
      if (owed.stamp) lay(owed);
    }
    std::erase_if(_owed, [](const Owed& owed) { return owed.stamp != 0; });
    _corner_stamps.clear();
    _stamp_first += _stamp_surfaces.size();
    _stamp_surfaces.clear();
    _stamped.clear();
    return nullptr;  // `under` may have named one of them
  }
  SurfacePtr stamp(SDL_CreateRGBSurfaceWithFormat(0, 2 * r, 2 * r, _target->format->BitsPerPixel, _target->format->format));
  if (!stamp) return nullptr;
  if (under & STAMP_BIT) {
    const SDL_Surface* base = stamp_surface(under);
    if (base == nullptr || base->w != 2 * r) return nullptr;
    SDL_BlitSurface(const_cast<SDL_Surface*>(base), nullptr, stamp.get(), nullptr);
  } else if (SDL_FillRect(stamp.get(), nullptr, static_cast<Uint32>(under)) != 0) {
    return nullptr;
  }
  draw_corners(stamp.get(), {0, 0, 2 * r, 2 * r}, color, r, inner_r, 0xF);
  SDL_SetSurfaceBlendMode(stamp.get(), SDL_BLENDMODE_NONE);
  const Content id = STAMP_BIT | (_stamp_first + _stamp_surfaces.size());
  _stamp_surfaces.push_back(stamp.get());
  return &_corner_stamps.emplace(key, Stamp{std::move(stamp), id}).first->second;
}

std::array<std::optional<SurfaceMemory::Content>, 4> SurfaceMemory::prepare_corners(Rect rect, int r, bool claim_them) {
  std::array<std::optional<Content>, 4> under;
  if (r <= 0) return under;
  const std::array<Rect, 4> corners = corner_squares(rect, r);
  const Rect area = bounds();
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Rect& corner = corners[i];
    if (claim_them) {
      // A corner stamp this frame owes here already: the new corner goes over
      // that picture, and replaces it (paint_corners claims the square).
      const auto owed_stamp = std::find_if(_owed.begin(), _owed.end(), [&](const Owed& owed) {
        return owed.stamp && owed.rect == corner && owed.quadrant == i;
      });
      if (owed_stamp != _owed.end()) {
        under[i] = owed_stamp->stamp;
        continue;
      }
    }
    bool owes_any = false;
    const std::optional<Uint32> owed = contains(area, corner) ? owed_pixel_of(corner, owes_any) : std::nullopt;
    if (owed) {
      under[i] = *owed;
    } else {
      settle(corner);
      if (!contains(area, corner)) {
      } else if (const std::optional<Uint32> known = known_pixel_of(corner)) {
        under[i] = *known;
      } else {
        for (const Stamped& shown : _stamped) {
          if (shown.rect == corner && shown.quadrant == i) under[i] = shown.id;
        }
      }
    }
    if (claim_them) claim(corner);
  }
  return under;
}

void SurfaceMemory::paint_corners(Rect rect, Color color, int r, int inner_r,
                           const std::array<std::optional<Content>, 4>& under) {
  if (r <= 0) return;
  const std::array<Rect, 4> corners = corner_squares(rect, r);
  for (std::size_t i = 0; i < corners.size(); ++i) {
    // A corner over the same picture comes out the same every time: it is
    // copied from a stamp drawn once, and what it shows is remembered.
    // Within a frame it is owed, so that a corner drawn over it next costs nothing
    // until the frame ends, and nothing at all when the square shows it already.
    const Stamp* stamp = under[i] ? corner_stamp(r, inner_r, color, *under[i]) : nullptr;
    if (stamp && _in_frame) {
      claim(corners[i]);
      _owed.push_back({corners[i], 0, stamp->id, i});
      continue;
    }
    settle(corners[i]);  // a stamp owed here must be on show before anything goes over it
    if (stamp) {
      show_stamp(corners[i], stamp->id, i);
    } else {
      // A colour this corner was owed has been claimed away with the square,
      // so it is laid here before the arcs are blended over it.
      if (under[i] && (*under[i] & STAMP_BIT) == 0) fill_known(corners[i], static_cast<Uint32>(*under[i]));
      draw_corners(_target, rect, color, r, inner_r, 1u << i);
      forget(corners[i]);
    }
  }
}

void SurfaceMemory::begin(Uint32 background) {
  finish();
  _background = background;
  // What already holds the background is owed nothing.
  const Rect whole{0, 0, _target->w, _target->h};
  _owed.assign(1, Owed{whole, _background});
  for (const Known& fact : _known) {
    if (fact.pixel != _background || !contains(fact.rect, whole)) continue;
    _owed.clear();
    for (const Rect& hole : fact.holes) _owed.push_back({hole, _background});
    break;
  }
  _drawn.clear();
  _in_frame = true;
}

void SurfaceMemory::finish() {
  if (!_in_frame) return;
  lay_owed();
  remember_background();
  _drawn.clear();
  _in_frame = false;
}

void SurfaceMemory::lay_owed() {
  _laying.swap(_owed);
  _owed.clear();
  for (const Owed& owed : _laying) lay(owed);
  _laying.clear();
}

void SurfaceMemory::lay(const Owed& piece) {
  if (piece.stamp) {
    show_stamp(piece.rect, piece.stamp, piece.quadrant);
  } else {
    fill_known(piece.rect, piece.pixel);
  }
}

void SurfaceMemory::show_stamp(Rect rect, Content id, std::size_t quadrant) {
  for (const Stamped& shown : _stamped) {
    if (shown.rect == rect && shown.id == id && shown.quadrant == quadrant) return;
  }
  const SDL_Surface* stamp = stamp_surface(id);
  const int r = rect.w;
  SDL_Rect src{static_cast<int>(quadrant % 2) * r, static_cast<int>(quadrant / 2) * r, r, r};
  SDL_Rect dst = to_sdl(rect);
  SDL_BlitSurface(const_cast<SDL_Surface*>(stamp), &src, _target, &dst);
  forget(rect);
  if (_stamped.size() < MOST_STAMPED) _stamped.push_back({rect, id, quadrant});
}

// After the first frame (or after facts were dropped) the background is known
// only in pieces. Everything outside the frame's drawing now holds it, so one
// fact for the whole target, with the drawing as its holes, replaces them.
void SurfaceMemory::remember_background() {
  const Rect area = bounds();
  if (area.w <= 0 || area.h <= 0 || _drawn.size() >= MOST_HOLES) return;
  for (const Known& fact : _known) {
    if (fact.pixel == _background && contains(fact.rect, area)) return;
  }
  Known whole{area, _background, {}};
  for (const Rect& rect : _drawn) {
    Rect part;
    // A fact that can't hold all its holes would claim what was drawn.
    if (intersection(rect, area, part) && !punch(whole, part)) return;
  }
  if (!whole.holes.empty() && whole.holes.front() == area) return;  // a veil or the like covered it all
  std::erase_if(_known, [&](const Known& fact) { return fact.pixel == _background; });
  _known.push_back(std::move(whole));
}

// The filled rounded shape: the corners are blended over the background, the
// rest covers whatever lay there.
void SurfaceMemory::fill_shape(Rect rect, Color color, int r) {
  const auto under = prepare_corners(rect, r, false);
  claim(rect);
  // The flat parts are laid when something is drawn over them or the frame ends,
  // so that what covers them later this frame is written only once. They lie
  // in the rectangle just claimed, so they overlap nothing owed.
  const Uint32 pixel = map_color(_target, color);
  for (const Rect& part : {Rect{rect.x, rect.y + r, rect.w, rect.h - 2 * r}, Rect{rect.x + r, rect.y, rect.w - 2 * r, r},
                           Rect{rect.x + r, rect.bottom() - r, rect.w - 2 * r, r}}) {
    if (part.w <= 0 || part.h <= 0) continue;
    if (_in_frame) {
      _owed.push_back({part, pixel});
    } else {
      fill_known(part, pixel);
    }
  }
  paint_corners(rect, color, r, 0, under);
}

void SurfaceMemory::outline(Rect rect, Color color, int r, int width) {
  if (2 * width >= std::min(rect.w, rect.h)) {  // no hole left: the outline is the whole shape
    fill_shape(rect, color, r);
    return;
  }
  const auto under = prepare_corners(rect, r, true);
  // Where r < width the bars overlap near the corners; the colour is opaque, so that is harmless.
  const std::array<Rect, 4> bars{{{rect.x + r, rect.y, rect.w - 2 * r, width},
                                  {rect.x + r, rect.bottom() - width, rect.w - 2 * r, width},
                                  {rect.x, rect.y + r, width, rect.h - 2 * r},
                                  {rect.right() - width, rect.y + r, width, rect.h - 2 * r}}};
  const Uint32 pixel = map_color(_target, color);
  for (const Rect& bar : bars) owe(bar, pixel);
  paint_corners(rect, color, r, r - width, under);
}

void SurfaceMemory::text(Font& font, std::string_view text, Color color, const SDL_Surface* rendered, Rect ink,
                          Rect placed) {
  // Fully transparent pixels leave the target as it is, so only the ink is copied.
  const Rect inked{placed.x + ink.x, placed.y + ink.y, ink.w, ink.h};
  const SDL_Surface* over = nullptr;
  if (const std::optional<Uint32> under = one_pixel_under(inked)) {
    over = font.render_over(text, color, _target->format, *under);
  }
  if (over) {
    claim(inked);  // the copy covers all of it
    SDL_Rect dst = to_sdl(inked);
    SDL_BlitSurface(const_cast<SDL_Surface*>(over), nullptr, _target, &dst);
  } else {
    settle(inked);
    SDL_Rect src = to_sdl(ink);
    SDL_Rect dst = to_sdl(inked);  // SDL_BlitSurface clips both in place
    SDL_BlitSurface(const_cast<SDL_Surface*>(rendered), &src, _target, &dst);
  }
  forget(inked);
}

void SurfaceMemory::image(const SDL_Surface* image, Rect placed) {
  settle(placed);
  SDL_Rect dst = to_sdl(placed);
  SDL_BlitSurface(const_cast<SDL_Surface*>(image), nullptr, _target, &dst);
  forget(placed);
}

void SurfaceMemory::veil(Color color, int alpha) {
  const Rect area = bounds();
  PixelAccess pixels(_target);
  bool owes_any = false;
  const std::optional<Uint32> owed = owed_pixel_of(area, owes_any);
  if (_target->format->BytesPerPixel == 4 && owed) {
    // Nothing drawn yet, or one colour: the veil over it is one colour too.
    claim(area);
    fill_known(area, pixels.veiled(*owed, color, alpha));
    return;
  }
  lay_owed();  // the veil lies over the whole picture
  claim(area);
  if (_target->format->BytesPerPixel == 4) {
    for (const Known& fact : _known) {
      if (!contains(fact.rect, area) || !knows_all_of(fact, area)) continue;
      // The veil over one colour is one colour.
      fill_known(area, pixels.veiled(fact.pixel, color, alpha));
      return;
    }
  }
  forget(area);
  if (pixels.blends_bytewise(color)) {
    pixels.blend_bytes(color.r, alpha);
    return;
  }
  std::array<Uint8, 256> rt{}, gt{}, bt{}, at{};
  for (int v = 0; v < 256; ++v) {
    rt[v] = blend_channel(color.r, v, alpha);
    gt[v] = blend_channel(color.g, v, alpha);
    bt[v] = blend_channel(color.b, v, alpha);
    at[v] = blend_channel(255, v, alpha);
  }
  pixels.map_all(rt, gt, bt, at);
}

const detail::CornerMask& SurfaceMemory::corner_mask(int r, int inner_r) {
  inner_r = std::max(inner_r, 0);  // no inner arc, as for any radius <= 0
  auto [entry, made] = _corner_masks.try_emplace({r, inner_r});
  if (made) entry->second = detail::make_corner_mask(r, inner_r);
  return entry->second;
}

void SurfaceMemory::draw_corners(SDL_Surface* surface, Rect rect, Color color, int r, int inner_r, unsigned which) {
  if (r <= 0) return;
  detail::draw_corners(surface, rect, color, r, which, corner_mask(r, inner_r));
}

}  // namespace shared
