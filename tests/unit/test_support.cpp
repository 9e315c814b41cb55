/*
 * Builds the surfaces, pixel reads and fonts that the SDL tests work with, and supplies the test
 * binary's own main. main starts SDL and then SDL_ttf before any test runs, because no font opens
 * before TTF_Init, and shuts them down in reverse order. The surface and font makers throw with
 * the library's own error text, so a failed call shows its cause instead of a null pointer.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <SDL.h>
#include <SDL_ttf.h>

namespace test_support {

shared::SurfacePtr make_surface(int w, int h, shared::Color fill) {
  shared::SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!surface) throw std::runtime_error(SDL_GetError());
  SDL_FillRect(surface.get(), nullptr, SDL_MapRGB(surface->format, fill.r, fill.g, fill.b));
  return surface;
}

shared::Color pixel_at(const SDL_Surface* surface, int x, int y) {
  Uint32 value = 0;
  // Rows are pitch bytes apart, which can exceed width times pixel size because of padding. x and
  // y must lie inside the surface.
  const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
  std::memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(value, surface->format, &r, &g, &b);
  return {r, g, b};
}

std::string default_font_file() {
  return std::string(TELLAVO_BUILD_DIR) + "/assets/fonts/NotoSansCJKkr-Subset-Regular.otf";
}

std::unique_ptr<shared::Font> default_font(int size) {
  shared::TtfFontPtr face(TTF_OpenFont(default_font_file().c_str(), size));
  if (!face) throw std::runtime_error(std::string("default font: ") + TTF_GetError());
  return std::make_unique<shared::Font>(std::move(face));
}

}  // namespace test_support

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    std::fprintf(stderr, "tests: SDL could not start: %s\n", SDL_GetError());
    return 1;
  }
  if (TTF_Init() != 0) {
    std::fprintf(stderr, "tests: SDL_ttf could not start: %s\n", TTF_GetError());
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  TTF_Quit();
  SDL_Quit();
  return result;
}
