// The player screens' layout arithmetic.
#include "player_layout.hpp"

#include <algorithm>

namespace tellavo {

namespace {

using shared::Rect;

// Works out pixel positions for the player screens from the screen size and the line heights,
// keeping no state. Each screen is filled from both ends: title and buttons from the top, the hint
// or note from the bottom, and tile_grid() gets the space between. Text is placed by its centre
// line, boxes by rectangles. Divisions round down, so a pixel or two can be left over.
constexpr int MARGIN_X = 60;
constexpr int TOP = 32;
constexpr int BOTTOM = 28;
constexpr int GAP = 24;
constexpr int TILE_MAX_W = 420;
constexpr int TILE_MAX_H = 168;
constexpr int TILE_ASPECT_W = 5, TILE_ASPECT_H = 2;
constexpr int CARD_PADDING = 28;
constexpr int MENU_CORNER = 24;

// The type with 12 pixels above and below, but never under the minimum: a line of 40 gives 64, one
// of 50 gives 74.
int button_height(LineSizes lines) { return std::max(MIN_TARGET, lines.medium + 24); }

}  // namespace

// Tries every column count from 1 to `count`. Five tiles in 1800 x 700 with a gap of 24 score 120,
// 168, 168, 168 and 136 for one to five columns, so four columns win the tie, with 420 x 168 tiles
// in rows of four and one.
std::vector<Rect> tile_grid(Rect area, int count, int gap) {
  if (count <= 0) return {};
  struct Choice {
    int columns, w, h;
  };
  auto choice_for = [&](int columns) {
    // Rounds up: five tiles in four columns need (5 + 3) / 4 = 2 rows.
    const int rows = (count + columns - 1) / columns;
    const int w = std::min(TILE_MAX_W, (area.w - gap * (columns - 1)) / columns);
    const int h = std::min(TILE_MAX_H, (area.h - gap * (rows - 1)) / rows);
    return Choice{columns, w, h};
  };
  // A tile counts by its shorter side, the width taken at the tile's proportions.
  auto size_of = [](const Choice& c) { return std::min(c.w * TILE_ASPECT_H / TILE_ASPECT_W, c.h); };
  auto comfortable = [](const Choice& c) { return c.w >= MIN_TARGET && c.h >= MIN_TARGET; };
  Choice best = choice_for(1);
  for (int columns = 2; columns <= count; ++columns) {
    const Choice c = choice_for(columns);
    // Of two as large, the one with more columns: fewer rows to look through.
    if (comfortable(c) != comfortable(best) ? comfortable(c) : size_of(c) >= size_of(best)) best = c;
  }
  const int rows = (count + best.columns - 1) / best.columns;
  const int grid_h = rows * best.h + (rows - 1) * gap;
  const int top = area.y + (area.h - grid_h) / 2;
  std::vector<Rect> tiles;
  for (int i = 0; i < count; ++i) {
    const int row = i / best.columns;
    // The last row, when short, is centred on its own.
    const int in_row = std::min(best.columns, count - row * best.columns);
    // In the example above the last row holds one tile, so it starts (1800 - 420) / 2 = 690 from
    // the area's left edge.
    const int row_w = in_row * best.w + (in_row - 1) * gap;
    const int left = area.x + (area.w - row_w) / 2;
    tiles.push_back({left + (i % best.columns) * (best.w + gap), top + row * (best.h + gap), best.w, best.h});
  }
  return tiles;
}

PlayerScreenLayout player_screen_layout(shared::Size screen, LineSizes lines, int tile_count) {
  PlayerScreenLayout p;
  p.title_center_y = TOP + lines.large / 2;
  p.hint_center_y = screen.h - BOTTOM - lines.small / 2;
  const int top = TOP + lines.large + GAP;
  const int bottom = screen.h - BOTTOM - lines.small - GAP;
  p.tiles = tile_grid({MARGIN_X, top, screen.w - 2 * MARGIN_X, bottom - top}, tile_count, GAP);
  return p;
}

PlayerAdminLayout player_admin_layout(shared::Size screen, LineSizes lines, int tile_count, int card_buttons,
                                      int centre_label_width, int title_width) {
  PlayerAdminLayout p;
  p.margin_x = MARGIN_X;
  const int button_h = button_height(lines);
  const int header_h = std::max(lines.large, button_h);
  const int back_w = std::max(4 * lines.medium, 2 * MIN_TARGET);
  p.back_button = {screen.w - MARGIN_X - back_w, TOP + (header_h - button_h) / 2, back_w, button_h};
  p.title_center_y = TOP + header_h / 2;
  int top = TOP + header_h + GAP;
  if (centre_label_width > 0) {
    const int centre_w = std::max(2 * MIN_TARGET, centre_label_width + 48);
    // The button joins the header only if the title, both gaps and the button end before the back
    // button. Otherwise it gets a row of its own, and `top` moves down so that the tiles stay
    // clear of it.
    if (MARGIN_X + title_width + GAP + centre_w + GAP <= p.back_button.x) {
      p.centre_button = {p.back_button.x - GAP - centre_w, p.back_button.y, centre_w, button_h};
    } else {
      p.centre_button = {screen.w - MARGIN_X - centre_w, top, centre_w, button_h};
      top += button_h + GAP;
    }
  }
  p.note_center_y = screen.h - BOTTOM - lines.small / 2;
  const int bottom = screen.h - BOTTOM - lines.small - GAP;
  p.tiles = tile_grid({MARGIN_X, top, screen.w - 2 * MARGIN_X, bottom - top}, tile_count, GAP);

  // The card: a title, one more line, the field, a note, the buttons.
  const int card_w = std::min(screen.w - 2 * MARGIN_X, 1000);
  const int field_h = std::max(MIN_TARGET, lines.medium + 28);
  // This sum has to match the positions below. With lines of 40 and 30 the field spans 122 to 190,
  // the note ends at 232, and the buttons start at 348 - 28 - 64 = 256, one GAP lower.
  const int card_h = CARD_PADDING + lines.medium + GAP / 2 + lines.small + GAP / 2 + field_h + GAP / 2 + lines.small +
                     GAP + button_h + CARD_PADDING;
  p.card = {(screen.w - card_w) / 2, std::max(TOP, (screen.h - card_h) / 2), card_w, card_h};
  p.card_title_center_y = p.card.y + CARD_PADDING + lines.medium / 2;
  p.card_line_center_y = p.card_title_center_y + lines.medium / 2 + GAP / 2 + lines.small / 2;
  const int field_top = p.card_line_center_y + lines.small / 2 + GAP / 2;
  p.field = {p.card.x + CARD_PADDING, field_top, card_w - 2 * CARD_PADDING, field_h};
  p.card_note_center_y = p.field.bottom() + GAP / 2 + lines.small / 2;
  const int buttons_top = p.card.bottom() - CARD_PADDING - button_h;
  if (card_buttons > 0) {
    const int inner = card_w - 2 * CARD_PADDING;
    // Three buttons on a card 1000 wide share 944 - 48 pixels, 298 each.
    const int w = (inner - GAP * (card_buttons - 1)) / card_buttons;
    for (int i = 0; i < card_buttons; ++i) {
      p.card_buttons.push_back({p.card.x + CARD_PADDING + i * (w + GAP), buttons_top, w, button_h});
    }
  }
  return p;
}

MenuPlayerLayout menu_player_layout(shared::Size screen, LineSizes lines, int button_label_width) {
  MenuPlayerLayout m;
  const int h = button_height(lines);
  // Leaves 24 pixels on either side of the label.
  const int w = std::max(2 * MIN_TARGET, button_label_width + 48);
  m.switch_button = {screen.w - MENU_CORNER - w, MENU_CORNER, w, h};
  m.name_left = MENU_CORNER;
  m.name_center_y = m.switch_button.centery();
  return m;
}

}  // namespace tellavo
