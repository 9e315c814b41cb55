// The family's drawing kit: rounded panels, labelled buttons, greedy word
// wrapping by measured width, centred text blocks, the veil and smooth scaling.
#include "senior_helpers.hpp"

#include <algorithm>

namespace shared {

namespace {

// Draws panels, buttons, wrapped text and a veil on a Canvas, and scales SDL surfaces. For a text
// block, wrap_text cuts the words, fill_lines packs them by measured width and wrapped_block_top
// finds where the first line goes. No state is kept between calls.
constexpr int BUTTON_RADIUS = 18;
constexpr int BUTTON_BORDER = 3;
constexpr Color VEIL_WHITE{255, 255, 255};

// Unlike std::isspace, independent of the locale and defined for negative char values, which bytes
// of UTF-8 text can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void draw_panel(Canvas& screen, Rect rect, Color fill_color, Color border_color, int radius, int border_width) {
  // The fill goes first so that the border lies over its edge.
  screen.fill_rounded_rect(rect, fill_color, radius);
  screen.outline_rounded_rect(rect, border_color, radius, border_width);
}

void draw_button(Canvas& screen, Rect rect, std::string_view label, Font& font, Color fill_color, Color border_color,
                 Color text_color) {
  draw_panel(screen, rect, fill_color, border_color, BUTTON_RADIUS, BUTTON_BORDER);
  if (label.empty()) return;
  screen.draw_text(font, label, text_color, rect.center(), Anchor::Center);
}

// Words are never split: one wider than max_width gets a line of its own and runs over. The indent
// counts towards the measured width of its line.
std::vector<std::string> fill_lines(const std::vector<std::string_view>& words, const Font& font, int max_width,
                                    std::string_view indent) {
  std::vector<std::string> lines;
  std::string current;
  bool have_word = false;
  for (const std::string_view word : words) {
    if (!have_word) {
      current.assign(word);
      have_word = true;
      continue;
    }
    std::string candidate = current;
    candidate += ' ';
    candidate += word;
    // With max_width 100, "one two" at 90 stays together; if adding "six" makes 130, "six" opens
    // the next line.
    if (font.measure(candidate).w <= max_width) {
      current = std::move(candidate);
    } else {
      lines.push_back(std::move(current));
      current.assign(indent);
      current += word;
    }
  }
  lines.push_back(std::move(current));  // no words leave one empty line
  return lines;
}

std::vector<std::string> wrap_text(std::string_view text, const Font& font, int max_width) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Trailing white space ends here; without the break it would add an empty word.
    if (i == start) break;
    words.push_back(text.substr(start, i - start));
  }
  return fill_lines(words, font, max_width);
}

int wrapped_block_top(Rect rect, int line_count, int line_size, int line_gap) {
  // The last line has no gap below it: three lines of 30 with gap 8 make 3 * 38 - 8 = 106, so a
  // rect 200 high starts them 47 down.
  const int block_height = line_count * (line_size + line_gap) - line_gap;
  // A block taller than the rect starts at its top and runs out below.
  return rect.y + std::max(0, (rect.h - block_height) / 2);
}

void draw_wrapped_text(Canvas& screen, std::string_view text, Font& font, Color color, Rect rect, int line_gap,
                       Align align) {
  const std::vector<std::string> lines = wrap_text(text, font, rect.w);
  const int line_height = font.line_size() + line_gap;
  int y = wrapped_block_top(rect, static_cast<int>(lines.size()), font.line_size(), line_gap);
  for (const std::string& line : lines) {
    if (align == Align::Left) {
      screen.draw_text(font, line, color, {rect.x, y});
    } else {
      screen.draw_text(font, line, color, {rect.centerx(), y}, Anchor::MidTop);
    }
    y += line_height;
  }
}

void draw_veil(Canvas& screen, int alpha) { screen.blend_veil(VEIL_WHITE, alpha); }

SurfacePtr scale_image_smooth(const SDL_Surface* image, Size size) {
  if (!image || size.w <= 0 || size.h <= 0) return nullptr;
  // SDL_SoftStretchLinear wants both surfaces in the same 32-bit format.
  SurfacePtr source(SDL_ConvertSurfaceFormat(const_cast<SDL_Surface*>(image), SDL_PIXELFORMAT_ARGB8888, 0));
  if (!source) return nullptr;
  SurfacePtr scaled(SDL_CreateRGBSurfaceWithFormat(0, size.w, size.h, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!scaled) return nullptr;
  // Null rects stretch the whole source over the whole target; on failure the handles free both
  // surfaces.
  if (SDL_SoftStretchLinear(source.get(), nullptr, scaled.get(), nullptr) != 0) return nullptr;
  SDL_SetSurfaceBlendMode(scaled.get(), SDL_BLENDMODE_BLEND);
  return scaled;
}

}  // namespace shared
