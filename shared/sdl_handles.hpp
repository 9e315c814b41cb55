// Owning handles for SDL resources, so that no path leaks a surface, texture or font.
#pragma once

#include <memory>

#include <SDL.h>
#include <SDL_ttf.h>

namespace shared {

// Gives SDL and SDL_ttf resources unique_ptr types whose deleters call the matching release
// function. A null handle never reaches its deleter, so the result of a failed create call can be
// wrapped first and tested afterwards.
struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
// Destroying a renderer also frees its textures, so TexturePtrs must go before it.
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct TtfFontDeleter {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};

using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using TtfFontPtr = std::unique_ptr<TTF_Font, TtfFontDeleter>;

}  // namespace shared
