// The layout arithmetic of the question screen and of the renderer's screens.
#include "layout.hpp"

#include <algorithm>

namespace tellavo {

using shared::Rect;
using shared::Size;

namespace {

constexpr int BOARD_TOP = 130;
constexpr int BOARD_HEIGHT = 280;
constexpr int OPTION_GAP = 24;

constexpr int MENU_TITLE_TOP = 90;
constexpr int MENU_BOTTOM_MARGIN = 40;
constexpr int BAR_MARGIN_X = 20;
constexpr int BAR_TOP = 16;
constexpr int BAR_TEXT_INSET_X = 44;
constexpr int BAR_TEXT_INSET_Y = 13;
constexpr int BAR_CENTER_RESERVE = 420;  // room the side lines keep from the centre line
constexpr int TOAST_BOTTOM_MARGIN = 24;
constexpr int SUMMARY_TITLE_GAP = 20;
constexpr int SUMMARY_LINE_GAP = 12;
constexpr int GUIDE_TITLE_TOP = 30;
constexpr int GUIDE_BAND_GAP = 20;
constexpr int GUIDE_MARGIN_X = 48;
constexpr int GUIDE_FOOTER_MARGIN = 16;

constexpr int PORTRAIT_MARGIN_X = 40;
constexpr int PORTRAIT_BOARD_TOP = PORTRAIT_BAR_BOTTOM + 24;
constexpr int PORTRAIT_BOARD_GAP = 32;  // between the board and the first row of options
constexpr int PORTRAIT_BOARD_MIN = 240;
constexpr int PORTRAIT_BOARD_MAX = 520;
constexpr int PORTRAIT_BUTTON_MIN = 100;
constexpr int PORTRAIT_BUTTON_GOOD = 168;
constexpr int PORTRAIT_BUTTON_MAX = 240;
constexpr int PORTRAIT_LABEL_ROOM = 24;  // each side of a label: the page's padding and a margin for its face

int options_height(int rows, int button_height) { return rows * button_height + (rows - 1) * OPTION_GAP; }

// `count` buttons of `button` size in rows of `columns`, from `left`, `top`, OPTION_GAP apart.
std::vector<Rect> option_grid(int left, int top, Size button, int columns, int count) {
  std::vector<Rect> rects;
  for (int i = 0; i < count; ++i) {
    const int row = i / columns;
    const int column = i % columns;
    rects.push_back({left + column * (button.w + OPTION_GAP), top + row * (button.h + OPTION_GAP), button.w, button.h});
  }
  return rects;
}

// Buttons of a good height first; what is left goes to the board up to its
// largest, then to the buttons up to theirs. On a short screen the buttons
// give way, down to their least, so that the board keeps its least.
Layout portrait_layout(const DisplayConfig& display, int option_columns, int option_count, int widest_label) {
  Layout layout;
  const int board_width = display.SCREEN_WIDTH - 2 * PORTRAIT_MARGIN_X;
  const int columns = std::max(1, portrait_option_columns(board_width, widest_label, option_columns));
  const int rows = std::max(1, (option_count + columns - 1) / columns);
  const int room = display.SCREEN_HEIGHT - portrait_toast_band(display.SCREEN_HEIGHT) - PORTRAIT_BOARD_TOP -
                   PORTRAIT_BOARD_GAP;

  int button_height = PORTRAIT_BUTTON_GOOD;
  const int spare = room - options_height(rows, button_height);
  if (spare > PORTRAIT_BOARD_MAX) {
    button_height = std::min(PORTRAIT_BUTTON_MAX, button_height + (spare - PORTRAIT_BOARD_MAX) / rows);
  } else if (spare < PORTRAIT_BOARD_MIN) {
    button_height = std::max(PORTRAIT_BUTTON_MIN, (room - PORTRAIT_BOARD_MIN - (rows - 1) * OPTION_GAP) / rows);
  }
  const int board_height =
      std::clamp(room - options_height(rows, button_height), PORTRAIT_BOARD_MIN, PORTRAIT_BOARD_MAX);

  layout.board_rect = {PORTRAIT_MARGIN_X, PORTRAIT_BOARD_TOP, board_width, board_height};
  layout.prompt_rect = layout.board_rect.inflate(-56, -56);
  const int button_width = (board_width - OPTION_GAP * (columns - 1)) / columns;
  layout.option_rects = option_grid(PORTRAIT_MARGIN_X, layout.board_rect.bottom() + PORTRAIT_BOARD_GAP,
                                    {button_width, button_height}, columns, option_count);
  return layout;
}

}  // namespace

int portrait_toast_band(int screen_height) { return screen_height / 6; }

int portrait_option_columns(int board_width, int widest_label, int option_columns) {
  if (option_columns < 2) return 1;
  const int half = (board_width - OPTION_GAP) / 2;
  return widest_label + 2 * PORTRAIT_LABEL_ROOM <= half ? 2 : 1;
}

Layout compute_layout(const DisplayConfig& display, int option_columns, int option_count, int widest_label) {
  if (display.portrait()) return portrait_layout(display, option_columns, option_count, widest_label);
  Layout layout;
  const int board_width = std::min(1120, display.SCREEN_WIDTH - 80);
  const int board_x = (display.SCREEN_WIDTH - board_width) / 2;
  layout.board_rect = {board_x, BOARD_TOP, board_width, BOARD_HEIGHT};
  layout.prompt_rect = layout.board_rect.inflate(-56, -56);

  const int columns = std::max(1, option_columns);
  const int rows = std::max(1, (option_count + columns - 1) / columns);
  const int button_width = (board_width - OPTION_GAP * (columns - 1)) / columns;
  const int available = display.SCREEN_HEIGHT - layout.board_rect.bottom() - 64;
  const int button_height = std::max(88, std::min(126, (available - OPTION_GAP * (rows - 1)) / rows));
  layout.option_rects =
      option_grid(board_x, layout.board_rect.bottom() + 26, {button_width, button_height}, columns, option_count);
  return layout;
}

MenuLayout menu_layout(LineSizes lines, Size screen) {
  const int L = lines.large, M = lines.medium, S = lines.small, H = screen.h;
  MenuLayout m;
  m.gap = std::max(14, S / 2);
  m.title_y = MENU_TITLE_TOP + L / 2;
  m.subtitle_y = m.title_y + L / 2 + m.gap + M / 2;
  m.press_i_y = H - MENU_BOTTOM_MARGIN - S / 2;
  m.controls_y = m.press_i_y - (S + m.gap);
  m.press_space_y = m.controls_y - (S / 2 + m.gap + M / 2);
  m.paper_basis_y = m.press_space_y - (M / 2 + 2 * m.gap + S / 2);
  m.press_p_y = m.paper_basis_y - (S + 2 * m.gap + PAPER_PLATE_GROW_H / 2);
  return m;
}

Rect progress_key_target(LineSizes lines, Size screen, int text_width) {
  const MenuLayout m = menu_layout(lines, screen);
  const int height = std::max(MENU_TARGET_MIN_HEIGHT, lines.small + m.gap);
  const int width = text_width + 2 * MENU_TARGET_PAD_X;
  return {screen.w / 2 - width / 2, m.press_p_y - height / 2, width, height};
}

bool shows_paper_basis(std::string_view text) { return !text.empty() && text != "paper_basis"; }

TopBarLayout top_bar_layout(LineSizes lines, Size screen, int left_count, int right_count) {
  TopBarLayout t;
  t.line_step = lines.small + 6;
  t.rows = std::max({left_count, right_count, 1});
  const int bar_height = std::max(lines.medium + 34, t.line_step * t.rows + 26);
  t.bar = {BAR_MARGIN_X, BAR_TOP, screen.w - 2 * BAR_MARGIN_X, bar_height};
  t.first_line_top = BAR_TOP + BAR_TEXT_INSET_Y;
  t.left_x = BAR_TEXT_INSET_X;
  t.right_x = screen.w - BAR_TEXT_INSET_X;
  t.center_y = BAR_TOP + bar_height / 2;
  t.center_max_width = screen.w - BAR_CENTER_RESERVE;
  t.header_bottom = BAR_TOP + bar_height;
  return t;
}

int feedback_center_y(LineSizes lines, Size screen) { return screen.h - lines.medium / 2 - TOAST_BOTTOM_MARGIN; }

int record_notice_center_y(LineSizes lines, Size screen, bool over_a_question) {
  return over_a_question ? feedback_center_y(lines, screen) : MENU_TITLE_TOP / 2;
}

SummaryLayout summary_layout(LineSizes lines, Size screen, int line_count) {
  const int L = lines.large, M = lines.medium, S = lines.small;
  SummaryLayout s;
  s.step = M + SUMMARY_LINE_GAP;
  const int block_height = L + SUMMARY_TITLE_GAP + s.step * line_count;
  s.title_y = screen.h / 2 - block_height / 2 + L / 2;
  s.first_line_y = s.title_y + L / 2 + SUMMARY_TITLE_GAP + M / 2;
  s.footer_y = s.first_line_y + s.step * line_count + S;
  return s;
}

int guide_title_center_y(LineSizes lines) { return GUIDE_TITLE_TOP + lines.large / 2; }

GuideLayout guide_layout(LineSizes lines, Size screen, int title_bottom) {
  const int S = lines.small;
  return {
      .line_step = S + 6,
      .band_top = title_bottom + GUIDE_BAND_GAP,
      .band_limit = screen.h - 2 * S - GUIDE_BAND_GAP,
      .left = GUIDE_MARGIN_X,
      .max_width = screen.w - 2 * GUIDE_MARGIN_X,
      .footer_y = screen.h - S / 2 - GUIDE_FOOTER_MARGIN,
  };
}

std::vector<PlacedLine> guide_visible_lines(const GuideLayout& layout, int line_count, int scroll_offset) {
  std::vector<PlacedLine> visible;
  const int first_top = layout.band_top - scroll_offset * layout.line_step;
  for (int i = 0; i < line_count; ++i) {
    const int top = first_top + i * layout.line_step;
    if (top > layout.band_limit) break;
    if (top >= layout.band_top) visible.push_back({i, top});
  }
  return visible;
}

}  // namespace tellavo
