// Where the player screen ("누가 하시나요?"), the players' management screen
// and the menu's switch target put their parts: pure arithmetic from the
// screen size and the renderer's line sizes. Every target is at least
// MIN_TARGET pixels each way, for fingers as much as for the mouse.
#pragma once

#include <vector>

#include "geometry.hpp"
#include "layout.hpp"

namespace tellavo {

inline constexpr int MIN_TARGET = 64;

// `count` tiles in rows, left to right and then down, centred in `area`: the
// column count that gives the largest tiles of about 5 : 2, none larger than
// a comfortable size and, where the area allows, none below MIN_TARGET.
std::vector<shared::Rect> tile_grid(shared::Rect area, int count, int gap);

struct PlayerScreenLayout {
  int title_center_y = 0;
  std::vector<shared::Rect> tiles;  // the players' in list order, then the guest's
  int hint_center_y = 0;            // the management key's line
};
PlayerScreenLayout player_screen_layout(shared::Size screen, LineSizes lines, int tile_count);

struct PlayerAdminLayout {
  int title_center_y = 0;
  int margin_x = 0;
  shared::Rect back_button;
  shared::Rect centre_button;       // beside it, or under it on a narrow screen; empty where no centre can be joined
  std::vector<shared::Rect> tiles;  // the players', then the "add" tile
  int note_center_y = 0;            // under the tiles: a result, or the centre joined
  // The card of one step (a player's choices, typing a name, a confirmation)
  // over the list: its text lines and up to three buttons side by side.
  shared::Rect card;
  int card_title_center_y = 0;
  int card_line_center_y = 0;   // a second line: the name being typed, a folder, a problem
  shared::Rect field;           // the name being typed
  int card_note_center_y = 0;   // under the field: a problem with the name
  std::vector<shared::Rect> card_buttons;
};
// `centre_label_width`: the widest label the centre button shows, or 0 for
// no button; `title_width`: the title's, which the button leaves clear.
PlayerAdminLayout player_admin_layout(shared::Size screen, LineSizes lines, int tile_count, int card_buttons,
                                      int centre_label_width = 0, int title_width = 0);

// The menu's corners, left free by its own texts: who is playing at the top
// left, the switch target at the top right.
struct MenuPlayerLayout {
  shared::Rect switch_button;
  int name_left = 0;
  int name_center_y = 0;  // on the button's centre line
};
MenuPlayerLayout menu_player_layout(shared::Size screen, LineSizes lines, int button_label_width);

}  // namespace tellavo
