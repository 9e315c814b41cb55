// Canvas: a small software rasteriser for rounded panels and outlines, text
// and image copies, and the summary veil, all clipped to the target surface.
// Straight spans are filled row by row; only arc pixels are blended. A frame is
// drawn whole every time, but the canvas remembers what its target holds, so a
// still screen costs little more than its texts' copies (Canvas::Memory).
#include "canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace shared {

namespace {

Uint8 blend_channel(int src, int dst, int alpha) {
  return static_cast<Uint8>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

SDL_Rect to_sdl(Rect r) { return {r.x, r.y, r.w, r.h}; }

// Per-pixel access for the arc pixels and the veil. Surfaces with 8 bits per
// channel in 4 bytes (every window and test surface) take the shift path;
// anything else goes through SDL_GetRGBA and SDL_MapRGBA.
class PixelAccess {
 public:
  explicit PixelAccess(SDL_Surface* surface)
      : surface_(surface), format_(surface->format), locked_(SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0) {
    const SDL_PixelFormat* f = format_;
    direct_ = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 &&
              (f->Amask == 0 || f->Aloss == 0);
    clip_ = surface->clip_rect;
  }
  ~PixelAccess() {
    if (locked_) SDL_UnlockSurface(surface_);
  }
  PixelAccess(const PixelAccess&) = delete;
  PixelAccess& operator=(const PixelAccess&) = delete;

  bool inside_clip(int x, int y) const {
    return x >= clip_.x && x < clip_.x + clip_.w && y >= clip_.y && y < clip_.y + clip_.h;
  }

  // Blends `color` at `alpha` over the pixel; the caller has checked the clip.
  void blend(int x, int y, Color color, int alpha) {
    Uint8* p = address(x, y);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    read(p, r, g, b, a);
    write(p, blend_channel(color.r, r, alpha), blend_channel(color.g, g, alpha), blend_channel(color.b, b, alpha),
          blend_channel(255, a, alpha));
  }

  // Whether blending towards `color` treats every byte of a pixel alike: 8-bit
  // channels in 4 bytes, a grey colour, and an alpha byte (if any) whose
  // target, opaque, is that grey too. The white veil always qualifies.
  bool blends_bytewise(Color color) const {
    return direct_ && color.r == color.g && color.g == color.b && (format_->Amask == 0 || color.r == 255);
  }

  // Blends every byte of the clip rectangle towards `target` at `alpha`, in
  // 16-bit arithmetic the compiler vectorises. x / 255 == (x + 1 + (x >> 8)) >> 8
  // holds for every x below 65535, and x here is at most 255 * 255 + 127.
  // Rows go in blocks of 16 bytes so that -O2's cautious vectoriser takes them.
  void blend_bytes(int target, int alpha) {
    const auto base = static_cast<Uint16>(target * alpha + 127);
    const auto keep = static_cast<Uint16>(255 - alpha);
    auto blend = [base, keep](Uint8 d) {
      const auto x = static_cast<Uint16>(base + d * keep);
      return static_cast<Uint8>((x + 1 + (x >> 8)) >> 8);
    };
    const int row_bytes = clip_.w * 4;
    for (int y = clip_.y; y < clip_.y + clip_.h; ++y) {
      Uint8* row = address(clip_.x, y);
      int i = 0;
      for (; i + 16 <= row_bytes; i += 16) {
        for (int k = 0; k < 16; ++k) row[i + k] = blend(row[i + k]);
      }
      for (; i < row_bytes; ++i) row[i] = blend(row[i]);
    }
  }

  // What the veil makes of one pixel value, the same as blend_bytes or the
  // channel tables would; 4-byte pixels only.
  Uint32 veiled(Uint32 value, Color color, int alpha) const {
    Uint8 p[4];
    std::memcpy(p, &value, 4);
    if (blends_bytewise(color)) {
      for (Uint8& byte : p) byte = blend_channel(color.r, byte, alpha);
    } else {
      Uint8 r = 0, g = 0, b = 0, a = 0;
      read(p, r, g, b, a);
      write(p, blend_channel(color.r, r, alpha), blend_channel(color.g, g, alpha), blend_channel(color.b, b, alpha),
            blend_channel(255, a, alpha));
    }
    std::memcpy(&value, p, 4);
    return value;
  }

  // Maps every pixel's channels through the tables (index = old value).
  void map_all(const std::array<Uint8, 256>& rt, const std::array<Uint8, 256>& gt, const std::array<Uint8, 256>& bt,
               const std::array<Uint8, 256>& at) {
    for (int y = clip_.y; y < clip_.y + clip_.h; ++y) {
      if (direct_) {
        map_row_direct(y, rt, gt, bt, at);
        continue;
      }
      for (int x = clip_.x; x < clip_.x + clip_.w; ++x) {
        Uint8* p = address(x, y);
        Uint8 r = 0, g = 0, b = 0, a = 0;
        read(p, r, g, b, a);
        write(p, rt[r], gt[g], bt[b], at[a]);
      }
    }
  }

 private:
  Uint8* address(int x, int y) const {
    return static_cast<Uint8*>(surface_->pixels) + y * surface_->pitch + x * format_->BytesPerPixel;
  }

  // The direct path copies a constant 4 bytes, which compiles to one load or
  // store instead of a call to memcpy for every arc pixel.
  void read(const Uint8* p, Uint8& r, Uint8& g, Uint8& b, Uint8& a) const {
    Uint32 value = 0;
    if (direct_) {
      std::memcpy(&value, p, 4);
      r = static_cast<Uint8>((value & format_->Rmask) >> format_->Rshift);
      g = static_cast<Uint8>((value & format_->Gmask) >> format_->Gshift);
      b = static_cast<Uint8>((value & format_->Bmask) >> format_->Bshift);
      a = format_->Amask ? static_cast<Uint8>((value & format_->Amask) >> format_->Ashift) : 255;
      return;
    }
    std::memcpy(&value, p, format_->BytesPerPixel);
    SDL_GetRGBA(value, format_, &r, &g, &b, &a);
  }

  void write(Uint8* p, Uint8 r, Uint8 g, Uint8 b, Uint8 a) const {
    Uint32 value = 0;
    if (direct_) {
      value = (Uint32{r} << format_->Rshift) | (Uint32{g} << format_->Gshift) | (Uint32{b} << format_->Bshift);
      if (format_->Amask) value |= Uint32{a} << format_->Ashift;
      std::memcpy(p, &value, 4);
      return;
    }
    value = SDL_MapRGBA(format_, r, g, b, a);
    std::memcpy(p, &value, format_->BytesPerPixel);
  }

  void map_row_direct(int y, const std::array<Uint8, 256>& rt, const std::array<Uint8, 256>& gt,
                      const std::array<Uint8, 256>& bt, const std::array<Uint8, 256>& at) {
    // Copied out so the compiler can keep them in registers across the stores.
    const Uint32 rmask = format_->Rmask, gmask = format_->Gmask, bmask = format_->Bmask, amask = format_->Amask;
    const int rshift = format_->Rshift, gshift = format_->Gshift, bshift = format_->Bshift, ashift = format_->Ashift;
    Uint8* row = address(clip_.x, y);
    for (int i = 0; i < clip_.w; ++i) {
      Uint32 v = 0;
      std::memcpy(&v, row + 4 * i, 4);
      Uint32 out = (Uint32{rt[(v & rmask) >> rshift]} << rshift) | (Uint32{gt[(v & gmask) >> gshift]} << gshift) |
                   (Uint32{bt[(v & bmask) >> bshift]} << bshift);
      if (amask) out |= Uint32{at[(v & amask) >> ashift]} << ashift;
      std::memcpy(row + 4 * i, &out, 4);
    }
  }

  SDL_Surface* surface_;
  const SDL_PixelFormat* format_;
  bool locked_;
  bool direct_ = false;
  SDL_Rect clip_{};
};

// Fills the part of `area` inside the clip rectangle, like SDL_FillRect. For
// 4-byte pixels it stores each row with wmemset where wchar_t has 32 bits:
// the C library's string store takes about a third of the time of SDL's
// streaming-store loop for a whole frame, and the fills are most of a frame.
void fill_area(SDL_Surface* surface, SDL_Rect area, Uint32 pixel) {
  SDL_Rect r{};
  if (!SDL_IntersectRect(&area, &surface->clip_rect, &r)) return;
  if constexpr (sizeof(wchar_t) == sizeof(Uint32)) {
    if (surface->format->BytesPerPixel == 4 && surface->pixels != nullptr) {
      auto* row = static_cast<Uint8*>(surface->pixels) + r.y * surface->pitch + r.x * 4;
      for (int i = 0; i < r.h; ++i, row += surface->pitch) {
        std::wmemset(reinterpret_cast<wchar_t*>(row), static_cast<wchar_t>(pixel), static_cast<std::size_t>(r.w));
      }
      return;
    }
  }
  SDL_FillRect(surface, &r, pixel);
}

// Coverage of the pixel whose centre lies sqrt(distance2) from an arc's centre
// by the disc of `radius`: 1 well inside, 0 well outside, linear across the
// edge. Only the pixels the edge crosses pay for the square root.
double disc_coverage(double distance2, double radius) {
  if (radius <= 0.0) return 0.0;
  if (distance2 <= (radius - 0.5) * (radius - 0.5) && radius >= 0.5) return 1.0;
  if (distance2 >= (radius + 0.5) * (radius + 0.5)) return 0.0;
  return std::clamp(radius - std::sqrt(distance2) + 0.5, 0.0, 1.0);
}

int clamp_radius(Rect rect, int radius) { return std::clamp(radius, 0, std::min(rect.w, rect.h) / 2); }

DrawCommand command(DrawCommand::Kind kind, Rect rect, Color color) {
  DrawCommand drawn;
  drawn.kind = kind;
  drawn.rect = rect;
  drawn.color = color;
  return drawn;
}

Uint32 map_color(const SDL_Surface* surface, Color color) {
  return SDL_MapRGB(surface->format, static_cast<Uint8>(color.r), static_cast<Uint8>(color.g),
                    static_cast<Uint8>(color.b));
}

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

// The four r x r corner squares of `rect`.
std::array<Rect, 4> corner_squares(Rect rect, int r) {
  return {{{rect.x, rect.y, r, r},
           {rect.right() - r, rect.y, r, r},
           {rect.x, rect.bottom() - r, r, r},
           {rect.right() - r, rect.bottom() - r, r, r}}};
}

// Bounds on what is remembered. Forgetting is always safe: it only costs writes.
constexpr std::size_t MOST_KNOWN = 128;    // beyond this, the smallest fact is dropped
constexpr std::size_t MOST_HOLES = 128;    // beyond this, the fact is dropped
constexpr std::size_t MOST_STAMPS = 64;    // corner pictures; beyond this they are all dropped
constexpr std::size_t MOST_STAMPED = 256;  // corner squares known to show one
constexpr int SMALLEST_FACT = 4096;        // pixels; smaller fills cost less than remembering them
constexpr std::size_t MOST_OWED = 256;     // beyond this, everything owed is laid at once

}  // namespace

// What the canvas remembers of its target's pixels between drawing calls, and
// the drawing that uses it. Rectangles known to hold one pixel value (facts,
// with holes where they don't) let fills write only the pixels they change;
// within a frame the background and the flat parts of shapes are owed and
// laid only where nothing else covers them; a line of text or a corner over a
// known picture is copied from a picture of the result made once. Every pixel
// of the target must change through the canvas: drawing on surface() directly
// would leave stale facts behind.
struct Canvas::Memory {
  explicit Memory(SDL_Surface* target) : target_(target) {}

  void begin(Uint32 background);
  void finish();
  void fill_shape(Rect rect, Color color, int r);
  void outline(Rect rect, Color color, int r, int width);
  void text(Font& font, std::string_view text, Color color, const SDL_Surface* rendered, Rect ink, Rect placed);
  void image(const SDL_Surface* image, Rect placed);
  void veil(Color color, int alpha);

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
  // The pixels of an r x r corner square between the arcs of radius r and
  // inner_r: per row dy, runs of dx, where (dx + 0.5, dy + 0.5) is a pixel
  // centre's distance from the arcs' centre, so one mask serves all four
  // corners, mirrored. Opaque pixels in a row form one run.
  struct CornerRun {
    int begin = 0;  // [begin, end) in dx
    int end = 0;
    Uint8 alpha = 0;
  };
  using CornerMask = std::vector<std::vector<CornerRun>>;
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
  const CornerMask& corner_mask(int r, int inner_r);
  // Draws on `surface` the corner squares of `rect` picked by `which` (bit i
  // for corner_squares()[i]).
  void draw_corners(SDL_Surface* surface, Rect rect, Color color, int r, int inner_r, unsigned which);
  const Stamp* corner_stamp(int r, int inner_r, Color color, Content under);
  // Before a shape is drawn: for each corner square, what it will show
  // underneath, when that is known. After: the corners themselves.
  std::array<std::optional<Content>, 4> prepare_corners(Rect rect, int r, bool claim_them);
  void paint_corners(Rect rect, Color color, int r, int inner_r, const std::array<std::optional<Content>, 4>& under);

  SDL_Surface* target_;
  std::vector<Known> known_;
  std::vector<Owed> owed_;
  std::vector<Rect> drawn_;  // what the current frame drew on, as far as MOST_HOLES
  Uint32 background_ = 0;
  bool in_frame_ = false;
  std::vector<Rect> scratch_rects_, punch_pieces_, punch_next_;  // reused, so a warm frame allocates little
  std::vector<Owed> scratch_owed_, owed_parts_;
  std::map<std::pair<int, int>, CornerMask> corner_masks_;
  std::map<std::tuple<int, int, Uint32, Content>, Stamp> corner_stamps_;
  // By number less stamp_first_: numbers are never used twice, so a content
  // named before the stamps were dropped can't find a newer picture.
  std::vector<const SDL_Surface*> stamp_surfaces_;
  std::uint64_t stamp_first_ = 0;
  const SDL_Surface* stamp_surface(Content id) const {
    const std::uint64_t number = id & ~STAMP_BIT;
    if (number < stamp_first_ || number - stamp_first_ >= stamp_surfaces_.size()) return nullptr;
    return stamp_surfaces_[number - stamp_first_];
  }
  std::vector<Stamped> stamped_;
};

Canvas::Canvas(SDL_Surface* target) : target_(target) { retarget(target); }
Canvas::~Canvas() = default;
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;

Rect place(Size size, Point at, Anchor anchor) {
  switch (anchor) {
    case Anchor::TopLeft: return place_by_topleft(size, at);
    case Anchor::Center: return place_by_center(size, at);
    case Anchor::MidTop: return place_by_midtop(size, at);
    case Anchor::TopRight: return place_by_topright(size, at);
  }
  return place_by_topleft(size, at);
}

Size Canvas::size() const { return target_ ? Size{target_->w, target_->h} : Size{}; }

void Canvas::note(DrawCommand command) const {
  if (log_) log_->push_back(std::move(command));
}

// FNV-1a, eight bytes a step where there are eight, with a shift so that the
// high bits of a step reach the low ones of the next.
namespace {

constexpr std::uint64_t DIGEST_SEED = 0xcbf29ce484222325ULL;
constexpr std::uint64_t DIGEST_PRIME = 0x100000001b3ULL;

void mix_word(std::uint64_t& digest, std::uint64_t word) {
  digest = (digest ^ word) * DIGEST_PRIME;
  digest ^= digest >> 29;
}

}  // namespace

void Canvas::mix(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const Uint8*>(data);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, 8);
    mix_word(call_, word);
  }
  for (; i < size; ++i) call_ = (call_ ^ bytes[i]) * DIGEST_PRIME;
}

// The call mixed so far goes into the frame's digest and into the digest of
// every band `touched` reaches: its pixels change nowhere else.
void Canvas::account(Rect touched) {
  mix_word(digest_, call_);
  const int top = std::max(touched.y, 0);
  const int bottom = std::min(touched.y + touched.h, static_cast<int>(bands_.size()) * BAND_ROWS);
  if (touched.w > 0 && top < bottom) {
    for (int band = top / BAND_ROWS; band <= (bottom - 1) / BAND_ROWS; ++band) mix_word(bands_[band], call_);
  }
  call_ = DIGEST_SEED;
}

void Canvas::retarget(SDL_Surface* target) {
  target_ = target;
  memory_ = std::make_unique<Memory>(target);
  const int rows = target ? target->h : 0;
  bands_.assign(static_cast<std::size_t>((rows + BAND_ROWS - 1) / BAND_ROWS), DIGEST_SEED);
}

Rect Canvas::Memory::bounds() const {
  const SDL_Rect& clip = target_->clip_rect;
  Rect drawable;
  intersection({0, 0, target_->w, target_->h}, {clip.x, clip.y, clip.w, clip.h}, drawable);
  return drawable;
}

// Marks `part`, which lies in the fact's rectangle, as unknown. False when the
// fact has too many holes to be worth keeping.
bool Canvas::Memory::punch(Known& fact, Rect part) {
  for (const Rect& hole : fact.holes) {
    if (contains(hole, part)) return true;
  }
  std::erase_if(fact.holes, [&](const Rect& hole) { return contains(part, hole); });
  // The holes never overlap: only what no hole has yet is added.
  punch_pieces_.assign(1, part);
  for (const Rect& hole : fact.holes) {
    if (!overlaps(hole, part)) continue;
    punch_next_.clear();
    for (const Rect& piece : punch_pieces_) subtract(piece, hole, punch_next_);
    punch_pieces_.swap(punch_next_);
  }
  if (fact.holes.size() + punch_pieces_.size() > MOST_HOLES) return false;
  fact.holes.insert(fact.holes.end(), punch_pieces_.begin(), punch_pieces_.end());
  return true;
}

void Canvas::Memory::forget(Rect rect, std::size_t keep) {
  std::erase_if(stamped_, [&](const Stamped& shown) { return overlaps(shown.rect, rect); });
  for (std::size_t i = 0; i < known_.size();) {
    Known& fact = known_[i];
    Rect part;
    if (i == keep || !intersection(fact.rect, rect, part) || (part != fact.rect && punch(fact, part))) {
      ++i;
      continue;
    }
    if (keep == known_.size() - 1) keep = i;
    fact = std::move(known_.back());
    known_.pop_back();
  }
}

void Canvas::Memory::fill_known(Rect rect, std::uint32_t pixel) {
  Rect area;
  if (!intersection(rect, bounds(), area)) return;
  // Facts don't contradict each other, so one that knows all of the area settles it.
  for (const Known& fact : known_) {
    if (fact.pixel == pixel && contains(fact.rect, area) && knows_all_of(fact, area)) return;
  }
  for (std::size_t i = 0; i < known_.size(); ++i) {
    Known& fact = known_[i];
    if (fact.pixel != pixel || !contains(fact.rect, area)) continue;
    // Only the unknown parts are written, and they become known.
    scratch_rects_.clear();
    for (const Rect& hole : fact.holes) {
      Rect part;
      if (intersection(hole, area, part)) fill_area(target_, to_sdl(part), pixel);
      subtract(hole, area, scratch_rects_);
    }
    fact.holes.swap(scratch_rects_);
    forget(area, i);
    return;
  }
  fill_area(target_, to_sdl(area), pixel);
  forget(area);
  if (area.w * area.h < SMALLEST_FACT) return;
  if (known_.size() >= MOST_KNOWN) {
    auto smallest = std::min_element(known_.begin(), known_.end(), [](const Known& a, const Known& b) {
      return a.rect.w * a.rect.h < b.rect.w * b.rect.h;
    });
    known_.erase(smallest);
  }
  known_.push_back({area, pixel, {}});
}

void Canvas::Memory::settle(Rect rect) {
  owed_parts_.clear();
  for (const Owed& owed : owed_) {
    Rect part;
    if (!intersection(owed.rect, rect, part)) continue;
    owed_parts_.push_back(owed.stamp ? owed : Owed{part, owed.pixel});  // a stamp is laid whole
  }
  std::erase_if(owed_, [&](const Owed& owed) { return owed.stamp && overlaps(owed.rect, rect); });
  claim(rect);
  for (const Owed& part : owed_parts_) lay(part);
  owed_parts_.clear();
}

void Canvas::Memory::owe(Rect rect, std::uint32_t pixel) {
  if (rect.w <= 0 || rect.h <= 0) return;
  if (!in_frame_) {  // nothing would lay it: drawing outside a frame is done at once
    fill_known(rect, pixel);
    return;
  }
  claim(rect);
  owed_.push_back({rect, pixel});
}

bool Canvas::Memory::knows_all_of(const Known& fact, Rect rect) {
  return std::none_of(fact.holes.begin(), fact.holes.end(), [&](const Rect& hole) { return overlaps(hole, rect); });
}

std::optional<Uint32> Canvas::Memory::one_pixel_under(Rect rect) const {
  if (!contains(bounds(), rect)) return std::nullopt;
  bool owes_any = false;
  if (const std::optional<Uint32> owed = owed_pixel_of(rect, owes_any)) return owed;
  if (owes_any) return std::nullopt;
  return known_pixel_of(rect);
}

std::optional<Uint32> Canvas::Memory::known_pixel_of(Rect rect) const {
  for (const Known& fact : known_) {
    if (contains(fact.rect, rect) && knows_all_of(fact, rect)) return fact.pixel;
  }
  return std::nullopt;
}

std::optional<Uint32> Canvas::Memory::owed_pixel_of(Rect rect, bool& owes_any) const {
  long covered = 0;  // owed pieces don't overlap
  std::optional<Uint32> pixel;
  bool one_pixel = true;
  for (const Owed& owed : owed_) {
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

void Canvas::Memory::claim(Rect rect) {
  if (drawn_.size() < MOST_HOLES) drawn_.push_back(rect);
  const std::size_t count = owed_.size();
  std::size_t kept = 0;
  scratch_owed_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const Owed owed = owed_[i];
    if (!overlaps(owed.rect, rect)) {
      owed_[kept++] = owed;
      continue;
    }
    if (owed.stamp) {  // a corner is shown whole; what covers part of it comes after
      if (!contains(rect, owed.rect)) lay(owed);
      continue;
    }
    scratch_rects_.clear();
    subtract(owed.rect, rect, scratch_rects_);
    for (const Rect& piece : scratch_rects_) scratch_owed_.push_back({piece, owed.pixel});
  }
  owed_.resize(kept);
  owed_.insert(owed_.end(), scratch_owed_.begin(), scratch_owed_.end());
  if (owed_.size() > MOST_OWED) lay_owed();
}

const Canvas::Memory::CornerMask& Canvas::Memory::corner_mask(int r, int inner_r) {
  inner_r = std::max(inner_r, 0);  // no inner arc, as disc_coverage says for a radius <= 0
  auto [entry, made] = corner_masks_.try_emplace({r, inner_r});
  CornerMask& mask = entry->second;
  if (!made) return mask;
  mask.resize(static_cast<std::size_t>(r));
  for (int dy = 0; dy < r; ++dy) {
    std::vector<CornerRun>& runs = mask[static_cast<std::size_t>(dy)];
    for (int dx = 0; dx < r; ++dx) {
      const double d2 = (dx + 0.5) * (dx + 0.5) + (dy + 0.5) * (dy + 0.5);
      const double coverage = disc_coverage(d2, r) - disc_coverage(d2, inner_r);
      const int alpha = static_cast<int>(std::lround(coverage * 255.0));
      if (alpha <= 0) continue;
      const auto a = static_cast<Uint8>(std::min(alpha, 255));
      if (a == 255 && !runs.empty() && runs.back().alpha == 255 && runs.back().end == dx) {
        runs.back().end = dx + 1;
      } else {
        runs.push_back({dx, dx + 1, a});
      }
    }
  }
  return mask;
}

// Draws the r x r corner squares of `rect` picked by `which` (bit i for
// corner_squares()[i]): the part of each pixel inside the outer arc (radius r)
// and outside the inner arc (radius inner_r, none when not positive). Both
// arcs share the corner's centre.
void Canvas::Memory::draw_corners(SDL_Surface* surface, Rect rect, Color color, int r, int inner_r, unsigned which) {
  if (r <= 0) return;
  const CornerMask& mask = corner_mask(r, inner_r);
  PixelAccess pixels(surface);
  const Uint32 solid = map_color(surface, color);
  const SDL_Rect clip = surface->clip_rect;
  struct Corner {
    int x0, y0;               // top-left pixel of the r x r square
    bool mirror_x, mirror_y;  // the arcs' centre lies right of (below) the square
  };
  const std::array<Corner, 4> corners{{
      {rect.x, rect.y, true, true},
      {rect.right() - r, rect.y, false, true},
      {rect.x, rect.bottom() - r, true, false},
      {rect.right() - r, rect.bottom() - r, false, false},
  }};
  for (unsigned i = 0; i < corners.size(); ++i) {
    if ((which & (1u << i)) == 0) continue;
    const Corner& c = corners[i];
    for (int j = 0; j < r; ++j) {
      const int py = c.y0 + j;
      if (py < clip.y || py >= clip.y + clip.h) continue;
      for (const CornerRun& run : mask[static_cast<std::size_t>(c.mirror_y ? r - 1 - j : j)]) {
        int x_begin = c.mirror_x ? c.x0 + r - run.end : c.x0 + run.begin;
        int x_end = c.mirror_x ? c.x0 + r - run.begin : c.x0 + run.end;
        x_begin = std::max(x_begin, clip.x);
        x_end = std::min(x_end, clip.x + clip.w);
        if (x_begin >= x_end) continue;
        if (run.alpha == 255 && surface->format->BytesPerPixel == 4) {
          auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + py * surface->pitch);
          std::fill(row + x_begin, row + x_end, solid);
        } else if (run.alpha == 255) {
          fill_area(surface, {x_begin, py, x_end - x_begin, 1}, solid);
        } else {
          for (int px = x_begin; px < x_end; ++px) pixels.blend(px, py, color, run.alpha);
        }
      }
    }
  }
}

const Canvas::Memory::Stamp* Canvas::Memory::corner_stamp(int r, int inner_r, Color color, Content under) {
  const auto key = std::make_tuple(r, std::max(inner_r, 0), map_color(target_, color), under);
  if (auto found = corner_stamps_.find(key); found != corner_stamps_.end()) return &found->second;
  if (corner_stamps_.size() >= MOST_STAMPS) {
    for (const Owed& owed : owed_) {
      if (owed.stamp) lay(owed);
    }
    std::erase_if(owed_, [](const Owed& owed) { return owed.stamp != 0; });
    corner_stamps_.clear();
    stamp_first_ += stamp_surfaces_.size();
    stamp_surfaces_.clear();
    stamped_.clear();
    return nullptr;  // `under` may have named one of them
  }
  SurfacePtr stamp(SDL_CreateRGBSurfaceWithFormat(0, 2 * r, 2 * r, target_->format->BitsPerPixel, target_->format->format));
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
  const Content id = STAMP_BIT | (stamp_first_ + stamp_surfaces_.size());
  stamp_surfaces_.push_back(stamp.get());
  return &corner_stamps_.emplace(key, Stamp{std::move(stamp), id}).first->second;
}

std::array<std::optional<Canvas::Memory::Content>, 4> Canvas::Memory::prepare_corners(Rect rect, int r, bool claim_them) {
  std::array<std::optional<Content>, 4> under;
  if (r <= 0) return under;
  const std::array<Rect, 4> corners = corner_squares(rect, r);
  const Rect area = bounds();
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Rect& corner = corners[i];
    if (claim_them) {
      // A corner stamp this frame owes here already: the new corner goes over
      // that picture, and replaces it (paint_corners claims the square).
      const auto owed_stamp = std::find_if(owed_.begin(), owed_.end(), [&](const Owed& owed) {
        return owed.stamp && owed.rect == corner && owed.quadrant == i;
      });
      if (owed_stamp != owed_.end()) {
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
        for (const Stamped& shown : stamped_) {
          if (shown.rect == corner && shown.quadrant == i) under[i] = shown.id;
        }
      }
    }
    if (claim_them) claim(corner);
  }
  return under;
}

void Canvas::Memory::paint_corners(Rect rect, Color color, int r, int inner_r,
                           const std::array<std::optional<Content>, 4>& under) {
  if (r <= 0) return;
  const std::array<Rect, 4> corners = corner_squares(rect, r);
  for (std::size_t i = 0; i < corners.size(); ++i) {
    // A corner over the same picture comes out the same every time: it is
    // copied from a stamp drawn once, and what it shows is remembered.
    // Within a frame it is owed, so that a corner drawn over it next costs nothing
    // until the frame ends, and nothing at all when the square shows it already.
    const Stamp* stamp = under[i] ? corner_stamp(r, inner_r, color, *under[i]) : nullptr;
    if (stamp && in_frame_) {
      claim(corners[i]);
      owed_.push_back({corners[i], 0, stamp->id, i});
      continue;
    }
    settle(corners[i]);  // a stamp owed here must be on show before anything goes over it
    if (stamp) {
      show_stamp(corners[i], stamp->id, i);
    } else {
      draw_corners(target_, rect, color, r, inner_r, 1u << i);
      forget(corners[i]);
    }
  }
}

void Canvas::clear(Color color) {
  begin_frame(color);
  finish_frame();
}

void Canvas::begin_frame(Color background) {
  const Uint32 pixel = map_color(target_, background);
  memory_->begin(pixel);
  digest_ = DIGEST_SEED;
  std::fill(bands_.begin(), bands_.end(), DIGEST_SEED);
  mix_values(DrawCommand::Kind::Clear, pixel);
  account({0, 0, target_->w, target_->h});
  note(command(DrawCommand::Kind::Clear, {0, 0, target_->w, target_->h}, background));
}

void Canvas::finish_frame() { memory_->finish(); }

void Canvas::Memory::begin(Uint32 background) {
  finish();
  background_ = background;
  // What already holds the background is owed nothing.
  const Rect whole{0, 0, target_->w, target_->h};
  owed_.assign(1, Owed{whole, background_});
  for (const Known& fact : known_) {
    if (fact.pixel != background_ || !contains(fact.rect, whole)) continue;
    owed_.clear();
    for (const Rect& hole : fact.holes) owed_.push_back({hole, background_});
    break;
  }
  drawn_.clear();
  in_frame_ = true;
}

void Canvas::Memory::finish() {
  if (!in_frame_) return;
  lay_owed();
  remember_background();
  drawn_.clear();
  in_frame_ = false;
}

void Canvas::Memory::lay_owed() {
  owed_parts_.swap(owed_);
  owed_.clear();
  for (const Owed& owed : owed_parts_) lay(owed);
  owed_parts_.clear();
}

void Canvas::Memory::lay(const Owed& piece) {
  if (piece.stamp) {
    show_stamp(piece.rect, piece.stamp, piece.quadrant);
  } else {
    fill_known(piece.rect, piece.pixel);
  }
}

void Canvas::Memory::show_stamp(Rect rect, Content id, std::size_t quadrant) {
  for (const Stamped& shown : stamped_) {
    if (shown.rect == rect && shown.id == id && shown.quadrant == quadrant) return;
  }
  const SDL_Surface* stamp = stamp_surface(id);
  const int r = rect.w;
  SDL_Rect src{static_cast<int>(quadrant % 2) * r, static_cast<int>(quadrant / 2) * r, r, r};
  SDL_Rect dst = to_sdl(rect);
  SDL_BlitSurface(const_cast<SDL_Surface*>(stamp), &src, target_, &dst);
  forget(rect);
  if (stamped_.size() < MOST_STAMPED) stamped_.push_back({rect, id, quadrant});
}

// After the first frame (or after facts were dropped) the background is known
// only in pieces. Everything outside the frame's drawing now holds it, so one
// fact for the whole target, with the drawing as its holes, replaces them.
void Canvas::Memory::remember_background() {
  const Rect area = bounds();
  if (area.w <= 0 || area.h <= 0 || drawn_.size() >= MOST_HOLES) return;
  for (const Known& fact : known_) {
    if (fact.pixel == background_ && contains(fact.rect, area)) return;
  }
  Known whole{area, background_, {}};
  for (const Rect& rect : drawn_) {
    Rect part;
    if (intersection(rect, area, part)) punch(whole, part);
  }
  if (!whole.holes.empty() && whole.holes.front() == area) return;  // a veil or the like covered it all
  std::erase_if(known_, [&](const Known& fact) { return fact.pixel == background_; });
  known_.push_back(std::move(whole));
}

void Canvas::fill_rounded_rect(Rect rect, Color color, int radius) {
  const int r = clamp_radius(rect, radius);
  mix_values(DrawCommand::Kind::FillRounded, rect, color, r);
  account(rect);
  DrawCommand drawn = command(DrawCommand::Kind::FillRounded, rect, color);
  drawn.radius = r;
  note(std::move(drawn));
  if (rect.w <= 0 || rect.h <= 0) return;
  memory_->fill_shape(rect, color, r);
}

// The filled rounded shape: the corners are blended over the background, the
// rest covers whatever lay there.
void Canvas::Memory::fill_shape(Rect rect, Color color, int r) {
  const auto under = prepare_corners(rect, r, false);
  claim(rect);
  // The flat parts are laid when something is drawn over them or the frame ends,
  // so that what covers them later this frame is written only once. They lie
  // in the rectangle just claimed, so they overlap nothing owed.
  const Uint32 pixel = map_color(target_, color);
  for (const Rect& part : {Rect{rect.x, rect.y + r, rect.w, rect.h - 2 * r}, Rect{rect.x + r, rect.y, rect.w - 2 * r, r},
                           Rect{rect.x + r, rect.bottom() - r, rect.w - 2 * r, r}}) {
    if (part.w <= 0 || part.h <= 0) continue;
    if (in_frame_) {
      owed_.push_back({part, pixel});
    } else {
      fill_known(part, pixel);
    }
  }
  paint_corners(rect, color, r, 0, under);
}

void Canvas::outline_rounded_rect(Rect rect, Color color, int radius, int width) {
  const int r = clamp_radius(rect, radius);
  mix_values(DrawCommand::Kind::OutlineRounded, rect, color, r, width);
  account(rect);
  DrawCommand drawn = command(DrawCommand::Kind::OutlineRounded, rect, color);
  drawn.radius = r;
  drawn.width = width;
  note(std::move(drawn));
  if (rect.w <= 0 || rect.h <= 0 || width <= 0) return;
  memory_->outline(rect, color, r, width);
}

void Canvas::Memory::outline(Rect rect, Color color, int r, int width) {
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
  const Uint32 pixel = map_color(target_, color);
  for (const Rect& bar : bars) owe(bar, pixel);
  paint_corners(rect, color, r, r - width, under);
}

Rect Canvas::draw_text(Font& font, std::string_view text, Color color, Point at, Anchor anchor) {
  Rect ink;
  const SDL_Surface* rendered = font.render(text, color, ink);
  const Size size = rendered ? Size{rendered->w, rendered->h} : Size{0, font.height()};
  const Rect placed = place(size, at, anchor);
  // A line's pixels follow from the face, its size, the text and the colour.
  mix_values(DrawCommand::Kind::Text, font.face(), font.height(), font.line_size(), color, placed);
  mix(text.data(), text.size());
  account(placed);
  if (rendered && ink.w > 0 && ink.h > 0) memory_->text(font, text, color, rendered, ink, placed);
  if (log_) {
    DrawCommand drawn = command(DrawCommand::Kind::Text, placed, color);
    drawn.text = std::string(text);
    drawn.line_size = font.line_size();
    note(std::move(drawn));
  }
  return placed;
}

void Canvas::Memory::text(Font& font, std::string_view text, Color color, const SDL_Surface* rendered, Rect ink,
                          Rect placed) {
  // Fully transparent pixels leave the target as it is, so only the ink is copied.
  const Rect inked{placed.x + ink.x, placed.y + ink.y, ink.w, ink.h};
  const SDL_Surface* over = nullptr;
  if (const std::optional<Uint32> under = one_pixel_under(inked)) {
    over = font.render_over(text, color, target_->format, *under);
  }
  if (over) {
    claim(inked);  // the copy covers all of it
    SDL_Rect dst = to_sdl(inked);
    SDL_BlitSurface(const_cast<SDL_Surface*>(over), nullptr, target_, &dst);
  } else {
    settle(inked);
    SDL_Rect src = to_sdl(ink);
    SDL_Rect dst = to_sdl(inked);  // SDL_BlitSurface clips both in place
    SDL_BlitSurface(const_cast<SDL_Surface*>(rendered), &src, target_, &dst);
  }
  forget(inked);
}

Rect Canvas::draw_image(const SDL_Surface* image, Point at, Anchor anchor) {
  if (!image) return place({0, 0}, at, anchor);
  const Rect placed = place({image->w, image->h}, at, anchor);
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetSurfaceBlendMode(const_cast<SDL_Surface*>(image), &blend);
  mix_values(DrawCommand::Kind::Image, placed, image->format->format, blend);
  for (int y = 0; y < image->h; ++y) {
    mix(static_cast<const Uint8*>(image->pixels) + y * image->pitch,
        static_cast<std::size_t>(image->w) * image->format->BytesPerPixel);
  }
  account(placed);
  memory_->image(image, placed);
  note(command(DrawCommand::Kind::Image, placed, {}));
  return placed;
}

void Canvas::Memory::image(const SDL_Surface* image, Rect placed) {
  settle(placed);
  SDL_Rect dst = to_sdl(placed);
  SDL_BlitSurface(const_cast<SDL_Surface*>(image), nullptr, target_, &dst);
  forget(placed);
}

void Canvas::blend_veil(Color color, int alpha) {
  alpha = std::clamp(alpha, 0, 255);
  mix_values(DrawCommand::Kind::Veil, color, alpha);
  account({0, 0, target_->w, target_->h});
  DrawCommand drawn = command(DrawCommand::Kind::Veil, {0, 0, target_->w, target_->h}, color);
  drawn.alpha = alpha;
  note(std::move(drawn));
  memory_->veil(color, alpha);
}

void Canvas::Memory::veil(Color color, int alpha) {
  const Rect area = bounds();
  PixelAccess pixels(target_);
  bool owes_any = false;
  const std::optional<Uint32> owed = owed_pixel_of(area, owes_any);
  if (target_->format->BytesPerPixel == 4 && owed) {
    // Nothing drawn yet, or one colour: the veil over it is one colour too.
    claim(area);
    fill_known(area, pixels.veiled(*owed, color, alpha));
    return;
  }
  lay_owed();  // the veil lies over the whole picture
  claim(area);
  if (target_->format->BytesPerPixel == 4) {
    for (const Known& fact : known_) {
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

}  // namespace shared
