// The page bridge, the state payload and the page's action words.
#include "web_dom_overlay.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <utility>

#include "choice_engine.hpp"
#include "platform_utils.hpp"
#include "ui.hpp"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace tellavo {

// --- The page ---

#ifdef __EMSCRIPTEN__

// Every call into the page swallows its failure: a missing, half-built or
// throwing bridge must never stop the game's frame loop.
EM_JS(int, tellavo_page_present, (), {
  try {
    return (typeof window !== "undefined" && window.__mirelGameUi) ? 1 : 0;
  } catch (e) {
    return 0;
  }
});

EM_JS(void, tellavo_page_focus_canvas, (), {
  try {
    var ui = window.__mirelGameUi;
    if (ui) ui.focusCanvas();
  } catch (e) {
  }
});

// Writes the word into `buffer` and returns its length in bytes, or -1 when
// the page has no action. A word too long for the buffer arrives cut short,
// which no word the game knows can be.
EM_JS(int, tellavo_page_consume_action, (char* buffer, int capacity), {
  try {
    var ui = window.__mirelGameUi;
    if (!ui) return -1;
    var word = ui.consumeAction();
    if (word === null || word === undefined || word === "" || word === false || word === 0) return -1;
    return stringToUTF8(String(word), buffer, capacity);
  } catch (e) {
    return -1;
  }
});

EM_JS(int, tellavo_page_set_players, (const char* text), {
  try {
    var ui = window.__mirelGameUi;
    if (!ui || typeof ui.setPlayers !== "function") return 0;
    ui.setPlayers(UTF8ToString(text));
    return 1;
  } catch (e) {
    return 1;
  }
});

EM_JS(void, tellavo_page_set_state, (const char* text), {
  try {
    var ui = window.__mirelGameUi;
    if (ui) ui.setState(UTF8ToString(text));
  } catch (e) {
  }
});

namespace {

class BrowserPage final : public PageBridge {
 public:
  bool present() override { return tellavo_page_present() != 0; }
  void focus_canvas() override { tellavo_page_focus_canvas(); }
  std::optional<std::string> consume_action() override {
    char buffer[256];
    const int length = tellavo_page_consume_action(buffer, static_cast<int>(sizeof buffer));
    if (length < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
  }
  void set_state(const std::string& text) override { tellavo_page_set_state(text.c_str()); }
  bool set_players(const std::string& text) override { return tellavo_page_set_players(text.c_str()) != 0; }
};

}  // namespace

std::shared_ptr<PageBridge> make_browser_page() { return std::make_shared<BrowserPage>(); }

#else

namespace {

class AbsentPage final : public PageBridge {
 public:
  bool present() override { return false; }
  void focus_canvas() override {}
  std::optional<std::string> consume_action() override { return std::nullopt; }
  void set_state(const std::string&) override {}
};

}  // namespace

std::shared_ptr<PageBridge> make_browser_page() { return std::make_shared<AbsentPage>(); }

#endif

// --- The bridge ---

namespace {

// A page implementation other than the browser's may throw; the game treats
// that like any failing page call and goes on.
template <class Call>
auto guarded(Call&& call, decltype(call()) on_failure) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    return on_failure;
  }
}

template <class Call>
void guarded(Call&& call) {
  try {
    call();
  } catch (...) {
  }
}

}  // namespace

BrowserOverlayBridge::BrowserOverlayBridge(std::shared_ptr<PageBridge> page) : _page(std::move(page)) {}

void BrowserOverlayBridge::focus() {
  if (!guarded([&] { return _page->present(); }, false)) return;
  guarded([&] { _page->focus_canvas(); });
}

std::optional<std::string> BrowserOverlayBridge::consume_action() {
  if (!guarded([&] { return _page->present(); }, false)) return std::nullopt;
  return guarded([&] { return _page->consume_action(); }, std::nullopt);
}

void BrowserOverlayBridge::sync(const json::Value& payload) {
  if (!guarded([&] { return _page->present(); }, false)) return;
  std::string text = json::to_text(payload);
  if (_cache == text) return;
  // Remembered before the call: a page that fails on this text is not sent it again.
  _cache = std::move(text);
  guarded([&] { _page->set_state(*_cache); });
}

void BrowserOverlayBridge::sync_players(const json::Value& players) {
  if (!guarded([&] { return _page->present(); }, false)) return;
  std::string text = json::to_text(players);
  if (_players_cache == text) return;
  if (guarded([&] { return _page->set_players(text); }, true)) _players_cache = std::move(text);
}

// --- Dialogs ---

bool is_active_state(std::string_view state) {
  return state != MENU_STATE && state != LEVEL_COMPLETE_STATE && state != GAME_COMPLETE_STATE &&
         state != GAME_OVER_STATE && state != LICENSE_STATE;
}

ModalRecord _capture_level_complete(const ChoiceGame& game, const std::vector<std::string>& summary_lines) {
  const LanguageManager& texts = game.language();
  return {
      .modalKicker = texts.get_text("level_complete_kicker"),
      .modalTitle = texts.get_text("level_complete_title"),
      .modalBody = texts.get_text("level_complete_body"),
      .modalLines = summary_lines,
      .primaryAction = "next",
      .primaryLabel = texts.get_text("next_level_button"),
      .secondaryAction = "menu",
      .secondaryLabel = texts.get_text("menu_button"),
  };
}

ModalRecord _capture_game_complete(const LanguageManager& texts, const std::vector<std::string>& summary_lines) {
  return {
      .modalKicker = texts.get_text("game_complete_kicker"),
      .modalTitle = texts.get_text("game_complete_title"),
      .modalBody = texts.get_text("game_complete_body"),
      .modalLines = summary_lines,
      .primaryAction = "menu",
      .primaryLabel = texts.get_text("menu_button"),
      .secondaryAction = "",
      .secondaryLabel = "",
  };
}

// The guide text itself stays out of the browser build: the dialog only says how to leave.
ModalRecord _capture_license(const LanguageManager& texts) {
  return {
      .modalKicker = texts.get_text("guide_kicker"),
      .modalTitle = texts.get_text("license_title"),
      .modalBody = texts.get_text("guide_body"),
      .modalLines = {},
      .primaryAction = "menu",
      .primaryLabel = texts.get_text("menu_button"),
      .secondaryAction = "",
      .secondaryLabel = "",
  };
}

// --- The payload ---

namespace {

// The dialog a state shows when its draw captured none.
std::optional<ModalRecord> default_modal(const ChoiceGame& game, std::string_view state) {
  if (state == LICENSE_STATE) return _capture_license(game.language());
  if (state == GAME_COMPLETE_STATE) return _capture_game_complete(game.language());
  if (state == LEVEL_COMPLETE_STATE) return _capture_level_complete(game);
  return std::nullopt;
}

json::Value block_json(const ContentBlock& block) {
  json::Object members{{"x", block.rect.x},
                       {"y", block.rect.y},
                       {"w", block.rect.w},
                       {"h", block.rect.h},
                       {"text", block.text}};
  for (const auto& [name, value] : block.style) {
    members.push_back({name, std::visit([](const auto& item) { return json::Value(item); }, value)});
  }
  return members;
}

json::Array blocks_json(const std::vector<ContentBlock>& blocks) {
  json::Array items;
  items.reserve(blocks.size());
  for (const ContentBlock& block : blocks) items.push_back(block_json(block));
  return items;
}

}  // namespace

json::Value _build_payload(const ChoiceGame& game, const OverlayCapture* capture) {
  const OverlayCapture fresh;
  const OverlayCapture& captured = capture != nullptr ? *capture : fresh;
  const std::string_view state = state_id(game.state());
  const bool active = is_active_state(state);
  const std::optional<ModalRecord> modal = captured.modal ? captured.modal : default_modal(game, state);
  const HudRecord hud = captured.hud.value_or(HudRecord{});
  const ModalRecord shown = modal.value_or(ModalRecord{});
  const bool menu_visible = state == MENU_STATE;

  return json::Object{
      {"menuVisible", menu_visible},
      {"hudVisible", active},
      {"modalVisible", modal.has_value()},
      {"blockPointer", menu_visible || modal.has_value()},
      {"leftLines", json::string_array(hud.left_lines)},
      {"rightLines", json::string_array(hud.right_lines)},
      {"centerLine", hud.center_line},
      {"contentBlocks", active ? blocks_json(game.content_blocks()) : json::Array{}},
      {"toastText", active ? captured.toast : std::string()},
      {"modalKicker", shown.modalKicker},
      {"modalTitle", shown.modalTitle},
      {"modalBody", shown.modalBody},
      {"modalLines", json::string_array(shown.modalLines)},
      {"primaryAction", shown.primaryAction},
      {"primaryLabel", shown.primaryLabel},
      {"secondaryAction", shown.secondaryAction},
      {"secondaryLabel", shown.secondaryLabel},
      // Added after the others, which keep their order and meaning: the option
      // the keyboard focus is on while the options wait for an answer, else -1.
      {"focusedOption", game.in_answer_phase() ? game.focus_index() : -1},
  };
}

// --- Page actions ---

namespace {

// Each word calls the engine's own operation, the one the keys and the pointer
// call too. A session log that start_game cannot open is reported on the
// console and the game plays on, as natively; nothing here ends the frame loop.
void start_game(ChoiceGame& game) { game.start_game(InputSource::Page); }
void advance_level(ChoiceGame& game) { game.next_level(); }
void go_to_menu(ChoiceGame& game) { game.back_to_menu(InputSource::Page); }
void open_guide(ChoiceGame& game) { game.open_guide(); }

struct ActionRule {
  std::string_view word;
  std::vector<std::string> states;  // the states in which the word is accepted
  void (*effect)(ChoiceGame&);
};

std::vector<ActionRule> action_rules() {
  return {
      {"start", {MENU_STATE}, start_game},
      {"next", {LEVEL_COMPLETE_STATE}, advance_level},
      {"menu", {LEVEL_COMPLETE_STATE, GAME_COMPLETE_STATE, LICENSE_STATE}, go_to_menu},
      {"restart", {GAME_OVER_STATE}, start_game},
      {"guide", {MENU_STATE}, open_guide},
      // The page's "그만하기" and its Back: what Escape does during a question.
      {"stop", {std::string(state_id(GameState::PLAYING)), std::string(state_id(GameState::FEEDBACK))}, go_to_menu},
  };
}

constexpr std::string_view SCREEN_WORD = "screen ";

}  // namespace

std::optional<shared::Size> page_size_from_word(std::string_view word) {
  if (word.substr(0, SCREEN_WORD.size()) != SCREEN_WORD) return std::nullopt;
  const std::string_view size = word.substr(SCREEN_WORD.size());
  const std::size_t by = size.find('x');
  if (by == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<int> {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value <= 0 || value > 100000) {
      return std::nullopt;
    }
    return value;
  };
  const std::optional<int> width = number(size.substr(0, by));
  const std::optional<int> height = number(size.substr(by + 1));
  if (!width || !height) return std::nullopt;
  return shared::Size{*width, *height};
}

void _handle_action(ChoiceGame& game, const std::optional<std::string>& action, BrowserOverlayBridge& bridge) {
  if (!action) return;
  // The page's shape, in every state; the keyboard focus stays where the page has it.
  if (const std::optional<shared::Size> page = page_size_from_word(*action)) {
    game.resize_screen(web_screen_for_page(*page));
    return;
  }
  // Who plays, and the family's changes to the players: on the menu only, and
  // answered in the players' JSON; the focus stays in the page's own field.
  if (game.handle_player_word(*action)) return;
  const std::string_view state = state_id(game.state());
  for (const ActionRule& rule : action_rules()) {
    if (rule.word != *action) continue;
    if (std::find(rule.states.begin(), rule.states.end(), state) == rule.states.end()) return;
    rule.effect(game);
    bridge.focus();
    return;
  }
}

// --- Installation ---

namespace {

// What installation attaches to one game. The game's update and draw slots and
// its renderer's slots hold it, so it lives exactly as long as the game.
struct InstalledOverlay {
  InstalledOverlay(ChoiceGame& game, std::shared_ptr<PageBridge> page) : game(game), bridge(std::move(page)) {}

  void update() {
    _handle_action(game, bridge.consume_action(), bridge);
    kept_update();
  }

  void draw() {
    _mirel_overlay_capture = OverlayCapture{};
    kept_draw();
    bridge.sync(_build_payload(game, &_mirel_overlay_capture));
    bridge.sync_players(game.players().page_json());
  }

  ChoiceGame& game;
  BrowserOverlayBridge bridge;
  OverlayCapture _mirel_overlay_capture;
  std::function<void()> kept_update;
  std::function<void()> kept_draw;
};

// The six screens the page shows in place of the canvas: each call only
// records its texts for this frame's payload.
void capture_renderer(UIRenderer& ui, const std::shared_ptr<InstalledOverlay>& overlay) {
  ui.draw_menu = [] { _noop(); };
  ui.draw_top_bar = [overlay](const Lines& left_lines, const std::optional<std::string>& center_line,
                              const std::optional<Lines>& right_lines) {
    overlay->_mirel_overlay_capture.hud = HudRecord{left_lines, _safe_text(center_line), right_lines.value_or(Lines{})};
  };
  ui.draw_feedback = [overlay](const std::string& text, shared::Color) { overlay->_mirel_overlay_capture.toast = text; };
  ui.draw_level_complete = [overlay](const Lines& summary_lines, bool) {
    overlay->_mirel_overlay_capture.modal = _capture_level_complete(overlay->game, summary_lines);
  };
  ui.draw_game_complete = [overlay](const Lines& summary_lines) {
    overlay->_mirel_overlay_capture.modal = _capture_game_complete(overlay->game.language(), summary_lines);
  };
  ui.draw_license = [overlay](int) {
    overlay->_mirel_overlay_capture.modal = _capture_license(overlay->game.language());
  };
}

}  // namespace

ChoiceGame& apply_web_dom_overlay(ChoiceGame& game, const std::string& bundle) {
  if (!game.options.in_page()) return game;
  return apply_web_dom_overlay(game, bundle, make_browser_page());
}

// `bundle` would pick the family's status-bar rules; this game has none.
ChoiceGame& apply_web_dom_overlay(ChoiceGame& game, const std::string&, std::shared_ptr<PageBridge> page) {
  // Whether the game is the browser's was settled once, when it was built.
  if (!game.options.in_page()) return game;
  auto overlay = std::make_shared<InstalledOverlay>(game, std::move(page));
  capture_renderer(game.renderer(), overlay);
  overlay->kept_update = game.update;
  overlay->kept_draw = game.draw;
  game.update = [overlay] { overlay->update(); };
  game.draw = [overlay] { overlay->draw(); };
  return game;
}

}  // namespace tellavo
