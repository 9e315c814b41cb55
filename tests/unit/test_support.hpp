// Small fixtures shared by the unit tests: a headless SDL, real fonts, a
// blank surface and a temporary directory that cleans up after itself.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "font.hpp"
#include "sdl_handles.hpp"

namespace test_support {

// A 32-bit ARGB surface filled with one colour.
shared::SurfacePtr make_surface(int w, int h, shared::Color fill = {245, 248, 252});
shared::Color pixel_at(const SDL_Surface* surface, int x, int y);

// The program's default face at `size`, as the built program ships it.
std::unique_ptr<shared::Font> default_font(int size);
std::string default_font_file();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return _path; }
  std::filesystem::path operator/(const std::string& name) const { return _path / name; }

 private:
  std::filesystem::path _path;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace test_support
