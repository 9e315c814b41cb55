// The screens' layout as plain arithmetic: the board and option buttons of a
// question, and the renderer's screens from the fonts' line sizes. No SDL here,
// so every number can be checked against a table without a window.
#pragma once

#include <string_view>
#include <vector>

#include "constants.hpp"
#include "geometry.hpp"

namespace tellavo {

// The board and option rectangles for `option_count` options.
struct Layout {
  shared::Rect board_rect;
  shared::Rect prompt_rect;
  std::vector<shared::Rect> option_rects;
};
// On a portrait screen the options stand in at most `option_columns` columns,
// two only where `widest_label` (the widest option label in the medium font,
// in pixels) fits a half-width button; a landscape screen ignores it.
Layout compute_layout(const DisplayConfig& display, int option_columns, int option_count, int widest_label = 0);

// Portrait: the status bar's band at the top, and the band at the bottom kept
// free for the feedback toast (a sixth of the screen).
inline constexpr int PORTRAIT_BAR_BOTTOM = 216;
int portrait_toast_band(int screen_height);
// Two columns where the widest label, with room either side, fits half the board.
int portrait_option_columns(int board_width, int widest_label, int option_columns);

// The renderer's three line sizes (the recommended distance between baselines).
struct LineSizes {
  int large = 0;
  int medium = 0;
  int small = 0;
};

// Centre y of each menu text; every one is centred at SCREEN_WIDTH / 2.
struct MenuLayout {
  int gap = 0;
  int title_y = 0;
  int subtitle_y = 0;
  int press_i_y = 0;
  int controls_y = 0;
  int press_space_y = 0;
  int paper_basis_y = 0;
  int press_p_y = 0;  // the progress view's key, above the research plate
};
MenuLayout menu_layout(LineSizes lines, shared::Size screen);

// The progress view's line is a target of its own, a plate centred on the
// line: a press there opens the view, where anywhere else on the menu starts
// a game. `text_width` is the line's rendered width. It lies clear of the
// research plate below it and moves no text.
inline constexpr int MENU_TARGET_MIN_HEIGHT = 64;
inline constexpr int MENU_TARGET_PAD_X = 32;
shared::Rect progress_key_target(LineSizes lines, shared::Size screen, int text_width);

// The research-basis plate around its text's rectangle.
inline constexpr int PAPER_PLATE_GROW_W = 48;
inline constexpr int PAPER_PLATE_GROW_H = 26;
// The plate shows only for a real text: the language manager answers a key it lacks with the key.
bool shows_paper_basis(std::string_view text);

struct TopBarLayout {
  int line_step = 0;
  int rows = 0;
  shared::Rect bar;
  int first_line_top = 0;    // of the left and of the right lines
  int left_x = 0;            // left lines' left edge
  int right_x = 0;           // right lines' right edge
  int center_y = 0;          // centre line's centre y (its centre x is SCREEN_WIDTH / 2)
  int center_max_width = 0;  // wider than this in the medium font: drawn in the small font
  int header_bottom = 0;
};
TopBarLayout top_bar_layout(LineSizes lines, shared::Size screen, int left_count, int right_count);

// Centre y of the feedback text; the toast's plate grows its rectangle by these.
int feedback_center_y(LineSizes lines, shared::Size screen);
// Centre y of the notice that records wait to be saved: over a question it
// takes the toast's place while no toast shows, elsewhere the band above
// the menu's title. It moves nothing else.
int record_notice_center_y(LineSizes lines, shared::Size screen, bool over_a_question);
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

}  // namespace tellavo
