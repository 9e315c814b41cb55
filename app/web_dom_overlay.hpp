// The browser build's bridge to our page: the page draws the menu, the status
// bar, the toast, the dialogs and every text from a JSON state payload, and
// hands back short action words ("start", "next", "menu", "guide", "stop"), and
// "screen WxH" whenever its own size in CSS pixels changes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "constants.hpp"
#include "geometry.hpp"
#include "json_text.hpp"

namespace tellavo {

class ChoiceGame;
class LanguageManager;

inline const std::string MENU_STATE{state_id(GameState::MENU)};
inline const std::string LEVEL_COMPLETE_STATE{state_id(GameState::LEVEL_COMPLETE)};
inline const std::string GAME_COMPLETE_STATE{state_id(GameState::GAME_COMPLETE)};
inline const std::string LICENSE_STATE{state_id(GameState::LICENSE)};
// This game has no game-over state; the word that belongs to it never applies.
inline const std::string GAME_OVER_STATE{"game_over"};

// A state in which a question is on show ("playing", "feedback").
bool is_active_state(std::string_view state);

// The status bar of one frame.
struct HudRecord {
  std::vector<std::string> left_lines;
  std::string center_line;
  std::vector<std::string> right_lines;
};

// One dialog. An empty action word means no such button.
struct ModalRecord {
  std::string modalKicker;
  std::string modalTitle;
  std::string modalBody;
  std::vector<std::string> modalLines;
  std::string primaryAction;
  std::string primaryLabel;
  std::string secondaryAction;
  std::string secondaryLabel;
};

// What one frame's renderer calls left for the page: fresh at the start of
// every draw, complete when the payload is built right after it.
struct OverlayCapture {
  std::optional<HudRecord> hud;
  std::string toast;
  std::optional<ModalRecord> modal;
};

// The page's window.__mirelGameUi, one method per operation. Each call looks
// the bridge up afresh, so a bridge the page installs late or replaces is
// found on the next call.
class PageBridge {
 public:
  virtual ~PageBridge() = default;
  // The page has installed its bridge.
  virtual bool present() = 0;
  virtual void focus_canvas() = 0;
  // The page's next action word in its text form; nothing for none.
  virtual std::optional<std::string> consume_action() = 0;
  virtual void set_state(const std::string& text) = 0;
  // The players' JSON (Players::page_json); false when the page has no place
  // for it yet (players.js not loaded), so it is offered again.
  virtual bool set_players(const std::string& text) {
    (void)text;
    return false;
  }
};

// The real page in the browser build; natively a page that is never there.
std::shared_ptr<PageBridge> make_browser_page();

// The game's handle on the page: focus, actions, and the payload sent only
// when its text changed since the last one handed over.
class BrowserOverlayBridge {
 public:
  explicit BrowserOverlayBridge(std::shared_ptr<PageBridge> page);

  void focus();
  std::optional<std::string> consume_action();
  void sync(const json::Value& payload);
  // The same for the players' JSON, which the page takes beside the payload.
  void sync_players(const json::Value& players);

 private:
  std::shared_ptr<PageBridge> _page;
  std::optional<std::string> _cache;  // the text last handed to the page, sent or not
  std::optional<std::string> _players_cache;  // the players' text the page last took
};

inline std::string _safe_text(const std::string& text) { return text; }
inline std::string _safe_text(const std::optional<std::string>& value) { return value.value_or(std::string()); }
inline std::string _safe_text(long long number) { return std::to_string(number); }

template <class... Args>
void _noop(const Args&...) {}

// The three dialogs, with their fixed texts and the summary lines given.
ModalRecord _capture_level_complete(const ChoiceGame& game, const std::vector<std::string>& summary_lines = {});
ModalRecord _capture_game_complete(const LanguageManager& texts, const std::vector<std::string>& summary_lines = {});
ModalRecord _capture_license(const LanguageManager& texts);

// The state payload for the game's state and one frame's captures; a null
// capture counts as a fresh one. Changes nothing.
json::Value _build_payload(const ChoiceGame& game, const OverlayCapture* capture);

// The page's size in "screen 390x844"; nothing for any other word.
std::optional<shared::Size> page_size_from_word(std::string_view word);

// Applies one page word when the game's state accepts it, then gives the
// keyboard focus back to the canvas; any other word is dropped untouched.
// A "screen" word lays the game out for the page's shape, in any state,
// and leaves the focus alone.
void _handle_action(ChoiceGame& game, const std::optional<std::string>& action, BrowserOverlayBridge& bridge);

// Turns a game built in browser mode (EngineOptions::web_mode, settled once
// at construction) into its browser form and returns it: the six renderer
// operations and the game's update and draw are replaced on this instance.
// A game built for the canvas is returned as it is.
ChoiceGame& apply_web_dom_overlay(ChoiceGame& game, const std::string& bundle);
// The same on the given page, in either build (the native tests use a fake page).
ChoiceGame& apply_web_dom_overlay(ChoiceGame& game, const std::string& bundle, std::shared_ptr<PageBridge> page);

}  // namespace tellavo
