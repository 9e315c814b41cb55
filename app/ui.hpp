// UIRenderer: the screens every game of the family shares (menu, status bar,
// feedback toast, level and game summaries, guide). Every vertical distance is
// derived from the fonts' line sizes, so larger type pushes texts apart.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.hpp"
#include "constants.hpp"
#include "font.hpp"
#include "language.hpp"

namespace tellavo {

using shared::Canvas;
using shared::Font;
using shared::Rect;
using Lines = std::vector<std::string>;

// --- Layout: pure arithmetic from the fonts' line sizes and the screen size ---

// The renderer's three line sizes (the recommended distance between baselines).
struct LineSizes {
  int large = 0;
  int medium = 0;
  int small = 0;
};

// Centre y of each menu text; every one is centred at W // 2.
struct MenuLayout {
  int gap = 0;
  int title_y = 0;
  int subtitle_y = 0;
  int press_i_y = 0;
  int controls_y = 0;
  int press_space_y = 0;
  int paper_basis_y = 0;
};
MenuLayout menu_layout(LineSizes lines, shared::Size screen);

// The research-basis plate around its text's rectangle.
inline constexpr int PAPER_PLATE_GROW_W = 48;
inline constexpr int PAPER_PLATE_GROW_H = 26;
// The plate shows only for a real text: the language manager answers a key it lacks with the key.
bool shows_paper_basis(std::string_view text);

struct TopBarLayout {
  int line_step = 0;
  int rows = 0;
  Rect bar;
  int first_line_top = 0;    // of the left and of the right lines
  int left_x = 0;            // left lines' left edge
  int right_x = 0;           // right lines' right edge
  int center_y = 0;          // centre line's centre y (its centre x is W // 2)
  int center_max_width = 0;  // wider than this in the medium font: drawn in the small font
  int header_bottom = 0;
};
TopBarLayout top_bar_layout(LineSizes lines, shared::Size screen, int left_count, int right_count);

// Centre y of the feedback text; the toast's plate grows its rectangle by these.
int feedback_center_y(LineSizes lines, shared::Size screen);
inline constexpr int TOAST_GROW_W = 40;
inline constexpr int TOAST_GROW_H = 24;

// Centre y of the summary title, of the first summary line and of the footer.
struct SummaryLayout {
  int step = 0;
  int title_y = 0;
  int first_line_y = 0;
  int footer_y = 0;
};
SummaryLayout summary_layout(LineSizes lines, shared::Size screen, int line_count);

// The guide screen below its title, whose drawn rectangle ends at `title_bottom`.
int guide_title_center_y(LineSizes lines);
struct GuideLayout {
  int line_step = 0;
  int band_top = 0;
  int band_limit = 0;  // lowest top a display line may have and still be drawn
  int left = 0;
  int max_width = 0;
  int footer_y = 0;
};
GuideLayout guide_layout(LineSizes lines, shared::Size screen, int title_bottom);

// The display lines drawn at `scroll_offset` (in display lines), with their tops.
struct PlacedLine {
  int index = 0;
  int top = 0;
  friend bool operator==(const PlacedLine&, const PlacedLine&) = default;
};
std::vector<PlacedLine> guide_visible_lines(const GuideLayout& layout, int line_count, int scroll_offset);

// Splits the guide text into display lines no wider than `max_width` in
// `font`, where possible: short lines stay as they are (leading spaces kept),
// long ones wrap at spaces, continuations of a "-" point indented two spaces.
std::vector<std::string> wrap_guide_text(std::string_view text, const Font& font, int max_width);

class UIRenderer {
 public:
  UIRenderer(Canvas& screen, const LanguageManager& language_manager, const DisplayConfig& display);
  UIRenderer(const UIRenderer&) = delete;
  UIRenderer& operator=(const UIRenderer&) = delete;

  // The six public operations. Each is a slot on this instance: assigning a
  // new callable replaces the operation for every later call (the browser
  // build sends these screens to the page instead of the canvas).
  std::function<void()> draw_menu;
  std::function<void(const Lines& left_lines, const std::optional<std::string>& center_line,
                     const std::optional<Lines>& right_lines)>
      draw_top_bar;
  std::function<void(const std::string& text, Color color)> draw_feedback;
  std::function<void(const Lines& summary_lines, bool is_last_level)> draw_level_complete;
  std::function<void(const Lines& summary_lines)> draw_game_complete;
  std::function<void(int scroll_offset)> draw_license;

  Rect _center_text(Font& font, const std::string& text, int center_y, Color color);

  // The guide text as display lines, wrapped to `max_width` in the small font.
  std::vector<std::string> license_display_lines(int max_width) const;

  LineSizes line_sizes() const { return {large_line, medium_line, small_line}; }
  shared::Size screen_size() const { return {display_.SCREEN_WIDTH, display_.SCREEN_HEIGHT}; }

  Canvas& screen;
  const LanguageManager& lang;
  std::unique_ptr<Font> font_large;
  std::unique_ptr<Font> font_medium;
  std::unique_ptr<Font> font_small;
  int large_line = 0;
  int medium_line = 0;
  int small_line = 0;
  std::optional<int> header_bottom;

 private:
  void builtin_draw_menu();
  void builtin_draw_top_bar(const Lines& left_lines, const std::optional<std::string>& center_line,
                            const std::optional<Lines>& right_lines);
  void builtin_draw_feedback(const std::string& text, Color color);
  void builtin_draw_level_complete(const Lines& summary_lines, bool is_last_level);
  void builtin_draw_game_complete(const Lines& summary_lines);
  void builtin_draw_license(int scroll_offset);
  void _draw_overlay_summary(const std::string& title, Color title_color, const Lines& summary_lines,
                             const std::string& footer_key);

  DisplayConfig display_;
};

}  // namespace tellavo
