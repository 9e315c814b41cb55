// Small fixtures shared by the unit tests of the SDL layer: a headless SDL,
// real fonts and a blank surface (and temp_files.hpp's temporary directory).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "font.hpp"
#include "temp_files.hpp"
#include "sdl_handles.hpp"

namespace test_support {

// A 32-bit ARGB surface filled with one colour.
shared::SurfacePtr make_surface(int w, int h, shared::Color fill = {245, 248, 252});
shared::Color pixel_at(const SDL_Surface* surface, int x, int y);

// The program's default face at `size`, as the built program ships it.
std::unique_ptr<shared::Font> default_font(int size);
std::string default_font_file();

}  // namespace test_support
