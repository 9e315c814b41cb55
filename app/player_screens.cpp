// Drawing the player screens and answering their input.
#include "player_screens.hpp"

#include <algorithm>
#include <cstdio>

#include "constants.hpp"
#include "focus_ring.hpp"
#include "keyboard_nav.hpp"
#include "players.hpp"
#include "senior_helpers.hpp"
#include "unicode_text.hpp"

namespace tellavo {

namespace {

using shared::Anchor;
using shared::Rect;

// Turns keys, pointer presses and pasted text into choices on the two player screens, and draws
// both. The choosing screen has a fixed list of tiles and answers each input with an outcome for
// its caller. The management screen moves between steps through go(), which rebuilds the layout
// for the step. Input becomes an index into targets(), activate() reads that index by the current
// step, and drawing labels the same indexes, so the number, order and meaning of a step's buttons
// must change together. Joining and leaving a centre are only requested by an outcome;
// centre_answered() brings the result back.
constexpr int TILE_RADIUS = 20;
constexpr int TILE_BORDER = 4;
constexpr int FIELD_PADDING = 20;
constexpr std::string_view ELLIPSIS = "…";
// A join link with a pinned certificate is about 170 characters.
constexpr int LINK_LIMIT = 400;

// Strips the space character only, not tabs or line breaks. "  ab " has its first other character
// at 2 and its last at 3, so 3 - 2 + 1 = 2 characters are kept; text of spaces alone gives "".
std::string without_spaces_around(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The index returned is what activate() and the tile lists use, so `targets` must be in their
// order. Where two rectangles overlap, the earlier one wins.
std::optional<int> target_at(const std::vector<Rect>& targets, shared::Point point) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].collidepoint(point)) return static_cast<int>(i);
  }
  return std::nullopt;
}

// A name in the medium type where it fits, else in the small type, cut short only past that.
void draw_name(shared::Canvas& screen, const ScreenFonts& fonts, const std::string& name, shared::Color color,
               int left, int center_y, int max_width) {
  shared::Font& font = fonts.medium.measure(name).w <= max_width ? fonts.medium : fonts.small;
  screen.draw_text(font, fitted_text(font, name, max_width), color, {left, center_y - font.height() / 2});
}

void draw_tile(shared::Canvas& screen, const ScreenFonts& fonts, Rect tile, const std::string& name,
               shared::Color color) {
  shared::draw_panel(screen, tile, COLORS.WHITE, color, TILE_RADIUS, TILE_BORDER);
  // The disc follows the tile's height within limits: a tile 168 high gets 56, one of 90 gets 42,
  // and one of 64 gets 16.
  const int dot = std::clamp(tile.h - 48, 16, 56);
  const Rect disc{tile.x + 24, tile.centery() - dot / 2, dot, dot};
  screen.fill_rounded_rect(disc, color, dot / 2);
  const int text_left = disc.right() + 20;
  draw_name(screen, fonts, name, COLORS.BLACK, text_left, tile.centery(), tile.right() - 20 - text_left);
}

void draw_centered(shared::Canvas& screen, shared::Font& font, const std::string& text, shared::Color color,
                   int center_x, int center_y, int max_width) {
  screen.draw_text(font, fitted_text(font, text, max_width), color, {center_x, center_y}, Anchor::Center);
}

}  // namespace

// Takes one code point at a time from the end, or from the start with `keep_end`, and measures
// again with the ellipsis until the text fits. Whole code points are removed because cutting bytes
// could split a Korean syllable and leave invalid UTF-8.
std::string fitted_text(const shared::Font& font, const std::string& text, int max_width, bool keep_end) {
  if (font.measure(text).w <= max_width) return text;
  // Text that isn't valid UTF-8 becomes an empty list here, and so ends as the bare ellipsis when
  // it is too wide.
  auto code_points = shared::decode_utf8(text).value_or(std::vector<char32_t>{});
  while (!code_points.empty()) {
    if (keep_end) {
      code_points.erase(code_points.begin());
    } else {
      code_points.pop_back();
    }
    const std::string part = shared::encode_utf8(code_points);
    const std::string candidate = keep_end ? std::string(ELLIPSIS) + part : part + std::string(ELLIPSIS);
    if (font.measure(candidate).w <= max_width) return candidate;
  }
  // Returned even where the ellipsis itself is wider than `max_width`.
  return std::string(ELLIPSIS);
}

// "#3366cc" gives 51, 102, 204. Any other length, or fewer than three numbers read, gives
// `fallback`, so a damaged colour in the roster still draws.
shared::Color color_from_hex(const std::string& text, shared::Color fallback) {
  unsigned r = 0, g = 0, b = 0;
  if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) return fallback;
  return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

std::vector<PlayerTile> player_tiles(const std::vector<shared::Player>& players, const LanguageManager& texts) {
  std::vector<PlayerTile> tiles;
  for (const shared::Player& p : players) tiles.push_back({p.id, p.name, color_from_hex(p.color, COLORS.HEADER)});
  // The guest is the tile with the empty id and comes last; the screen's constructor counts on
  // that place for its default focus.
  tiles.push_back({"", texts.get_text("players_guest"), COLORS.DARK_GRAY});
  return tiles;
}

// --- PlayerScreen ---

PlayerScreen::PlayerScreen(std::vector<PlayerTile> tiles, PlayerScreenLayout layout, const std::string& focus_id)
    : _tiles(std::move(tiles)), _layout(std::move(layout)) {
  const auto found = std::find_if(_tiles.begin(), _tiles.end(), [&](const PlayerTile& t) { return t.id == focus_id; });
  // An unknown `focus_id` puts the focus on the last tile, the guest's. The list must not be
  // empty, or the focus would be -1; player_tiles() always adds at least the guest.
  _focus = found == _tiles.end() ? static_cast<int>(_tiles.size()) - 1 : static_cast<int>(found - _tiles.begin());
}

PlayerScreen::Outcome PlayerScreen::key(Key key) {
  if (const auto arrow = arrow_of(key)) {
    // The focus moves over the layout's rectangles but is then used as an index into `_tiles`, so
    // the layout must have been made for the same number of tiles.
    _focus = shared::move_rect_focus(_layout.tiles, _focus, *arrow);
    return {};
  }
  switch (key) {
    case Key::Space:
    case Key::Return: return {Outcome::Kind::Choose, _tiles.at(_focus).id};
    case Key::M: return {Outcome::Kind::Manage};
    case Key::Escape: return {Outcome::Kind::Back};
    default: return {};
  }
}

// A press beside the tiles gives the same default outcome as a key that means nothing here.
PlayerScreen::Outcome PlayerScreen::press(shared::Point point) {
  // A press chooses without moving the focus, as on the options.
  if (const auto tile = target_at(_layout.tiles, point)) return {Outcome::Kind::Choose, _tiles.at(*tile).id};
  return {};
}

void PlayerScreen::draw(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const {
  const int W = screen.size().w;
  draw_centered(screen, fonts.large, texts.get_text("players_title"), COLORS.BLACK, W / 2, _layout.title_center_y, W);
  for (std::size_t i = 0; i < _tiles.size() && i < _layout.tiles.size(); ++i) {
    draw_tile(screen, fonts, _layout.tiles[i], _tiles[i].name, _tiles[i].color);
  }
  draw_centered(screen, fonts.small, texts.get_text("players_manage_key"), COLORS.DARK_GRAY, W / 2,
                _layout.hint_center_y, W);
  // Drawn after the tiles, so that no neighbour covers the ring.
  if (!_layout.tiles.empty()) shared::draw_rect_focus(screen, _layout.tiles.at(_focus), COLORS.ACCENT);
}

// --- PlayerAdmin ---

PlayerAdmin::PlayerAdmin(shared::PlayerRoster& roster, shared::Size screen, LineSizes lines, std::string copy_into,
                         std::optional<CentreControls> centre)
    : _roster(roster), _copy_into(std::move(copy_into)), _screen(screen), _lines(lines), _centre(std::move(centre)) {
  // Makes the first layout, so the members it reads must already be set.
  go(Step::List);
}

// The count has to agree with the labels in draw_card() and the indexes in activate(). Where a
// card has buttons, its last one cancels or goes back, and Escape relies on that.
int PlayerAdmin::card_buttons() const {
  switch (_step) {
    case Step::List:
    case Step::Joining: return 0;
    case Step::Player: return 3;
    // "파일 복사" only where there are files to copy.
    case Step::Remove: return _roster.record_files(_chosen_id).empty() ? 2 : 3;
    // Typing, JoinLink, Leave and RemoveForGood: one button to go ahead and one to cancel.
    default: return 2;
  }
}

// Every change of step passes through here. The layout is made anew each time because both the
// roster and the number of buttons may have changed since the last one.
void PlayerAdmin::go(Step step, int focus) {
  // Set before the layout is made, since card_buttons() reads it.
  _step = step;
  const int players = static_cast<int>(_roster.players().size());
  // The "add" tile is left out once the roster is full.
  const int tiles = players + (players < shared::PLAYER_LIMIT ? 1 : 0);
  _layout = player_admin_layout(_screen, _lines, tiles, card_buttons(), _centre ? _centre->label_width : 0,
                                _centre ? _centre->title_width : 0);
  _focus = focus;
  // Whether `_field` exists decides where input() sends events, so a field left over in another
  // step would swallow its keys. The two typing steps get theirs from the caller, just after this
  // returns.
  if (step != Step::Typing && step != Step::JoinLink) _field.reset();
}

// Only the id is stored and the player is looked up anew each time, so no pointer has to outlive a
// change to the roster. Callers check for null.
const shared::Player* PlayerAdmin::chosen() const { return _roster.find(_chosen_id); }

// The list's order is tiles, centre button if there is one, back button. With three players, an
// "add" tile and a centre these are 0 to 2, 3, 4 and 5, which is how activate() tells them apart.
std::vector<Rect> PlayerAdmin::targets() const {
  if (_step != Step::List) return _layout.card_buttons;
  std::vector<Rect> targets = _layout.tiles;
  if (_centre) targets.push_back(_layout.centre_button);
  targets.push_back(_layout.back_button);
  return targets;
}

PlayerAdmin::Outcome PlayerAdmin::input(const InputEvent& event) {
  if (_step == Step::Joining) return Outcome::Stay;  // until the engine answers
  // While a field is open it gets every event but pointer presses, so Space and the arrow keys
  // belong to the text and don't move the focus.
  if (_field) {
    if (event.kind == InputEvent::Kind::PointerPress) {
      // An event without a pixel position becomes (-1, -1), which lies outside the buttons.
      if (const auto button = target_at(_layout.card_buttons, event.pointer.pixel.value_or(shared::Point{-1, -1}))) {
        return activate(*button);
      }
      return Outcome::Stay;
    }
    switch (_field->apply(event)) {
      case TextField::Outcome::Submit: return submit();
      // Button 1 is "cancel" on both cards that have a field.
      case TextField::Outcome::Cancel: return activate(1);
      case TextField::Outcome::Stay: break;
    }
    return Outcome::Stay;
  }
  const std::vector<Rect> all = targets();
  if (event.kind == InputEvent::Kind::PointerPress) {
    if (const auto target = target_at(all, event.pointer.pixel.value_or(shared::Point{-1, -1}))) return activate(*target);
    return Outcome::Stay;
  }
  if (event.kind != InputEvent::Kind::KeyDown) return Outcome::Stay;
  if (const auto arrow = arrow_of(event.key)) {
    // Moves over the same rectangles that presses are tested against and the ring is drawn around.
    _focus = shared::move_rect_focus(all, _focus, *arrow);
    return Outcome::Stay;
  }
  switch (event.key) {
    case Key::Space:
    case Key::Return: return activate(_focus);
    case Key::Escape:
      if (_step == Step::List) return Outcome::Back;
      // Escape is "cancel": the last button of every card.
      return activate(card_buttons() - 1);
    default: return Outcome::Stay;
  }
}

// What `target` means depends on the step: an index into the whole list on List, a button of the
// card elsewhere. Most choices are finished here; only going back, joining and leaving are passed
// to the caller.
PlayerAdmin::Outcome PlayerAdmin::activate(int target) {
  const int players = static_cast<int>(_roster.players().size());
  switch (_step) {
    case Step::List:
      // The last result disappears with the next choice on the list, whatever it is.
      _told.clear();
      if (target < players) {
        _chosen_id = _roster.players()[target].id;
        go(Step::Player);
      } else if (target < static_cast<int>(_layout.tiles.size())) {
        // An empty id means a new player: submit_name() then adds instead of renaming, and the
        // card shows the prompt for a new name.
        _chosen_id.clear();
        go(Step::Typing);
        _field.emplace();
      } else if (_centre && target == centre_target()) {
        _centre_told.clear();
        if (_centre->joined) {
          go(Step::Leave, 1);  // the focus starts on "cancel"
        } else {
          go(Step::JoinLink);
          _field.emplace(std::string(), LINK_LIMIT);
        }
      } else {
        return Outcome::Back;
      }
      return Outcome::Stay;
    case Step::Player:
      if (target == 0) {
        const std::string name = chosen() ? chosen()->name : std::string();
        go(Step::Typing);
        // Renaming starts from the present name, so a small correction needn't be typed from the
        // beginning.
        _field.emplace(name);
      } else if (target == 1) {
        _told.clear();
        _copied_to.clear();
        go(Step::Remove);
        // Set after go(), because the number of buttons depends on the new step: "cancel" is 1
        // without files to copy and 2 with them.
        _focus = card_buttons() - 1;  // the focus starts on "cancel"
      } else {
        go(Step::List);
      }
      return Outcome::Stay;
    case Step::Typing:
      if (target == 0) {
        return submit();
      } else {
        _told.clear();
        if (_chosen_id.empty()) {
          // `players` is the index of the "add" tile, where this step began.
          go(Step::List, players);
        } else {
          go(Step::Player);
        }
      }
      return Outcome::Stay;
    case Step::Remove:
      if (target == 0) {
        // Removal is asked twice, and the second card also starts on "cancel", so pressing Return
        // again removes nothing.
        go(Step::RemoveForGood, 1);
      } else if (target == card_buttons() - 1) {
        go(Step::Player);
      } else {
        copy_files();
      }
      return Outcome::Stay;
    case Step::JoinLink:
      if (target == 0) return submit();
      _told.clear();
      _centre_told.clear();
      go(Step::List, centre_target());
      return Outcome::Stay;
    case Step::Joining: return Outcome::Stay;
    case Step::Leave:
      // The step stays Leave for now; centre_answered() moves on to the list.
      if (target == 0) return Outcome::Leave;
      go(Step::List, centre_target());
      return Outcome::Stay;
    case Step::RemoveForGood: {
      if (target != 0) {
        go(Step::Player);
        return Outcome::Stay;
      }
      // Copied before the removal, since the note on the list names a player who is gone by then.
      _told_name = chosen() ? chosen()->name : std::string();
      if (auto error = _roster.remove(_chosen_id)) {
        std::fprintf(stderr, "Tellavo: %s\n", error->message.c_str());
        // The chosen id is kept after a failure and cleared only once the player is really
        // removed.
        _told = "players_not_removed";
      } else {
        _told = "players_removed";
        _chosen_id.clear();
      }
      // Comes after the removal, so that the new layout counts the players who are left.
      go(Step::List);
      return Outcome::Stay;
    }
  }
  return Outcome::Stay;
}

// The Remove card stays open and shows the result. A set `_told` means the copy failed, a set
// `_copied_to` says where it went, and each outcome clears the other.
void PlayerAdmin::copy_files() {
  const shared::PlayerRoster::Copy copy = _roster.copy_records(_chosen_id, _copy_into);
  if (copy.error) {
    std::fprintf(stderr, "Tellavo: %s\n", copy.error->message.c_str());
    _told = "players_not_copied";
    _copied_to.clear();
    return;
  }
  _told.clear();
  _copied_to = copy.folder;
}

// Return in the field and the card's first button both end here. Only a link can give the caller
// something to do; a name is dealt with on the spot.
PlayerAdmin::Outcome PlayerAdmin::submit() {
  if (_step == Step::JoinLink) return submit_link();
  submit_name();
  return Outcome::Stay;
}

PlayerAdmin::Outcome PlayerAdmin::submit_link() {
  // Kept apart from the field, which go() drops on the way to Joining. The waiting card shows this
  // copy, and a failed join puts it back for correction.
  _link = without_spaces_around(_field->text());
  if (_link.empty()) {
    _told = "centre_link_empty";
    return Outcome::Stay;
  }
  _told.clear();
  // An earlier answer must not stand under the field if this attempt comes back.
  _centre_told.clear();
  go(Step::Joining);
  // The caller does the joining. Until it calls centre_answered(), input() ignores everything.
  return Outcome::Join;
}

void PlayerAdmin::paste(std::string_view text) {
  // Text pasted while no field is open is dropped.
  if (_field) _field->paste(text);
}

// Takes the result of joining or leaving. `joined` replaces what was known, and without a value no
// centre is joined, so the button offers to join again. A failed join returns to the link card
// with the link still in it; everything else ends on the list, with the message under the tiles.
void PlayerAdmin::centre_answered(const JoinOutcome& outcome, std::optional<std::string> joined) {
  if (_centre) _centre->joined = std::move(joined);
  _centre_told = outcome.told;
  _centre_told_ok = outcome.ok;
  if (!outcome.ok && _step == Step::Joining) {
    go(Step::JoinLink);
    _field.emplace(_link, LINK_LIMIT);
    return;
  }
  go(Step::List, centre_target());
}

// The roster judges the name. A refused name or a failed save leaves the step and the field alone,
// so the typed text stays for another try with the reason shown under it.
void PlayerAdmin::submit_name() {
  const std::string typed = _field->text();
  const shared::PlayerRoster::Change change =
      _chosen_id.empty() ? _roster.add(typed) : _roster.rename(_chosen_id, typed);
  if (change.problem) {
    _told = name_problem_key(*change.problem);
    return;
  }
  if (change.error) {
    std::fprintf(stderr, "Tellavo: %s\n", change.error->message.c_str());
    _told = _roster.players().size() >= static_cast<std::size_t>(shared::PLAYER_LIMIT) ? "players_full"
                                                                                       : "players_not_saved";
    return;
  }
  _told.clear();
  // Adding gives an id that wasn't known before, and the Player card needs it to find its player.
  _chosen_id = change.id;
  // Button 2 is "back", so one more Return leads to the list.
  go(Step::Player, 2);
}

void PlayerAdmin::draw(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const {
  // The list is drawn in every step; a card lies over it, with a veil between them.
  draw_list(screen, fonts, texts);
  if (_step == Step::List) {
    if (!targets().empty()) shared::draw_rect_focus(screen, targets().at(_focus), COLORS.ACCENT);
    return;
  }
  shared::draw_veil(screen);
  draw_card(screen, fonts, texts);
}

void PlayerAdmin::draw_list(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const {
  const PlayerAdminLayout& p = _layout;
  screen.draw_text(fonts.large, texts.get_text("players_admin_title"), COLORS.HEADER,
                   {p.margin_x, p.title_center_y - fonts.large.height() / 2});
  shared::draw_button(screen, p.back_button, texts.get_text("players_back"), fonts.medium, COLORS.HEADER, COLORS.HEADER,
                      COLORS.WHITE);
  if (_centre) {
    shared::draw_button(screen, p.centre_button, texts.get_text(_centre->joined ? "centre_leave" : "centre_join"),
                        fonts.medium, COLORS.SOFT_BLUE, COLORS.PANEL_BORDER, COLORS.HEADER);
  }
  const auto& players = _roster.players();
  for (std::size_t i = 0; i < p.tiles.size(); ++i) {
    // Tiles past the last player can only be the "add" tile, as go() counts them.
    if (i < players.size()) {
      draw_tile(screen, fonts, p.tiles[i], players[i].name, color_from_hex(players[i].color, COLORS.HEADER));
    } else {
      shared::draw_button(screen, p.tiles[i], "+ " + texts.get_text("players_add"), fonts.medium, COLORS.SOFT_BLUE,
                          COLORS.PANEL_BORDER, COLORS.HEADER);
    }
  }
  // Under a card the note is left out, because the card shows its own messages.
  if (_step != Step::List) return;
  // One line under the tiles: the last result, else the centre joined.
  std::string note;
  shared::Color color = COLORS.DARK_GRAY;
  // A result about a player comes before one about the centre. `_told` is a text key still to be
  // looked up, while `_centre_told` is already a finished sentence.
  if (!_told.empty()) {
    note = texts.get_text_with(_told, {_told_name});
    // A removal is the one good result reported this way; the other keys tell of failures.
    color = _told == "players_removed" ? COLORS.HEADER : COLORS.ERROR;
  } else if (!_centre_told.empty()) {
    note = _centre_told;
    color = _centre_told_ok ? COLORS.HEADER : COLORS.ERROR;
  } else if (_centre && _centre->joined) {
    note = texts.get_text_with("centre_joined_to", {*_centre->joined});
  }
  const int W = screen.size().w;
  if (!note.empty()) draw_centered(screen, fonts.small, note, color, W / 2, p.note_center_y, W - 2 * p.margin_x);
}

// The text being typed or pasted, its end kept in view, and under it what is wrong with it.
void PlayerAdmin::draw_field(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const {
  const PlayerAdminLayout& p = _layout;
  shared::draw_panel(screen, p.field, COLORS.SOFT_BLUE, COLORS.HEADER, 14, 3);
  // Besides the padding, 6 pixels are kept for the cursor, a bar 3 wide drawn 2 after the text.
  const int max_w = p.field.w - 2 * FIELD_PADDING - 6;
  // The composition's width is taken off first, so the syllable being composed stays in view. In a
  // field 944 wide, 898 pixels remain, and a composition of 50 leaves 848 for the text already
  // typed.
  const std::string kept = fitted_text(fonts.medium, _field->text(), max_w - fonts.medium.measure(_field->composition()).w, true);
  const int top = p.field.centery() - fonts.medium.height() / 2;
  const Rect done = screen.draw_text(fonts.medium, kept, COLORS.BLACK, {p.field.x + FIELD_PADDING, top});
  // The composition shows in the accent of the field, where the text will go.
  const Rect composing = screen.draw_text(fonts.medium, _field->composition(), COLORS.HEADER, {done.right(), top});
  screen.fill_rounded_rect({composing.right() + 2, p.field.y + 12, 3, p.field.h - 24}, COLORS.HEADER, 0);
  // The centre's answer belongs to the link, so it isn't shown under a player's name.
  const std::string problem = !_told.empty() ? texts.get_text(_told) : _step == Step::JoinLink ? _centre_told : "";
  if (!problem.empty()) {
    const int inner = p.card.w - 2 * FIELD_PADDING;
    draw_centered(screen, fonts.small, problem, COLORS.ERROR, p.card.centerx(), p.card_note_center_y, inner);
  }
}

// Each step writes its lines and lists its labels; the buttons are then drawn together. The labels
// must stand in the order of activate()'s indexes.
void PlayerAdmin::draw_card(shared::Canvas& screen, const ScreenFonts& fonts, const LanguageManager& texts) const {
  const PlayerAdminLayout& p = _layout;
  const int inner = p.card.w - 2 * FIELD_PADDING;
  const int cx = p.card.centerx();
  shared::draw_panel(screen, p.card, COLORS.WHITE, COLORS.PANEL_BORDER, TILE_RADIUS, 2);
  const std::string name = chosen() ? chosen()->name : std::string();
  std::vector<std::string> labels;
  switch (_step) {
    case Step::Player:
      draw_centered(screen, fonts.medium, texts.get_text_with("players_name", {name}), COLORS.BLACK, cx,
                    p.card_title_center_y, inner);
      labels = {texts.get_text("players_rename"), texts.get_text("players_remove"), texts.get_text("players_back")};
      break;
    case Step::Typing:
      draw_centered(screen, fonts.medium,
                    texts.get_text(_chosen_id.empty() ? "players_name_prompt" : "players_rename_prompt"),
                    COLORS.BLACK, cx, p.card_title_center_y, inner);
      draw_field(screen, fonts, texts);
      labels = {texts.get_text("players_save"), texts.get_text("players_cancel")};
      break;
    case Step::JoinLink:
      draw_centered(screen, fonts.medium, texts.get_text("centre_link_prompt"), COLORS.BLACK, cx,
                    p.card_title_center_y, inner);
      draw_centered(screen, fonts.small, texts.get_text("centre_link_paste"), COLORS.DARK_GRAY, cx,
                    p.card_line_center_y, inner);
      draw_field(screen, fonts, texts);
      labels = {texts.get_text("centre_connect"), texts.get_text("players_cancel")};
      break;
    case Step::Joining:
      draw_centered(screen, fonts.medium, texts.get_text("centre_joining"), COLORS.BLACK, cx, p.card_title_center_y,
                    inner);
      // Shortened here first to keep the link's end; draw_centered() alone would cut that end off.
      draw_centered(screen, fonts.small, fitted_text(fonts.small, _link, inner, true), COLORS.DARK_GRAY, cx,
                    p.field.centery(), inner);
      break;
    case Step::Leave:
      draw_centered(screen, fonts.medium, texts.get_text("centre_leave_ask"), COLORS.BLACK, cx, p.card_title_center_y,
                    inner);
      draw_centered(screen, fonts.small, texts.get_text("centre_leave_note"), COLORS.DARK_GRAY, cx,
                    p.card_line_center_y, inner);
      if (_centre && _centre->joined) {
        draw_centered(screen, fonts.medium, *_centre->joined, COLORS.BLACK, cx, p.field.centery(), inner);
      }
      labels = {texts.get_text("centre_leave_yes"), texts.get_text("players_cancel")};
      break;
    case Step::Remove: {
      draw_centered(screen, fonts.medium, texts.get_text_with("players_remove_ask", {name}), COLORS.BLACK, cx,
                    p.card_title_center_y, inner);
      // The same test as in card_buttons(), so that "copy" has a label exactly where the layout
      // has a third button.
      const bool any = !_roster.record_files(_chosen_id).empty();
      // A failed copy is told first, then a finished one, and only then whether there are files at
      // all.
      const char* line = !_told.empty()        ? "players_not_copied"
                         : !_copied_to.empty() ? "players_copied"
                         : any                 ? "players_remove_files"
                                               : "players_remove_no_files";
      draw_centered(screen, fonts.small, texts.get_text(line), _told.empty() ? COLORS.DARK_GRAY : COLORS.ERROR, cx,
                    p.card_line_center_y, inner);
      // Where the files are, or where their copy went; a long path keeps its end.
      if (any && _told.empty()) {
        const std::string& folder = _copied_to.empty() ? _roster.folder_of(_chosen_id) : _copied_to;
        draw_centered(screen, fonts.small, fitted_text(fonts.small, folder, inner, true), COLORS.BLACK, cx,
                      p.field.centery(), inner);
      }
      labels = {texts.get_text("players_remove_yes")};
      if (any) labels.push_back(texts.get_text("players_copy"));
      labels.push_back(texts.get_text("players_cancel"));
      break;
    }
    case Step::RemoveForGood:
      draw_centered(screen, fonts.medium, texts.get_text("players_remove_again"), COLORS.ERROR, cx,
                    p.card_title_center_y, inner);
      draw_centered(screen, fonts.medium, texts.get_text("players_remove_again_ask"), COLORS.BLACK, cx,
                    p.field.centery(), inner);
      labels = {texts.get_text("players_remove_for_good"), texts.get_text("players_cancel")};
      break;
    case Step::List: break;
  }
  for (std::size_t i = 0; i < labels.size() && i < p.card_buttons.size(); ++i) {
    // The first button of both removal cards is red, since it leads towards deleting.
    const bool danger = i == 0 && (_step == Step::Remove || _step == Step::RemoveForGood);
    shared::draw_button(screen, p.card_buttons[i], labels[i], fonts.medium, danger ? COLORS.ERROR : COLORS.WHITE,
                        danger ? COLORS.ERROR : COLORS.PANEL_BORDER, danger ? COLORS.WHITE : COLORS.BLACK);
  }
  // A field takes the keys; the buttons beside it answer the pointer only.
  if (!_field && !p.card_buttons.empty()) {
    // The clamp keeps at() from throwing should the focus lie outside this card's buttons.
    shared::draw_rect_focus(screen, p.card_buttons.at(std::clamp(_focus, 0, static_cast<int>(p.card_buttons.size()) - 1)),
                            COLORS.ACCENT);
  }
}

}  // namespace tellavo
