// The two player screens on the canvas. PlayerScreen is "누가 하시나요?": a
// tile per player and one for the guest; it answers input with what the
// engine should do. PlayerAdmin is the family's management screen behind a
// key: adding, renaming and removing players, each change written to the
// roster at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.hpp"
#include "centre_membership.hpp"
#include "font.hpp"
#include "input.hpp"
#include "language.hpp"
#include "player_layout.hpp"
#include "player_list.hpp"
#include "text_field.hpp"

namespace tellavo {

struct ScreenFonts {
  shared::Font& large;
  shared::Font& medium;
  shared::Font& small;
};

// `text` whole when it fits `max_width` in `font`; otherwise its start (or,
// with `keep_end`, its end) with an ellipsis where the rest was.
std::string fitted_text(const shared::Font& font, const std::string& text, int max_width, bool keep_end = false);

// "#rrggbb" as a colour; a text of another form gives `fallback`.
shared::Color color_from_hex(const std::string& text, shared::Color fallback);

struct PlayerTile {
  std::string id;  // empty for the guest
  std::string name;
  shared::Color color;
};
// The players' tiles in list order, then the guest's.
std::vector<PlayerTile> player_tiles(const std::vector<shared::Player>& players, const LanguageManager& texts);

class PlayerScreen {
 public:
  struct Outcome {
    enum class Kind { Stay, Choose, Manage, Back };
    Kind kind = Kind::Stay;
    std::string player_id;  // Choose: empty for the guest
  };

  // The focus starts on `focus_id`'s tile (the guest's for an empty id).
  PlayerScreen(std::vector<PlayerTile> tiles, PlayerScreenLayout layout, const std::string& focus_id);

  // The arrows move the focus among the tiles as among the options; Space and
  // Return choose it; M opens the management; Escape goes back to the menu.
  Outcome key(Key key);
  Outcome press(shared::Point point);
  void draw(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const;

  int focus() const { return _focus; }
  const std::vector<PlayerTile>& tiles() const { return _tiles; }
  const PlayerScreenLayout& layout() const { return _layout; }

 private:
  std::vector<PlayerTile> _tiles;
  PlayerScreenLayout _layout;
  int _focus = 0;
};

// The management's centre controls, where this program can join a centre.
struct CentreControls {
  std::optional<std::string> joined;  // the centre's name while joined
  int label_width = 0;                // the widest of the button's two labels in the medium type
  int title_width = 0;                // the screen's title in the large type, which the button leaves clear
};

class PlayerAdmin {
 public:
  // Join and Leave ask the engine to join the centre of link_to_join(), or
  // to leave the centre; it answers with centre_answered().
  enum class Outcome { Stay, Back, Join, Leave };
  // List: the players' tiles and "add"; Player: one player's choices;
  // Typing: a name for a new player or a rename; Remove and RemoveForGood:
  // the two questions before a player's records are deleted. JoinLink: the
  // centre's link being pasted; Joining: waiting for the centre's answer;
  // Leave: the question before leaving the centre.
  enum class Step { List, Player, Typing, Remove, RemoveForGood, JoinLink, Joining, Leave };

  // The roster must outlive the screen. Before a removal, "파일 복사" copies
  // the player's CSV files into a new folder under `copy_into`. Without
  // `centre`, the screen offers no centre.
  PlayerAdmin(shared::PlayerRoster& roster, shared::Size screen, LineSizes lines, std::string copy_into,
              std::optional<CentreControls> centre = std::nullopt);

  // Keys, presses (placed on the screen) and text; nothing else reaches it.
  Outcome input(const InputEvent& event);
  // Text from the clipboard, into the field on show; nowhere when none is.
  void paste(std::string_view text);
  // The link to join after Outcome::Join: the field's text without the
  // spaces around it, never empty.
  const std::string& link_to_join() const { return _link; }
  // The engine's answer to Join or Leave, told in `outcome`'s own words; a
  // join that failed shows its link again, to mend or to try once more.
  void centre_answered(const JoinOutcome& outcome, std::optional<std::string> joined);
  void draw(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const;

  Step step() const { return _step; }
  int focus() const { return _focus; }
  // The focusable targets of the step on show, in focus order.
  std::vector<shared::Rect> targets() const;
  // The key of the last problem or result told on screen; empty for none.
  const std::string& told() const { return _told; }
  const PlayerAdminLayout& layout() const { return _layout; }
  const TextField* field() const { return _field ? &*_field : nullptr; }
  // Where the last copy of a player's files went; empty for none yet.
  const std::string& copied_to() const { return _copied_to; }

 private:
  int card_buttons() const;
  int centre_target() const { return static_cast<int>(_layout.tiles.size()); }
  void go(Step step, int focus = 0);
  Outcome activate(int target);
  Outcome submit();
  void submit_name();
  Outcome submit_link();
  void copy_files();
  const shared::Player* chosen() const;
  void draw_list(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const;
  void draw_card(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const;
  void draw_field(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const;

  shared::PlayerRoster& _roster;
  std::string _copy_into;
  shared::Size _screen;
  LineSizes _lines;
  PlayerAdminLayout _layout;
  Step _step = Step::List;
  int _focus = 0;
  std::string _chosen_id;     // Player, Remove, RemoveForGood, and Typing for a rename
  std::optional<TextField> _field;
  std::string _told;          // a text key
  std::string _told_name;     // the name it speaks of
  std::string _copied_to;     // Remove: the folder the files were copied into
  std::optional<CentreControls> _centre;
  std::string _link;          // Joining: the link being joined
  std::string _centre_told;   // the last answer of a join or a leave, as told
  bool _centre_told_ok = false;
};

}  // namespace tellavo
