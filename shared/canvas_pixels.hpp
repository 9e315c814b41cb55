// Per-pixel access to an SDL surface for the canvas: reading, writing and
// blending single pixels, and blending or mapping every pixel of the clip
// rectangle for the veil. Header only: the arc pixels call it one at a time.
#pragma once

#include <array>
#include <cstring>

#include <SDL.h>

#include "geometry.hpp"

namespace shared::detail {

// out = (src * alpha + dst * (255 - alpha) + 127) / 255, rounded to nearest.
inline Uint8 blend_channel(int src, int dst, int alpha) {
  return static_cast<Uint8>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

inline SDL_Rect to_sdl(Rect r) { return {r.x, r.y, r.w, r.h}; }

inline Uint32 map_color(const SDL_Surface* surface, Color color) {
  return SDL_MapRGB(surface->format, static_cast<Uint8>(color.r), static_cast<Uint8>(color.g),
                    static_cast<Uint8>(color.b));
}

// Per-pixel access for the arc pixels and the veil. Surfaces with 8 bits per
// channel in 4 bytes (every window and test surface) take the shift path;
// anything else goes through SDL_GetRGBA and SDL_MapRGBA.
class PixelAccess {
 public:
  explicit PixelAccess(SDL_Surface* surface)
      : _surface(surface), _format(surface->format), _locked(SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0) {
    const SDL_PixelFormat* f = _format;
    _direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0 &&
              (f->Amask == 0 || f->Aloss == 0);
    _clip = surface->clip_rect;
  }
  ~PixelAccess() {
    if (_locked) SDL_UnlockSurface(_surface);
  }
  PixelAccess(const PixelAccess&) = delete;
  PixelAccess& operator=(const PixelAccess&) = delete;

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
    return _direct && color.r == color.g && color.g == color.b && (_format->Amask == 0 || color.r == 255);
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
    const int row_bytes = _clip.w * 4;
    for (int y = _clip.y; y < _clip.y + _clip.h; ++y) {
      Uint8* row = address(_clip.x, y);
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
    for (int y = _clip.y; y < _clip.y + _clip.h; ++y) {
      if (_direct) {
        map_row_direct(y, rt, gt, bt, at);
        continue;
      }
      for (int x = _clip.x; x < _clip.x + _clip.w; ++x) {
        Uint8* p = address(x, y);
        Uint8 r = 0, g = 0, b = 0, a = 0;
        read(p, r, g, b, a);
        write(p, rt[r], gt[g], bt[b], at[a]);
      }
    }
  }

 private:
  Uint8* address(int x, int y) const {
    return static_cast<Uint8*>(_surface->pixels) + y * _surface->pitch + x * _format->BytesPerPixel;
  }

  // The direct path copies a constant 4 bytes, which compiles to one load or
  // store instead of a call to memcpy for every arc pixel.
  void read(const Uint8* p, Uint8& r, Uint8& g, Uint8& b, Uint8& a) const {
    Uint32 value = 0;
    if (_direct) {
      std::memcpy(&value, p, 4);
      r = static_cast<Uint8>((value & _format->Rmask) >> _format->Rshift);
      g = static_cast<Uint8>((value & _format->Gmask) >> _format->Gshift);
      b = static_cast<Uint8>((value & _format->Bmask) >> _format->Bshift);
      a = _format->Amask ? static_cast<Uint8>((value & _format->Amask) >> _format->Ashift) : 255;
      return;
    }
    std::memcpy(&value, p, _format->BytesPerPixel);
    SDL_GetRGBA(value, _format, &r, &g, &b, &a);
  }

  void write(Uint8* p, Uint8 r, Uint8 g, Uint8 b, Uint8 a) const {
    Uint32 value = 0;
    if (_direct) {
      value = (Uint32{r} << _format->Rshift) | (Uint32{g} << _format->Gshift) | (Uint32{b} << _format->Bshift);
      if (_format->Amask) value |= Uint32{a} << _format->Ashift;
      std::memcpy(p, &value, 4);
      return;
    }
    value = SDL_MapRGBA(_format, r, g, b, a);
    std::memcpy(p, &value, _format->BytesPerPixel);
  }

  void map_row_direct(int y, const std::array<Uint8, 256>& rt, const std::array<Uint8, 256>& gt,
                      const std::array<Uint8, 256>& bt, const std::array<Uint8, 256>& at) {
    // Copied out so the compiler can keep them in registers across the stores.
    const Uint32 rmask = _format->Rmask, gmask = _format->Gmask, bmask = _format->Bmask, amask = _format->Amask;
    const int rshift = _format->Rshift, gshift = _format->Gshift, bshift = _format->Bshift, ashift = _format->Ashift;
    Uint8* row = address(_clip.x, y);
    for (int i = 0; i < _clip.w; ++i) {
      Uint32 v = 0;
      std::memcpy(&v, row + 4 * i, 4);
      Uint32 out = (Uint32{rt[(v & rmask) >> rshift]} << rshift) | (Uint32{gt[(v & gmask) >> gshift]} << gshift) |
                   (Uint32{bt[(v & bmask) >> bshift]} << bshift);
      if (amask) out |= Uint32{at[(v & amask) >> ashift]} << ashift;
      std::memcpy(row + 4 * i, &out, 4);
    }
  }

  SDL_Surface* _surface;
  const SDL_PixelFormat* _format;
  bool _locked;
  bool _direct = false;
  SDL_Rect _clip{};
};

}  // namespace shared::detail
