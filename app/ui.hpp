// UIRenderer: the screens every game of the family shares (menu, status bar,
// feedback toast, level and game summaries, guide). Every vertical distance is
// derived from the fonts' line sizes, so larger type pushes texts apart.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.hpp"
#include "constants.hpp"
#include "font.hpp"
#include "language.hpp"
#include "layout.hpp"

namespace tellavo {

using Lines = std::vector<std::string>;

// Splits the guide text into display lines no wider than `max_width` in
// `font`, where possible: short lines stay as they are (leading spaces kept),
// long ones wrap at spaces, continuations of a "-" point indented two spaces.
std::vector<std::string> wrap_guide_text(std::string_view text, const shared::Font& font, int max_width);

class UIRenderer {
 public:
  UIRenderer(shared::Canvas& screen, const LanguageManager& language_manager, const DisplayConfig& display);
  UIRenderer(const UIRenderer&) = delete;
  UIRenderer& operator=(const UIRenderer&) = delete;

  // The six public operations. Each is a slot on this instance: assigning a
  // new callable replaces the operation for every later call (the browser
  // build sends these screens to the page instead of the canvas: there they
  // are empty until apply_web_dom_overlay fills them).
  std::function<void()> draw_menu;
  std::function<void(const Lines& left_lines, const std::optional<std::string>& center_line,
                     const std::optional<Lines>& right_lines)>
      draw_top_bar;
  std::function<void(const std::string& text, shared::Color color)> draw_feedback;
  std::function<void(const Lines& summary_lines, bool is_last_level)> draw_level_complete;
  std::function<void(const Lines& summary_lines)> draw_game_complete;
  std::function<void(int scroll_offset)> draw_license;

  shared::Rect _center_text(shared::Font& font, const std::string& text, int center_y, shared::Color color);
  // One calm line on a plate, centred at `center_y`, over what the screen shows.
  void draw_record_notice(const std::string& text, int center_y);

  // A new screen: its size and the three fonts of its type sizes.
  void set_display(const DisplayConfig& display);

  // The UI face at any pixel size, opened once per size and kept.
  shared::Font& font_at(int size);

  // The guide text as display lines, wrapped to `max_width` in the small font.
  std::vector<std::string> license_display_lines(int max_width) const;

  // Where a press on the menu opens the progress view (its "P" line's plate).
  shared::Rect progress_key_target() const;

  LineSizes line_sizes() const { return {large_line, medium_line, small_line}; }
  shared::Size screen_size() const { return {_display.SCREEN_WIDTH, _display.SCREEN_HEIGHT}; }

  shared::Canvas& screen;
  const LanguageManager& lang;
  std::unique_ptr<shared::Font> font_large;
  std::unique_ptr<shared::Font> font_medium;
  std::unique_ptr<shared::Font> font_small;
  int large_line = 0;
  int medium_line = 0;
  int small_line = 0;
  std::optional<int> header_bottom;

 private:
  void _builtin_draw_menu();
  void _builtin_draw_top_bar(const Lines& left_lines, const std::optional<std::string>& center_line,
                            const std::optional<Lines>& right_lines);
  void _builtin_draw_feedback(const std::string& text, shared::Color color);
  void _builtin_draw_level_complete(const Lines& summary_lines, bool is_last_level);
  void _builtin_draw_game_complete(const Lines& summary_lines);
  void _builtin_draw_license(int scroll_offset);
  void _draw_overlay_summary(const std::string& title, shared::Color title_color, const Lines& summary_lines,
                             const std::string& footer_key);

  DisplayConfig _display;
  std::map<int, std::unique_ptr<shared::Font>> _fonts_by_size;
};

}  // namespace tellavo
