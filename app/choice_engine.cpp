// The engine's state machine, input handling, layout, sessions and drawing.
#include "choice_engine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include <SDL.h>
#include <SDL_image.h>

#include "focus_ring.hpp"
#include "log_folder.hpp"
#include "senior_helpers.hpp"
#include "trial_record.hpp"

namespace tellavo {

namespace {

using shared::Font;
using shared::Rect;

// Runs a multiple-choice question game as a state machine over GameState. Each _frame counts owed
// timers down, hands input to the operations that change _state, then updates and draws what that
// state asks for. A level goes through _start_level, _prepare_trial and choose_option, and when
// the feedback timer runs out _advance_after_feedback picks the next question or a summary. A
// session opens with the first level and ends in finish_session; players can't be switched while
// it is open, because its records belong to one player. Gameplay texts go through GameplayText, to
// the canvas or to page blocks.
GameWindow open_game_window(const GameIdentity& identity, const EngineOptions& options) {
  setup_media_environment();
  return GameWindow(identity.CAPTION, {options.display.SCREEN_WIDTH, options.display.SCREEN_HEIGHT},
                    !IS_WEB_PLATFORM);
}

std::string log_dir_for(const EngineOptions& options) {
  return options.log_dir.empty() ? session_log_folder().path : options.log_dir;
}

std::string icon_dir_for(const EngineOptions& options) {
  return options.icon_dir.empty() ? get_resource_path(join_path("assets", "icons")) : options.icon_dir;
}

// The cast cuts towards zero, so 1999.9 ms counts as 1999. Both points come from the steady clock,
// which a change of the system time doesn't move.
long long milliseconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// These words go into the trial records as the input field. The return after the switch covers a
// value outside the enumeration.
const char* input_name(InputSource source) {
  switch (source) {
    case InputSource::Key: return "key";
    case InputSource::Mouse: return "mouse";
    case InputSource::Touch: return "touch";
    case InputSource::Page: return "page";
  }
  return "key";
}

}  // namespace

// Red 255, green 128, blue 0 gives "#ff8000". The masks hold each channel to two hex digits, so
// the text is always seven characters and fills the buffer exactly with its terminator.
std::string _css_color(shared::Color color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", color.r & 0xff, color.g & 0xff, color.b & 0xff);
  return text;
}

// --- Where the gameplay texts go ---

// The gameplay screen hands every text it shows to one of these, chosen when
// the game is built: the canvas draws it, or the page gets it as a content
// block and the canvas stays without text.
class GameplayText {
 public:
  // The game owns its target through a pointer to this base, so the destructor has to be virtual.
  virtual ~GameplayText() = default;
  virtual void begin_frame() {}
  // A text centred in `rect`, wrapped to its width.
  virtual void centered(Rect rect, const std::string& text, Font& font, int font_size, int weight) = 0;
  // The label an option button carries on the canvas.
  virtual std::string option_label(Rect rect, const std::string& text, int font_size) = 0;
  // The prompt of a question whose picture could not be loaded.
  virtual void prompt_without_picture(Rect rect, const std::string& text, Font& font) = 0;
  // Handed out by reference: with the page target the contents last until the next begin_frame
  // clears them.
  virtual const std::vector<ContentBlock>& blocks() const = 0;
};

namespace {

// Draws at once and keeps nothing, so it ignores the size and weight: the font passed in already
// settles how the text looks. It holds a reference to the canvas, which must outlive it.
class CanvasText final : public GameplayText {
 public:
  explicit CanvasText(shared::Canvas& screen) : _screen(screen) {}
  void centered(Rect rect, const std::string& text, Font& font, int, int) override {
    shared::draw_wrapped_text(_screen, text, font, COLORS.BLACK, rect);
  }
  std::string option_label(Rect, const std::string& text, int) override { return text; }
  void prompt_without_picture(Rect rect, const std::string& text, Font& font) override {
    shared::draw_wrapped_text(_screen, text, font, COLORS.BLACK, rect);
  }
  const std::vector<ContentBlock>& blocks() const override { return _none; }

 private:
  shared::Canvas& _screen;
  // Stays empty; it exists because blocks() returns a reference and needs an object that lives as
  // long as this one.
  const std::vector<ContentBlock> _none;
};

// Collects a frame's texts with their rectangles and styles and draws none of them. The fonts it
// is passed are unused, as the page sets its type from the size and weight in the style.
class PageText final : public GameplayText {
 public:
  // Without this each drawn frame would add its texts to those of the frames before.
  void begin_frame() override { _blocks.clear(); }
  void centered(Rect rect, const std::string& text, Font&, int font_size, int weight) override {
    add(rect, text,
        {{"fontSize", font_size},
         {"fontWeight", weight},
         {"color", _css_color(COLORS.BLACK)},
         {"paddingX", 16},
         {"paddingY", 10},
         {"lineHeight", 1.25}});
  }
  std::string option_label(Rect rect, const std::string& text, int font_size) override {
    add(rect, text,
        {{"fontSize", font_size},
         {"fontWeight", 800},
         {"color", _css_color(COLORS.BLACK)},
         {"paddingX", 14},
         {"paddingY", 8},
         {"lineHeight", 1.15}});
    // The empty label makes _draw_gameplay draw the button without text; the words have just gone
    // into a block instead.
    return {};
  }
  // The page shows nothing in the picture's place.
  void prompt_without_picture(Rect, const std::string&, Font&) override {}
  const std::vector<ContentBlock>& blocks() const override { return _blocks; }

 private:
  void add(Rect rect, const std::string& text, std::vector<std::pair<std::string, ContentBlock::Value>> style) {
    if (!text.empty()) _blocks.push_back({rect, text, std::move(style)});
  }
  std::vector<ContentBlock> _blocks;
};

std::unique_ptr<GameplayText> text_target_for(const EngineOptions& options, shared::Canvas& screen) {
  if (options.in_page()) return std::make_unique<PageText>();
  return std::make_unique<CanvasText>(screen);
}

}  // namespace

// --- Construction and the frame loop ---

ChoiceGame::ChoiceGame(GameIdentity identity_, std::unique_ptr<QuestionSet> content, EngineOptions options_)
    : identity(std::move(identity_)),
      options(std::move(options_)),
      _window(open_game_window(identity, options)),
      _screen(_window.canvas()),
      _level_manager(std::move(content)),
      _ui_renderer(std::make_unique<UIRenderer>(_screen, _language_manager, options.display)),
      _text(text_target_for(options, _screen)),
      _feedback_duration(options.in_page() ? std::min(FEEDBACK_DURATION, FPS) : FEEDBACK_DURATION),
      _icon_dir(icon_dir_for(options)),
      _display(options.display),
      _players(log_dir_for(options)),
      _records(_records_for(_players.log_dir(), "")) {
  // Both are replaceable hooks that _frame calls for the current step. The lambdas capture this,
  // so the game has to stay at the address where it was built.
  update = [this] { _builtin_update(); };
  draw = [this] { _builtin_draw(); };
  // Needs _records to exist already, since recovering left sessions begins with the guest's
  // records made in the initialiser list. It also loads the player list, which the test for any
  // players below relies on.
  _use_players_of(_centre() != nullptr && _centre()->joined_centre_name().has_value());
  // With players on the device the canvas asks who plays first; the page asks on its own start screen.
  if (_players.any() && !options.in_page()) open_players();
}

ChoiceGame::~ChoiceGame() = default;

bool ChoiceGame::frame(int steps) {
  return _frame(steps, [this] { return handle_events(); });
}

bool ChoiceGame::frame(const std::vector<InputEvent>& events, int steps) {
  return _frame(steps, [&] { return handle_input(events); });
}

bool ChoiceGame::frame_from(const EventSource& events, int steps) {
  return _frame(steps, [&] { return _handle_from(events); });
}

// With steps of zero or less nothing is handled, updated or drawn, and the game goes on. With
// three steps, two run _builtin_update before the input and the third is the update() after it, so
// the timers move by three while input and drawing happen once.
bool ChoiceGame::_frame(int steps, const std::function<bool()>& handle) {
  if (steps <= 0) return true;
  // The further steps a late frame owes stand for time that passed before its
  // events: they only count the timers down, and they come first, so that a
  // toast the frame's input starts keeps its full time on screen.
  const GameState shown = _state;
  for (int owed = 1; owed < steps; ++owed) _builtin_update();
  // The owed steps may have ended a toast and brought up the next question before it was ever
  // drawn. A press or confirm key in this frame was meant for the old screen, so _handle_key and
  // _pointer_pressed drop it while this flag is set.
  _screen_unseen = _state != shown;
  const bool running = handle();
  _screen_unseen = false;
  update();
  draw();
  _trace_state_change();
  return running;
}

void ChoiceGame::_trace_line(const std::string& line) const {
  if (options.trace) std::fprintf(stderr, "tellavo-trace: %s\n", line.c_str());
}

// Compares with the last state traced, so a state that lasts many frames gives one line. A state
// entered and left within one frame gives none.
void ChoiceGame::_trace_state_change() {
  if (!options.trace || _traced_state == _state) return;
  _traced_state = _state;
  _trace_line("state " + std::string(state_id(_state)));
}

// A quit still gets its last update and drawing, because _frame returns the answer of the input
// handling only after both.
void ChoiceGame::run() {
  bool running = true;
  while (running) {
    running = frame();
    _clock.tick(FPS);
  }
}

const std::vector<ContentBlock>& ChoiceGame::content_blocks() const { return _text->blocks(); }

// --- Events: the transition table, calling the operations ---

bool ChoiceGame::handle_events() {
  // Stops at the first event that ends the game and leaves those behind it in SDL's queue.
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (!_handle_one(input_from_sdl(event, _screen.size()))) return false;
  }
  return true;
}

// Wraps the list as an event source that gives one event per call and nullopt at its end. The
// lambda refers to local variables, which is sound because _handle_from uses it only during this
// call.
bool ChoiceGame::handle_input(const std::vector<InputEvent>& events) {
  std::size_t next = 0;
  return _handle_from([&]() -> std::optional<InputEvent> {
    if (next == events.size()) return std::nullopt;
    return events[next++];
  });
}

bool ChoiceGame::_handle_from(const EventSource& events) {
  while (const std::optional<InputEvent> event = events()) {
    if (!_handle_one(placed_input(*event, _screen.size()))) return false;
  }
  return true;
}

// Returns false only for Quit; an ignored or swallowed event still returns true. Quit is kept out
// of the management's branch so that it reaches finish_session from every state.
bool ChoiceGame::_handle_one(const InputEvent& event) {
  // The management takes every key, press and text for its own steps.
  if (!IS_WEB_PLATFORM && _state == GameState::PLAYER_ADMIN && event.kind != InputEvent::Kind::Quit) {
    InputEvent placed = event;
    if (event.kind == InputEvent::Kind::PointerPress) {
      placed.pointer.pixel = touch_pos_with_metrics(event.pointer, _screen.size(), false, std::nullopt);
      // A press that falls on no canvas point is swallowed here and never reaches the management.
      if (!placed.pointer.pixel) return true;
    }
    if (event.kind == InputEvent::Kind::KeyDown && event.key == Key::Paste) {
      _player_admin->paste(clipboard_text());
      return true;
    }
    _apply_player_admin(_player_admin->input(placed));
    return true;
  }
  switch (event.kind) {
    case InputEvent::Kind::Quit:
      finish_session("stopped");
      return false;
    case InputEvent::Kind::KeyDown:
      _handle_key(event.key);
      break;
    case InputEvent::Kind::PointerPress:
      // A press without a canvas position is ignored, since there is nothing to compare with the
      // targets.
      if (event.pointer.pixel) {
        _pointer_pressed(*event.pointer.pixel, event.is_touch() ? InputSource::Touch : InputSource::Mouse);
      }
      break;
    case InputEvent::Kind::Wheel:
      if (_state == GameState::LICENSE) scroll_guide(event.wheel_y);
      break;
    case InputEvent::Kind::TextInput:
    case InputEvent::Kind::TextEditing:
    case InputEvent::Kind::Other:
      break;
  }
  return true;
}

// The progress view and the player screen take their keys before anything else, so M, I, P and
// Escape mean there what those views decide. For the other states, the tests further down decide
// which keys work where.
void ChoiceGame::_handle_key(Key key) {
  if (!IS_WEB_PLATFORM && _state == GameState::PROGRESS) {
    _apply_progress(_progress_view->key(key), InputSource::Key);
    return;
  }
  if (!IS_WEB_PLATFORM && _state == GameState::PLAYERS) {
    _apply_player_screen(_player_screen->key(key));
    return;
  }
  // The family's key; the page has its own button for it.
  if (key == Key::M) {
    if (_state == GameState::MENU && !options.in_page()) open_player_admin();
    return;
  }
  if (key == Key::I) {
    if (_state == GameState::MENU) open_guide();
    return;
  }
  // The page has its own progress view, opened from its own start screen.
  if (key == Key::P) {
    if (_state == GameState::MENU && !options.in_page()) open_progress();
    return;
  }
  if (key == Key::Escape) {
    if (_state == GameState::LICENSE) {
      leave_guide();
    } else if (_state == GameState::PLAYING || _state == GameState::FEEDBACK) {
      back_to_menu(InputSource::Key);
    }
    return;
  }
  if (auto arrow = arrow_of(key)) {
    if (in_answer_phase()) move_focus(*arrow);
    return;
  }
  if (key != Key::Space && key != Key::Return) return;
  // Only the confirm keys are held back for an unseen screen; arrows, Escape and the menu's
  // letters have been dealt with above.
  if (_screen_unseen) return;
  if (_state == GameState::MENU) {
    start_game(InputSource::Key);
  } else if (_state == GameState::PLAYING && _level_study_active()) {
    show_next_study_screen();
  } else if (_state == GameState::PLAYING && _study_phase) {
    end_study();
  } else if (_state == GameState::PLAYING) {
    choose_option(_keyboard_focus_index, InputSource::Key);
  } else if (_state == GameState::LEVEL_COMPLETE) {
    next_level();
  } else if (_state == GameState::GAME_COMPLETE) {
    back_to_menu(InputSource::Key);
  }
}

// Most screens take a press anywhere as "go on". While answering, only a press inside an option's
// rectangle counts, and one between the options does nothing.
void ChoiceGame::_pointer_pressed(shared::Point pointer_pos, InputSource source) {
  if (_screen_unseen) return;
  switch (_state) {
    case GameState::MENU:
      // The progress view's line is ours, added to the menu, and the one place
      // there a press does not start a game; the page has a button of its own.
      // Likewise the switch target, while players exist.
      if (!options.in_page() && _ui_renderer->progress_key_target().collidepoint(pointer_pos)) {
        open_progress();
      } else if (const auto target = player_switch_target(); target && target->collidepoint(pointer_pos)) {
        open_players();
      } else {
        start_game(source);
      }
      return;
    case GameState::PLAYING:
      if (_level_study_active()) {
        show_next_study_screen();
      } else if (_study_phase) {
        end_study();
      } else {
        for (std::size_t i = 0; i < _layout_rects.option_rects.size(); ++i) {
          if (_layout_rects.option_rects[i].collidepoint(pointer_pos)) {
            choose_option(static_cast<int>(i), source);
            return;
          }
        }
      }
      return;
    case GameState::LEVEL_COMPLETE:
      next_level();
      return;
    case GameState::GAME_COMPLETE:
      back_to_menu(source);
      return;
    case GameState::LICENSE:
      leave_guide();
      return;
    case GameState::PROGRESS:
      if constexpr (!IS_WEB_PLATFORM) _apply_progress(_progress_view->press(pointer_pos), source);
      return;
    case GameState::PLAYERS:
      if constexpr (!IS_WEB_PLATFORM) _apply_player_screen(_player_screen->press(pointer_pos));
      return;
    case GameState::PLAYER_ADMIN:  // handled whole in _handle_one
    // A press during the toast is dropped, so it can neither answer twice nor cut the toast short.
    case GameState::FEEDBACK:
      return;
  }
}

void ChoiceGame::_apply_progress(ProgressView::Outcome outcome, InputSource source) {
  switch (outcome) {
    case ProgressView::Outcome::Stay: return;
    case ProgressView::Outcome::Back: leave_progress(); return;
    case ProgressView::Outcome::StartGame:
      // The view is closed first because leave_progress sets the menu state; after start_game it
      // would overwrite the question just prepared.
      leave_progress();
      start_game(source);
      return;
  }
}

void ChoiceGame::_apply_player_admin(PlayerAdmin::Outcome outcome) {
  switch (outcome) {
    case PlayerAdmin::Outcome::Stay: return;
    case PlayerAdmin::Outcome::Back: leave_player_admin(); return;
    case PlayerAdmin::Outcome::Join: start_joining_centre(_player_admin->link_to_join()); return;
    case PlayerAdmin::Outcome::Leave: leave_joined_centre(); return;
  }
}

void ChoiceGame::_apply_player_screen(const PlayerScreen::Outcome& outcome) {
  switch (outcome.kind) {
    case PlayerScreen::Outcome::Kind::Stay: return;
    case PlayerScreen::Outcome::Kind::Choose: choose_player(outcome.player_id); return;
    case PlayerScreen::Outcome::Kind::Manage: open_player_admin(); return;
    case PlayerScreen::Outcome::Kind::Back:
      _player_screen.reset();
      _state = GameState::MENU;
      return;
  }
}

// --- The operations ---

void ChoiceGame::start_game(InputSource source) {
  // The scores below span all levels of one game, so they are cleared here and not in
  // _start_level, which also runs for each later level.
  if (source == InputSource::Page) _forget_carried_texts();
  _total_score = 0;
  _total_trials = 0;
  _start_level(0);
}

// Has no upper check of its own: once the index equals the number of screens, _level_study_active
// turns false and the question that _start_level already prepared appears.
void ChoiceGame::show_next_study_screen() { _study_index += 1; }

// Ends the study time and starts the answer time. For a question prepared at 0 s, study ended at 4
// s and an option chosen at 6.5 s, the record gets study_ms 4000 and answer_ms 2500.
void ChoiceGame::end_study() {
  _study_phase = false;
  _options_shown_at = std::chrono::steady_clock::now();
}

// Refuses a choice outside the answer phase or beyond the options on show. It leaves the state at
// FEEDBACK, so a second choice for the same question fails the first test and can't be counted
// twice.
void ChoiceGame::choose_option(int option_index, InputSource source) {
  if (!in_answer_phase()) return;
  if (option_index < 0 || option_index >= static_cast<int>(_layout_rects.option_rects.size())) return;
  const auto chosen_at = std::chrono::steady_clock::now();
  const bool is_correct = _level_manager->check_answer(option_index);
  _trace_line("choice " + std::to_string(option_index) + (is_correct ? " right" : " wrong"));
  _total_trials += 1;
  if (is_correct) {
    _total_score += 1;
    _records->logger.increment("correct_actions");
    _set_feedback("correct", COLORS.SUCCESS);
  } else {
    _records->logger.increment("wrong_actions");
    _set_feedback("wrong", COLORS.ERROR);
  }
  _records->logger.set_metric("score", _total_score);
  _records->recorder.answered(trial_fields({
      .info = _level_manager->get_level_info(),
      .trial = _level_manager->get_current_trial(),
      .chosen_index = option_index,
      .correct = is_correct,
      .study_ms = milliseconds_between(_digits_shown_at, _options_shown_at),
      .answer_ms = milliseconds_between(_options_shown_at, chosen_at),
      .input = input_name(source),
  }));
  // Comes after the recorder has the answer, so that a woken sender can find it.
  if (_centre()) _centre()->rows_written();
  // Tells _advance_after_feedback to move on when the toast ends; without it the same question
  // would come back.
  _pending_advance = true;
  _state = GameState::FEEDBACK;
}

void ChoiceGame::move_focus(shared::ArrowKey arrow) {
  _keyboard_focus_index = shared::move_rect_focus(_layout_rects.option_rects, _keyboard_focus_index, arrow);
}

// The session opened for the first level is still active here, so _start_level goes on in it and
// the whole game is one session.
void ChoiceGame::next_level() {
  _level_manager->next_level();
  _start_level(_level_manager->current_level());
}

// No session runs on a summary or in the guide, so finishing one there writes nothing.
void ChoiceGame::back_to_menu(InputSource source) {
  finish_session("stopped");
  // Escape can cut a toast short. A timer left running would count on in the menu and hold back
  // the record notice, which waits for it to reach zero.
  _feedback_timer = 0;
  if (source == InputSource::Page) _forget_carried_texts();
  _state = GameState::MENU;
}

void ChoiceGame::open_guide() { _state = GameState::LICENSE; }

// --- Who plays ---

// The browser build's page has its own player screens: the canvas's are left out of it.
void ChoiceGame::open_players() {
  if constexpr (IS_WEB_PLATFORM) return;
  // Switching players swaps the records, so the tiles open only between sessions.
  if (_session_active || options.in_page()) return;
  // A centre's list is kept fresh by the sender; between games is when it is read again.
  if (_centre_players) {
    for (const std::string& line : _players.load()) std::fprintf(stderr, "Tellavo: %s\n", line.c_str());
    // True from settle() means the player in use is no longer the one the records were made for,
    // so they have to be remade.
    if (_players.settle()) _use_current_players_records();
  }
  const LineSizes lines = _ui_renderer->line_sizes();
  std::vector<PlayerTile> tiles = player_tiles(_players.roster().players(), _language_manager);
  // Computed before the tiles are moved into the screen, because it needs their number.
  PlayerScreenLayout layout = player_screen_layout(_screen.size(), lines, static_cast<int>(tiles.size()));
  if (options.trace) {
    std::string line = "players tiles";
    for (const Rect& r : layout.tiles) {
      line += " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) + " " +
              std::to_string(r.h);
    }
    _trace_line(line);
  }
  _player_screen = std::make_unique<PlayerScreen>(std::move(tiles), std::move(layout), _players.current_id());
  _state = GameState::PLAYERS;
}

// An empty id chooses the guest. An id the list refuses leaves the screen open and the state as it
// was. Choosing the player already in use closes the screen but keeps the records object.
void ChoiceGame::choose_player(const std::string& id) {
  if (_session_active) return;
  const std::string before = _players.current_id();
  if (!_players.choose(id)) return;
  if (_players.current_id() != before) _use_current_players_records();
  _player_screen.reset();
  _state = GameState::MENU;
  _trace_line("player " + (id.empty() ? std::string("guest") : id));
  if (const auto target = player_switch_target()) {
    _trace_line("player switch " + std::to_string(target->x) + " " + std::to_string(target->y) + " " +
                std::to_string(target->w) + " " + std::to_string(target->h));
  }
}

void ChoiceGame::open_player_admin() {
  if constexpr (IS_WEB_PLATFORM) return;
  if (_session_active || options.in_page()) return;
  // Remembered so that leave_player_admin can go back to the tiles. Coming from anywhere else
  // counts as the menu, and a successful join later changes this to the tiles.
  _state_before_admin = _state == GameState::PLAYERS ? GameState::PLAYERS : GameState::MENU;
  _player_screen.reset();
  _player_admin = _new_player_admin();
  _state = GameState::PLAYER_ADMIN;
  // Text input, with the IME's editing, only while a name can be typed.
  SDL_StartTextInput();
}

// The browser build has none: its page joins through the hub's own join page.
CentreMembership* ChoiceGame::_centre() const {
  // Also nullptr where the program set no centre in the options, so callers test it before each
  // use.
  if constexpr (IS_WEB_PLATFORM) return nullptr;
  return options.centre;
}

// Over the list in use; with the centre's controls where the program can join a centre.
std::unique_ptr<PlayerAdmin> ChoiceGame::_new_player_admin() {
  std::optional<CentreControls> centre;
  if (_centre()) {
    const shared::Font& font = *_ui_renderer->font_medium;
    // The button takes the wider of the two labels, so the same rectangle fits whether it offers
    // joining or leaving.
    centre = CentreControls{_centre()->joined_centre_name(),
                            std::max(font.measure(_language_manager.get_text("centre_join")).w,
                                     font.measure(_language_manager.get_text("centre_leave")).w),
                            _ui_renderer->font_large->measure(_language_manager.get_text("players_admin_title")).w};
  }
  auto admin = std::make_unique<PlayerAdmin>(_players.roster(), _screen.size(), _ui_renderer->line_sizes(),
                                             options.copy_dir.empty() ? documents_folder() : options.copy_dir, centre);
  if (centre) {
    const Rect& r = admin->layout().centre_button;
    _trace_line("admin centre " + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) + " " +
                std::to_string(r.h));
  }
  return admin;
}

// Joining waits on the network: the management shows its waiting line, and
// update() takes the outcome once it is there.
void ChoiceGame::start_joining_centre(const std::string& link) {
  if constexpr (IS_WEB_PLATFORM) return;
  if (!_centre() || !_player_admin) return;
  // A join that is already running refuses a second one. The management is answered at once, or it
  // would wait for a join that never started.
  if (!_centre()->begin_join(link)) {
    _player_admin->centre_answered({false, _language_manager.get_text("centre_unreachable")},
                                   _centre()->joined_centre_name());
    return;
  }
  _trace_line("centre joining");
}

// Asked on every built-in update, and it returns early unless the management is at its Joining
// step. An empty outcome means the network is still busy, so it simply asks again next time.
void ChoiceGame::_take_join_outcome() {
  if constexpr (IS_WEB_PLATFORM) return;
  if (!_centre() || !_player_admin || _player_admin->step() != PlayerAdmin::Step::Joining) return;
  const std::optional<JoinOutcome> outcome = _centre()->take_join_outcome();
  if (!outcome) return;
  _trace_line(outcome->ok ? "centre joined" : "centre not joined");
  if (outcome->ok) {
    // Has to come before centre_answered: it replaces _player_admin with one built over the
    // centre's list, and an answer given to the old object would be lost with it.
    _use_players_of(true);
    _state_before_admin = GameState::PLAYERS;  // the centre's players, to choose who plays
  }
  _player_admin->centre_answered(*outcome, _centre()->joined_centre_name());
}

void ChoiceGame::leave_joined_centre() {
  if constexpr (IS_WEB_PLATFORM) return;
  if (!_centre() || !_player_admin) return;
  const JoinOutcome outcome = _centre()->leave();
  _trace_line(outcome.ok ? "centre left" : "centre not left");
  // The records and the list follow only a leave that worked. Here too the management is rebuilt
  // before it is given the answer.
  if (outcome.ok) _use_players_of(false);
  _player_admin->centre_answered(outcome, _centre()->joined_centre_name());
}

// The one place the players in use follow the centre: at the start, and
// when this device joins or leaves one between games. A player of the list
// left behind leaves the guest playing; the sessions the new list's players
// left open are recovered, as at the start.
void ChoiceGame::_use_players_of(bool centre) {
  // Read before _players may be replaced below, as the new object no longer knows who was playing.
  const bool guest_plays = _players.current_id().empty();
  // The page joins a centre on its own: the browser build keeps the device's list.
  if constexpr (!IS_WEB_PLATFORM) {
    // A new list is made only when the kind of list changes. Called with the same value, this just
    // loads the list again and recovers its sessions.
    if (centre != _centre_players) {
      _centre_players = centre;
      _players = Players(log_dir_for(options), {}, centre ? shared::CENTRE_LIST_FILE : "players.csv");
    }
  }
  for (const std::string& line : _players.load()) std::fprintf(stderr, "Tellavo: %s\n", line.c_str());
  _recover_every_players_sessions();
  // A guest keeps the present records. Anyone else needs new ones, since both the folder and the
  // player id come from the list.
  if (!guest_plays) _use_current_players_records();
  if constexpr (!IS_WEB_PLATFORM) {
    // The open management was built over the roster as it was before, so it is made anew.
    if (_player_admin) _player_admin = _new_player_admin();
  }
}

void ChoiceGame::leave_player_admin() {
  SDL_StopTextInput();
  _player_admin.reset();
  // A player removed there may be the one who played.
  if (_players.settle()) _use_current_players_records();
  _state = GameState::MENU;
  // open_players sets its own state and can return without opening. The menu set just above is
  // then what remains, as it is when the last player was removed.
  if (_state_before_admin == GameState::PLAYERS && _players.any()) open_players();
}

// handle_word has three answers: nullopt for a word it doesn't know, which returns false here;
// false for a word carried out with the records staying; true when the records must follow another
// player. Words are taken only in the menu, outside a session.
bool ChoiceGame::handle_player_word(const std::string& word) {
  if (_state != GameState::MENU || _session_active) return false;
  // A copy from before the word runs, because a removed player can afterwards be found only by
  // comparing the two lists.
  const std::vector<shared::Player> before = _players.roster().players();
  const std::optional<bool> changed = _players.handle_word(word, _language_manager);
  if (!changed) return false;
  if (*changed) _use_current_players_records();
#ifdef __EMSCRIPTEN__
  // The list as it is now, and a removed player's journals gone with their
  // files, in the browser's storage too.
  for (const shared::Player& player : before) {
    if (!_players.roster().find(player.id)) {
      shared::forget_browser_journals(browser_journal_key(identity.SESSION_NAME, player.id));
      shared::forget_browser_folder(_players.roster().folder_of(player.id));
    }
  }
  shared::keep_browser_logs();
#else
  (void)before;
#endif
  return true;
}

// Drawing, presses and the trace all take the rectangle from here, so they agree on where the
// button is. Nullopt means there is no button to draw or hit.
std::optional<Rect> ChoiceGame::player_switch_target() const {
  if (options.in_page() || !_players.any()) return std::nullopt;
  const UIRenderer& ui = *_ui_renderer;
  return menu_player_layout(_screen.size(), ui.line_sizes(),
                            ui.font_medium->measure(_language_manager.get_text("players_switch")).w)
      .switch_button;
}

// The callback captures this, so the records must not be used after the game is gone. The last
// argument is the number of questions in a whole game, levels times questions per level.
std::unique_ptr<SessionRecords> ChoiceGame::_records_for(const std::string& log_dir, const std::string& player_id) {
  return std::make_unique<SessionRecords>(identity.SESSION_NAME, log_dir, player_id,
                                          [this](const std::string& line) { _report_record_problem(line); },
                                          TOTAL_LEVELS * TRIALS_PER_LEVEL);
}

// Sessions that earlier programs left open get their rows before this one
// plays, each in the folder of the player who played it.
void ChoiceGame::_recover_every_players_sessions() {
  // The step hook has to be set before recovery starts. The guest or current player is done first
  // through _records, then each player on the list through records that live for one turn of the
  // loop.
  _records->recorder.on_recovery_step = options.recovery_step;
  _records->recorder.recover_left_sessions();
  for (const shared::Player& player : _players.roster().players()) {
    const std::unique_ptr<SessionRecords> theirs = _records_for(_players.roster().folder_of(player.id), player.id);
    theirs->recorder.on_recovery_step = options.recovery_step;
    theirs->recorder.recover_left_sessions();
  }
}

// Between games only. Records the last player's saves still owe stay until they are saved.
void ChoiceGame::_use_current_players_records() {
  // Saving is tried while the old records are still in use. The question is asked again further
  // down, because a save that worked leaves nothing to carry over and the old object can go.
  if (_records->recorder.holds_unsaved_records()) {
    if (auto error = _records->recorder.save_pending()) _report_log_error(*error);
  }
  std::unique_ptr<SessionRecords> next = _records_for(_players.log_dir(), _players.current_id());
  // Dropping the object would lose rows that exist only in memory, so it moves to the list that
  // _save_earlier_records tries again.
  if (_records->recorder.holds_unsaved_records()) _earlier_records.push_back(std::move(_records));
  _records = std::move(next);
}

void ChoiceGame::_save_earlier_records() {
  for (const auto& earlier : _earlier_records) {
    if (auto error = earlier->recorder.save_pending()) _report_log_error(*error);
  }
  // Runs after every save was tried; an entry whose save failed still holds records and stays for
  // the next attempt.
  std::erase_if(_earlier_records, [](const auto& earlier) { return !earlier->recorder.holds_unsaved_records(); });
}

void ChoiceGame::leave_guide() { _state = GameState::MENU; }

// The browser build's page has its own progress view (progress.js): the
// canvas's is left out of it.
void ChoiceGame::open_progress() {
  if constexpr (IS_WEB_PLATFORM) return;
  // Reads the folder of the player in use. Asking again while a read is under way replaces the
  // loader, which starts the reading over.
  _progress_loader =
      std::make_unique<progress::SummaryLoader>(_records->logger.log_dir(), identity.SESSION_NAME, shared::local_now());
  _read_progress_on();
}

// Years of records take longer than a frame to read: the menu goes on being
// drawn, a slice a frame, and the view opens once the summary is whole.
void ChoiceGame::_read_progress_on() {
  if (!_progress_loader) return;
  // A loader kept after the menu was left would open the progress view on top of whatever came
  // next, such as a game just started.
  if (_state != GameState::MENU) {
    _progress_loader.reset();  // the player went on meanwhile
    return;
  }
  if (!_progress_loader->step(PROGRESS_READ_SLICE)) return;
  progress::Loaded loaded = _progress_loader->take();
  _progress_loader.reset();
  // A failed read still opens the view, with whatever summary was loaded and a flag that tells it
  // the read failed.
  if (loaded.error) std::fprintf(stderr, "Tellavo: the progress view %s\n", loaded.error->c_str());
  const LineSizes lines = _ui_renderer->line_sizes();
  const ProgressLayout layout = progress_layout(_screen.size(), lines.large, lines.medium, lines.small,
                                                progress::CHART_SESSIONS);
  if (options.trace) {
    const auto rect = [](const shared::Rect& r) {
      return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) + " " + std::to_string(r.h);
    };
    _trace_line("progress sessions " + std::to_string(loaded.summary.recent.size()) + " chart " +
                rect(layout.chart_panel) + " plot " + rect(layout.plot) + " slot " + std::to_string(layout.slot_width) +
                " chosen " + rect(layout.chosen));
  }
  _show_progress(std::move(loaded.summary), loaded.error.has_value(), layout);
  _state = GameState::PROGRESS;
  // Last, because _show_centre_record takes an answer only in the PROGRESS state.
  _ask_centre_record();
}

// Always builds a new view, for the local record and again when the centre's arrives, so the
// sending line is set here each time and not by the callers.
void ChoiceGame::_show_progress(progress::Summary summary, bool read_failed, const ProgressLayout& layout) {
  _progress_view = std::make_unique<ProgressView>(std::move(summary), read_failed, layout);
  // Only the native program sends; the page draws its own line.
  if constexpr (!IS_WEB_PLATFORM) {
    if (const std::optional<SendingState> sending = _centre() ? _centre()->sending_state() : std::nullopt) {
      _progress_view->set_centre_line(centre_line(*sending, shared::local_now(), _language_manager));
    }
  }
}

// A centre player's view opens at once on this device's record; the sending
// thread asks the hub meanwhile, and the centre's record replaces it when it comes.
void ChoiceGame::_ask_centre_record() {
  // Cleared first, so that a guest or a player of the device's own list leaves no earlier request
  // open.
  _centre_record_asked.clear();
  if (!_centre_players || !_centre() || !_players.current()) return;
  _centre_record_asked = _players.current_id();
  _centre()->ask_centre_record(_centre_record_asked);
}

void ChoiceGame::_show_centre_record() {
  if (_state != GameState::PROGRESS || _centre_record_asked.empty() || !_centre()) return;
  std::optional<CentreRecord> answer = _centre()->take_centre_record();
  // The ids are compared because an answer can come late: asked for one player, it may arrive
  // while another's view is open. It has then been taken from the mailbox and is dropped, and the
  // wait for the right one goes on.
  if (!answer || answer->player_id != _centre_record_asked) return;
  _centre_record_asked.clear();
  // An answer without a log keeps the local record on show; the label set below then says that it
  // is the local one.
  if (answer->session_log) {
    _show_progress(progress::summarize_session_log(*answer->session_log, identity.SESSION_NAME, shared::local_now()),
                   false, _progress_view->layout());
  }
  const bool centre = answer->session_log.has_value();
  // Set after the view may have been replaced, since the label belongs to the view object.
  _progress_view->set_record_source(_language_manager.get_text(centre ? "centre_record" : "centre_local_record"));
  if (options.trace) {
    _trace_line(std::string("progress record ") + (centre ? "centre" : "local") + " sessions " +
                std::to_string(_progress_view->summary().session_count));
  }
}

void ChoiceGame::leave_progress() {
  _progress_view.reset();
  // Ends the wait for the centre, so an answer that comes later can't be matched with a view that
  // is closed.
  _centre_record_asked.clear();
  _state = GameState::MENU;
}

// A positive wheel step moves back towards the top: from offset 3, one step gives 2 and five steps
// stop at 0.
void ChoiceGame::scroll_guide(int wheel_steps) {
  _license_scroll_offset = std::max(0, _license_scroll_offset - wheel_steps);
}

void ChoiceGame::_forget_carried_texts() {
  _license_scroll_offset = 0;
  _summary_lines.clear();
  _feedback_text.clear();
  _feedback_timer = 0;
}

// --- The walk through levels and questions ---

bool ChoiceGame::_level_study_active() const {
  return !_study_screens.empty() && _study_index < static_cast<int>(_study_screens.size());
}

// The level's screens are asked about first. _prepare_trial has by then set _study_phase for the
// first question, which would otherwise report Study too early.
QuestionPhase ChoiceGame::phase() const {
  if (_level_study_active()) return QuestionPhase::LevelStudy;
  return _study_phase ? QuestionPhase::Study : QuestionPhase::Answer;
}

bool ChoiceGame::in_answer_phase() const {
  return _state == GameState::PLAYING && phase() == QuestionPhase::Answer;
}

// The session starts before anything can be recorded. The first question is prepared even when
// study screens come first, because _draw_study_screen takes its board from the layout made for
// that question.
void ChoiceGame::_start_level(int level_index) {
  _ensure_session_started();
  _level_manager->start_level(level_index);
  _study_screens = _level_manager->study_screens();
  _study_index = 0;
  _prepare_trial();
}

// Resets everything that belongs to one question and enters PLAYING. The layout comes from the
// trial the level manager currently points at, so the manager has to have moved on before this is
// called.
void ChoiceGame::_prepare_trial() {
  const Trial& trial = _level_manager->get_current_trial();
  _layout(trial);
  _keyboard_focus_index = 0;
  _pending_advance = false;
  _study_phase = !trial.study_text.empty();
  _state = GameState::PLAYING;
  // Both times start equal, so a question without study text records a study time of 0. With study
  // text, end_study moves the second one on.
  _digits_shown_at = _options_shown_at = std::chrono::steady_clock::now();
  const LevelInfo info = _level_manager->get_level_info();
  _trace_line("question " + std::to_string(info.level) + "." + std::to_string(info.question) + " answer " +
              std::to_string(trial.correct_index));
}

void ChoiceGame::_layout(const Trial& trial) {
  int widest_label = 0;
  // Labels are measured only in portrait; in landscape compute_layout gets a widest label of 0.
  if (_display.portrait()) {
    for (const std::string& label : trial.options) {
      widest_label = std::max(widest_label, _ui_renderer->font_medium->measure(label).w);
    }
  }
  _layout_rects = compute_layout(_display, identity.OPTION_COLUMNS, static_cast<int>(trial.options.size()), widest_label);
}

void ChoiceGame::resize_screen(shared::Size screen) {
  // Does nothing for the size already in use, so it can be called with every size report.
  if (screen == shared::Size{_display.SCREEN_WIDTH, _display.SCREEN_HEIGHT}) return;
  _display = DisplayConfig::for_screen(screen);
  _window.resize_logical(screen);
  _ui_renderer->set_display(_display);
  // Only a question on show has a layout; the menu, the summaries and the guide are drawn from the display.
  if (_state == GameState::PLAYING || _state == GameState::FEEDBACK) {
    _layout(_level_manager->get_current_trial());
    const int count = static_cast<int>(_layout_rects.option_rects.size());
    // The new layout may hold another number of options. The inner max keeps the upper bound at 0
    // for an empty list, because std::clamp needs its bounds in order.
    _keyboard_focus_index = std::clamp(_keyboard_focus_index, 0, std::max(0, count - 1));
  }
}

void ChoiceGame::_set_feedback(const std::string& message_key, shared::Color color) {
  _feedback_text = _language_manager.get_text(message_key);
  _feedback_color = color;
  _feedback_timer = _feedback_duration;
}

void ChoiceGame::_builtin_update() {
  if constexpr (!IS_WEB_PLATFORM) {  // the canvas's progress view, and a join from the management
    // These three stand before the early return for the toast timer; below it they would run only
    // while a toast is showing.
    _read_progress_on();
    _show_centre_record();
    _take_join_outcome();
  }
  // It waits while the toast shows, which takes its place.
  if (_record_notice_frames > 0 && _feedback_timer <= 0) _record_notice_frames -= 1;
  if (_feedback_timer <= 0) return;
  _feedback_timer -= 1;
  // The advance happens on the one update where the timer goes from 1 to 0. The state is checked
  // too, so only a toast that is still over its question can move the game on.
  if (_feedback_timer == 0 && _state == GameState::FEEDBACK) _advance_after_feedback();
}

void ChoiceGame::_advance_after_feedback() {
  if (!_pending_advance) {
    _state = GameState::PLAYING;
    return;
  }
  // False means the level has no further question, and the rest of the method builds its summary.
  // On true the manager already points at the next question, which _prepare_trial then reads.
  if (_level_manager->next_trial()) {
    _prepare_trial();
    return;
  }
  const LevelInfo info = _level_manager->get_level_info();
  _summary_lines = {_language_manager.get_text("level_score") + " " + std::to_string(info.score) + " / " +
                    std::to_string(info.total_questions)};
  if (_level_manager->is_last_level()) {
    _state = GameState::GAME_COMPLETE;
    // Closes the session as completed at once. When back_to_menu later calls finish_session with
    // "stopped", no session is active and that word is not recorded.
    finish_session("completed");
  } else {
    _state = GameState::LEVEL_COMPLETE;
  }
}

// --- Sessions ---

void ChoiceGame::_report_log_error(const shared::LogError& error) {
  _report_record_problem("the session record could not be saved: " + error.message);
}

// Standard error says what went wrong; the player is told once, calmly, that
// the records wait. The rows themselves are kept and written later.
void ChoiceGame::_report_record_problem(const std::string& line) {
  std::fprintf(stderr, "Tellavo: %s\n", line.c_str());
  if (_record_notice_given) return;
  _record_notice_given = true;
#ifdef __EMSCRIPTEN__
  shared::tell_page_records_wait();
#else
  if (!options.in_page()) _record_notice_frames = RECORD_NOTICE_FRAMES;
#endif
}

void ChoiceGame::_ensure_session_started() {
  // Called for every level, but only the first call of a game gets past this line.
  if (_session_active) return;
  // Sessions whose save failed are saved first, each with its own end.
  _save_earlier_records();
  if (auto error = _records->recorder.save_pending()) _report_log_error(*error);
  // A folder that can't be made must not end the game: the session still
  // counts in memory, and saving it tries the folder again.
  if (auto error = _records->logger.start(_language_manager.get_current_language())) _report_log_error(*error);
  _records->recorder.session_started();
  _session_active = true;
}

// May be called with no session open: it then still tries to save what earlier sessions owe and
// returns before writing an end.
void ChoiceGame::finish_session(const std::string& status) {
  _save_earlier_records();
  if (_records->recorder.holds_unsaved_records()) {
    if (auto error = _records->recorder.save_pending()) _report_log_error(*error);
  }
  if (!_session_active) return;
  if (auto error = _records->recorder.finish(status)) _report_log_error(*error);
  // Cleared even when saving failed. The recorder still holds those rows, and the next start or
  // finish tries them again, so the game isn't kept in a session that can't be written.
  _session_active = false;
  if (_centre()) _centre()->rows_written();
}

// --- Drawing ---

const SDL_Surface* ChoiceGame::_icon(const std::string& file_name, int max_size) const {
  return load_icon(_icon_dir, file_name, max_size);
}

void ChoiceGame::_builtin_draw() {
  draw_frame();
  present();
}

void ChoiceGame::present() {
  _window.present(COLORS.BACKGROUND);
  // Only the first frame is traced, after it was presented, so the time includes building the game
  // and drawing that frame.
  if (!_presented_once) {
    _presented_once = true;
    // CLOCK_MONOTONIC, so a launcher can measure from its own exec.
    const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
    _trace_line("first frame presented monotonic_ns " +
                std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since_boot).count()));
  }
}

void ChoiceGame::draw_frame() {
  // Comes before any drawing, so the page's blocks hold this frame's texts only and a screen
  // without gameplay texts leaves them empty.
  _text->begin_frame();
  _screen.begin_frame(COLORS.BACKGROUND);
  UIRenderer& ui = *_ui_renderer;
  switch (_state) {
    case GameState::MENU:
      ui.draw_menu();
      // Ours, beside the menu's own texts; the page shows who plays on its start screen.
      if (!options.in_page()) _draw_who_plays();
      break;
    case GameState::PLAYING:
    case GameState::FEEDBACK:
      _draw_gameplay();
      if (_feedback_timer > 0) ui.draw_feedback(_feedback_text, _feedback_color);
      break;
    case GameState::LEVEL_COMPLETE:
      ui.draw_level_complete(_summary_lines, false);
      break;
    case GameState::GAME_COMPLETE:
      ui.draw_game_complete({_language_manager.get_text("total_score") + " " + std::to_string(_total_score) +
                             " / " + std::to_string(_total_trials)});
      break;
    case GameState::LICENSE:
      ui.draw_license(_license_scroll_offset);
      break;
    case GameState::PROGRESS:
      if constexpr (!IS_WEB_PLATFORM) {
        _progress_view->draw(_screen, {*ui.font_large, *ui.font_medium, *ui.font_small}, _language_manager);
      }
      break;
    case GameState::PLAYERS:
      if constexpr (!IS_WEB_PLATFORM) {
        _player_screen->draw(_screen, {*ui.font_large, *ui.font_medium, *ui.font_small}, _language_manager);
      }
      break;
    case GameState::PLAYER_ADMIN:
      if constexpr (!IS_WEB_PLATFORM) {
        _player_admin->draw(_screen, {*ui.font_large, *ui.font_medium, *ui.font_small}, _language_manager);
      }
      break;
  }
  // The page shows its own (_report_record_problem).
  if (!IS_WEB_PLATFORM && _record_notice_frames > 0 && _feedback_timer <= 0) {
    const bool over_a_question = _state == GameState::PLAYING || _state == GameState::FEEDBACK;
    ui.draw_record_notice(_language_manager.get_text("records_wait"),
                          record_notice_center_y(ui.line_sizes(), _screen.size(), over_a_question));
  }
  _screen.finish_frame();
}

// Who plays, at the menu's top left, and the switch target at its top right.
void ChoiceGame::_draw_who_plays() {
  if constexpr (IS_WEB_PLATFORM) return;
  const std::optional<Rect> target = player_switch_target();
  if (!target) return;
  UIRenderer& ui = *_ui_renderer;
  const LineSizes lines = ui.line_sizes();
  const MenuPlayerLayout m = menu_player_layout(_screen.size(), lines, target->w - 48);
  const shared::Player* player = _players.current();
  const std::string name = player ? _language_manager.get_text_with("players_name", {player->name})
                                  : _language_manager.get_text("players_guest");
  const shared::Color color = player ? color_from_hex(player->color, COLORS.HEADER) : COLORS.DARK_GRAY;
  // Two thirds of the small line height, but at least 16: a line of 30 gives 20, and one of 21
  // would give 14 and gets 16. Half of it as the corner radius makes the square a disc.
  const int dot = std::max(16, lines.small * 2 / 3);
  _screen.fill_rounded_rect({m.name_left, m.name_center_y - dot / 2, dot, dot}, color, dot / 2);
  // Short of the title's band: a long name is drawn in the small type and cut there.
  const int title_w = ui.font_large->measure(_language_manager.get_title()).w;
  const int name_left = m.name_left + dot + 12;
  // The room between the name's start and the centred title, less a gap. On a screen 1280 wide
  // with a title of 400 and a name starting at 100 it is 640 - 200 - 24 - 100 = 316; the max stops
  // it from going negative.
  const int max_w = std::max(0, _screen.size().w / 2 - title_w / 2 - 24 - name_left);
  shared::Font& font = *ui.font_small;
  _screen.draw_text(font, fitted_text(font, name, max_w), COLORS.BLACK, {name_left, m.name_center_y - font.height() / 2});
  shared::draw_button(_screen, *target, _language_manager.get_text("players_switch"), *ui.font_medium, COLORS.WHITE,
                      COLORS.PANEL_BORDER, COLORS.BLACK);
}

void ChoiceGame::_draw_gameplay() {
  if (_level_study_active()) {
    _draw_study_screen();
    return;
  }
  UIRenderer& ui = *_ui_renderer;
  const Trial& trial = _level_manager->get_current_trial();
  const LevelInfo info = _level_manager->get_level_info();
  const DisplayConfig& d = _display;
  const LanguageManager& texts = _language_manager;

  ui.draw_top_bar({texts.get_text("level") + " " + std::to_string(info.level),
                   texts.get_text("question") + " " + std::to_string(info.question) + " / " +
                       std::to_string(info.total_questions)},
                  texts.get_text(_study_phase ? "study_now" : "pick_answer"),
                  Lines{texts.get_text("score") + " " + std::to_string(info.score)});

  const Rect board = _layout_rects.board_rect;
  shared::draw_panel(_screen, board, COLORS.WHITE, COLORS.PANEL_BORDER, 24);

  if (!trial.image.empty()) {
    // The picture is held to 300 and to the board's height less a margin: a board 280 high allows
    // 256. A null icon means the file didn't load, and the prompt text may stand in for it.
    if (const SDL_Surface* icon = _icon(trial.image, std::min(300, board.h - 24))) {
      _screen.draw_image(icon, {board.centerx() - icon->w / 2, board.centery() - icon->h / 2});
    } else {
      _text->prompt_without_picture(_layout_rects.prompt_rect, trial.prompt, *ui.font_medium);
    }
  } else {
    _text->centered(_layout_rects.prompt_rect, trial.prompt, *ui.font_medium, d.FONT_SIZE_MEDIUM, 800);
  }

  if (_study_phase) {
    const Rect study_panel{board.x, board.bottom() + 26, board.w, static_cast<int>(d.FONT_SIZE_MEDIUM * 2.2)};
    shared::draw_panel(_screen, study_panel, COLORS.SOFT_BLUE, COLORS.PANEL_BORDER, 18);
    _text->centered(study_panel, trial.study_text, *ui.font_medium, d.FONT_SIZE_MEDIUM, 800);
    const Rect hint{board.x, study_panel.bottom() + 18, board.w, static_cast<int>(d.FONT_SIZE_SMALL * 1.8)};
    _text->centered(hint, texts.get_text("study_continue"), *ui.font_small, d.FONT_SIZE_SMALL, 700);
    // Leaves before the options are drawn, so they stay hidden until end_study, matching
    // in_answer_phase, which refuses a choice until then.
    return;
  }

  const std::vector<Rect>& option_rects = _layout_rects.option_rects;
  const int focus = std::clamp(_keyboard_focus_index, 0, std::max(0, static_cast<int>(option_rects.size()) - 1));
  for (std::size_t i = 0; i < option_rects.size(); ++i) {
    const Rect& rect = option_rects[i];
    // One list of option images turns all options into picture panels. An option with no image, or
    // one that fails to load, keeps its empty panel and can still be chosen.
    if (!trial.option_images.empty()) {
      shared::draw_panel(_screen, rect, COLORS.WHITE, COLORS.PANEL_BORDER, 18, 3);
      const std::string& image = i < trial.option_images.size() ? trial.option_images[i] : std::string();
      if (const SDL_Surface* icon = image.empty() ? nullptr : _icon(image, std::min(rect.w, rect.h) - 16)) {
        _screen.draw_image(icon, {rect.centerx() - icon->w / 2, rect.centery() - icon->h / 2});
      }
      continue;
    }
    // With more rectangles than texts the spare ones get an empty label. The conditional yields a
    // temporary string, and binding it to a const reference keeps it alive for this turn of the
    // loop.
    const std::string& text = i < trial.options.size() ? trial.options[i] : std::string();
    shared::draw_button(_screen, rect, _text->option_label(rect, text, d.FONT_SIZE_MEDIUM),
                        *ui.font_medium, COLORS.WHITE, COLORS.PANEL_BORDER, COLORS.BLACK);
  }

  // Drawn after all the options, so no later panel paints over the ring.
  if (!option_rects.empty()) shared::draw_rect_focus(_screen, option_rects[focus], COLORS.ACCENT);
}

void ChoiceGame::_draw_study_screen() {
  UIRenderer& ui = *_ui_renderer;
  const DisplayConfig& d = _display;
  // The index is in range only because _draw_gameplay comes here while _level_study_active() is
  // true.
  const StudyScreen& entry = _study_screens[_study_index];
  const int text_line = static_cast<int>(d.FONT_SIZE_MEDIUM * 1.6);
  const int small_line = static_cast<int>(d.FONT_SIZE_SMALL * 1.8);
  const LevelInfo info = _level_manager->get_level_info();

  ui.draw_top_bar({_language_manager.get_text("level") + " " + std::to_string(info.level)},
                  _language_manager.get_text("study_now"),
                  Lines{std::to_string(_study_index + 1) + " / " + std::to_string(_study_screens.size())});

  const Rect board_area = _layout_rects.board_rect;
  // Reaches down to 110 above the screen's bottom edge, which leaves room for the hint: with a
  // height of 800 and a board starting at 120 it is 570 high.
  const Rect board{board_area.x, board_area.y, board_area.w, d.SCREEN_HEIGHT - board_area.y - 110};
  shared::draw_panel(_screen, board, COLORS.WHITE, COLORS.PANEL_BORDER, 24);

  // Loaded before the lines are laid out, because its scaled height decides how much room they
  // have.
  const SDL_Surface* icon = entry.image.empty() ? nullptr : _icon(entry.image, 260);
  const int used = 52 + (entry.title.empty() ? 0 : text_line) + (icon ? icon->h + 14 : 0);
  const int room = board.h - used;
  const int line_count = static_cast<int>(entry.lines.size());
  int line_size = d.FONT_SIZE_MEDIUM;
  int line_step = text_line + 4;
  if (line_count > 0 && line_step * line_count > room) {
    // Lines that don't fit move closer and shrink. With sizes 40 and 28 the normal step is 68, so
    // 8 lines need 544; in a room of 400 the step becomes 50 and the type 33. The step never goes
    // below 35 here, nor the type below 28.
    line_step = std::max(static_cast<int>(d.FONT_SIZE_SMALL * 1.25), room / std::max(1, line_count));
    line_size = std::max(d.FONT_SIZE_SMALL, static_cast<int>(line_step / 1.5));
  }

  int y = board.top() + 26;
  if (!entry.title.empty()) {
    const Rect title_rect{board.x + 24, y, board.w - 48, text_line};
    _text->centered(title_rect, entry.title, *ui.font_medium, d.FONT_SIZE_MEDIUM, 800);
    y = title_rect.bottom() + 10;
  }
  if (icon) {
    _screen.draw_image(icon, {board.centerx() - icon->w / 2, y});
    y += icon->h + 14;
  }
  for (const std::string& line : entry.lines) {
    _text->centered({board.x + 30, y, board.w - 60, line_step}, line, ui.font_at(line_size), line_size, 800);
    y += line_step;
  }
  const Rect hint{board.x, board.bottom() + 16, board.w, small_line};
  _text->centered(hint, _language_manager.get_text("study_continue"), *ui.font_small, d.FONT_SIZE_SMALL, 700);
}

// --- Icons ---

namespace {

// One cache for the whole process. The size is part of the key, so one file asked for at two sizes
// is loaded twice and kept as two surfaces. Entries are not removed, which is what keeps the
// pointers load_icon returns valid.
struct IconCache {
  std::map<std::pair<std::string, int>, shared::SurfacePtr> entries;  // by path and size; null marks a failed load
  int load_attempts = 0;
};

IconCache& icon_cache() {
  static IconCache cache;
  return cache;
}

#ifdef TELLAVO_WEB_WITHOUT_ICONS
// A browser build made without icons has none in its file system: every load
// fails as for a missing file, and no image decoder downloads with the game.
shared::SurfacePtr load_icon_file(const std::string&, int) { return nullptr; }
#else
// Loads, brings every picture to one 32-bit format and shrinks it if needed. Any failure gives
// null, and the size test keeps a zero width or height from becoming a divisor in
// icon_scaled_size.
shared::SurfacePtr load_icon_file(const std::string& path, int max_size) {
  shared::SurfacePtr loaded(IMG_Load(path.c_str()));
  if (!loaded) return nullptr;
  shared::SurfacePtr converted(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  if (!converted || converted->w <= 0 || converted->h <= 0) return nullptr;
  const shared::Size target = icon_scaled_size({converted->w, converted->h}, max_size);
  if (target == shared::Size{converted->w, converted->h}) return converted;
  return shared::scale_image_smooth(converted.get(), target);
}
#endif

}  // namespace

// Shrinks to fit a square and never enlarges. With a limit of 300, 600 by 300 becomes 300 by 150
// and 100 by 80 stays. With a limit of 100, 1000 by 2 would come to a height of 0 and gets 1. Both
// sides must be above zero on entry.
shared::Size icon_scaled_size(shared::Size size, int max_size) {
  const double scale = std::min({static_cast<double>(max_size) / size.w, static_cast<double>(max_size) / size.h, 1.0});
  if (scale >= 1.0) return size;
  return {std::max(1, static_cast<int>(size.w * scale)), std::max(1, static_cast<int>(size.h * scale))};
}

// The cache owns the surface, so callers must not free it. A failed load is stored as null as
// well, which spares a missing file from being tried again on every frame.
const SDL_Surface* load_icon(const std::string& folder, const std::string& file_name, int max_size) {
  IconCache& cache = icon_cache();
  const auto key = std::make_pair(join_path(folder, file_name), max_size);
  if (auto found = cache.entries.find(key); found != cache.entries.end()) return found->second.get();
  cache.load_attempts += 1;
  return cache.entries.emplace(key, load_icon_file(key.first, max_size)).first->second.get();
}

// Counts loads tried, not requests: a hit in the cache adds nothing, and a file that fails adds
// one for each size asked for.
int icon_load_attempts() { return icon_cache().load_attempts; }

}  // namespace tellavo
