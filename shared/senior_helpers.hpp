// The family's small drawing kit for large, calm screens: rounded panels,
// buttons with one-line labels, greedy word wrapping and centred text blocks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "canvas.hpp"
#include "font.hpp"
#include "geometry.hpp"
#include "sdl_handles.hpp"

namespace shared {

enum class Align { Center, Left };

void draw_panel(Canvas& screen, Rect rect, Color fill_color, Color border_color, int radius = 20,
                int border_width = 2);

// A panel with radius 18 and border 3, its label centred and never wrapped or clipped.
void draw_button(Canvas& screen, Rect rect, std::string_view label, Font& font, Color fill_color,
                 Color border_color, Color text_color);

// Fills lines greedily with words already cut, measuring each whole candidate
// line; continuation lines begin with `indent`. Always at least one line.
std::vector<std::string> fill_lines(const std::vector<std::string_view>& words, const Font& font, int max_width,
                                    std::string_view indent = "");

// Greedy wrapping by measured width, words cut at runs of white space; always at least one line.
std::vector<std::string> wrap_text(std::string_view text, const Font& font, int max_width);

void draw_wrapped_text(Canvas& screen, std::string_view text, Font& font, Color color, Rect rect,
                       int line_gap = 8, Align align = Align::Center);

// Where draw_wrapped_text puts its first line's top, given the block it sets.
int wrapped_block_top(Rect rect, int line_count, int line_size, int line_gap = 8);

// The full-window white veil of the summaries.
inline constexpr int VEIL_ALPHA = 222;
void draw_veil(Canvas& screen, int alpha = VEIL_ALPHA);

// Smooth down-scaling; returns a new surface of exactly `size`.
SurfacePtr scale_image_smooth(const SDL_Surface* image, Size size);

}  // namespace shared
