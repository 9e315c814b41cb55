// ChoiceGame: the multiple-choice engine a family of training games shares.
// It owns the window, the content, the renderer and the session log, and runs
// the state machine: menu -> study phase -> answer phase -> feedback -> ...
// Content reaches it only through QuestionSet (question_set.hpp), texts only
// through LanguageManager.
//
// One controller: every step of the game is one public operation below, and
// the keys, the pointer and the page's action words all call those same
// operations. The state itself is private; what the game shows is read back
// through the const queries, the recorded frame, the payload and the log.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "canvas.hpp"
#include "centre_membership.hpp"
#include "constants.hpp"
#include "input.hpp"
#include "keyboard_nav.hpp"
#include "language.hpp"
#include "layout.hpp"
#include "platform_utils.hpp"
#include "player_screens.hpp"
#include "players.hpp"
#include "progress_view.hpp"
#include "question_set.hpp"
#include "session_records.hpp"
#include "session_recorder.hpp"
#include "shared_session_logger.hpp"
#include "ui.hpp"
#include "window.hpp"

namespace tellavo {

// One positioned text that the browser page draws over the canvas.
struct ContentBlock {
  using Value = std::variant<int, double, std::string>;
  shared::Rect rect;
  std::string text;
  std::vector<std::pair<std::string, Value>> style;  // in the order the drawing gave them
  friend bool operator==(const ContentBlock&, const ContentBlock&) = default;
};

// "#rrggbb"
std::string _css_color(shared::Color color);

// The three values a concrete game sets; the engine reads only these.
struct GameIdentity {
  std::string CAPTION = "인지 훈련";
  std::string SESSION_NAME = "choice_game";
  int OPTION_COLUMNS = 2;
};

struct EngineOptions {
  DisplayConfig display;
  // Browser mode sends texts to the page as content blocks and shortens the
  // feedback. Read once, when the game is built.
  bool web_mode = IS_WEB_PLATFORM;
  // The browser build has only its page: there the answer is a constant, so
  // the screens only the canvas shows stay out of its download.
  bool in_page() const { return IS_WEB_PLATFORM || web_mode; }
  // The session-log folder; empty means the one session_log_folder() picks.
  std::string log_dir;
  // The content's pictures; empty means "assets/icons" in the resource base directory.
  std::string icon_dir;
  // Where a player's files are copied before a removal; empty means the
  // user's Documents folder (documents_folder()).
  std::string copy_dir;
  // Writes a line per state change, question and choice to stderr, so the
  // real-window tests can follow the game from outside.
  bool trace = false;
  // Called at each step of recovering a session left open; the kill test
  // stops the program there.
  std::function<void(const char* step)> recovery_step;
  // The centre this program may join, owned by the entry and outliving the
  // game; nullptr where the build can't join one. While joined, the players
  // are the centre's, each row written is told to its sender, and the
  // progress view shows how sending stands and the centre's record.
  CentreMembership* centre = nullptr;
};

// Who asked for a step. The page's dialogs carry nothing over from before:
// a game or a menu reached through a page word starts without a summary, a
// feedback text or a guide scrolled down.
enum class InputSource { Key, Mouse, Touch, Page };

// Where a question on show stands: the level's study screens, the question's
// own study phase, or the options waiting for an answer.
enum class QuestionPhase { LevelStudy, Study, Answer };

// The picture `file_name` in `folder`, at most `max_size` square. Loaded
// icons stay for the life of the process, failures too.
const SDL_Surface* load_icon(const std::string& folder, const std::string& file_name, int max_size);
// The size an image of `size` is shown at when it may be at most `max_size` square.
shared::Size icon_scaled_size(shared::Size size, int max_size);
// How often load_icon has tried a file, for the cache's tests.
int icon_load_attempts();

class GameplayText;

class ChoiceGame {
 public:
  ChoiceGame(GameIdentity identity, std::unique_ptr<QuestionSet> level_manager, EngineOptions options);
  virtual ~ChoiceGame();
  ChoiceGame(const ChoiceGame&) = delete;
  ChoiceGame& operator=(const ChoiceGame&) = delete;

  // --- The frame loop ---

  // Where a frame's events come from: the next one, or nothing when the
  // frame has no more. Asked again only once the last one was handled.
  using EventSource = std::function<std::optional<InputEvent>()>;

  // One frame, the one the native loop, the browser's animation frames, the
  // tests, the fuzzer and the bench all run: the further steps a late frame
  // owes, which only count the timers down (the time they stand for passed
  // before the frame's events); the frame's events; update(), which in the
  // browser takes at most one page word before it counts the timers down a
  // step; then draw(). `steps` is how many 1/FPS steps of real time the frame
  // stands for; a frame of none does nothing, and its events wait for the
  // next. False once the program is to stop; that frame is still updated and
  // drawn.
  bool frame(int steps = 1);                                         // SDL's queue
  bool frame(const std::vector<InputEvent>& events, int steps = 1);  // events made in code
  bool frame_from(const EventSource& events, int steps = 1);
  // The native loop: one frame a tick of the clock at FPS; returns when the window closes.
  void run();

  // Handles every pending SDL event; false means quit, and the events behind
  // the quit stay in the queue.
  bool handle_events();
  // The same rule for events made in code; their presses are placed on the
  // screen by the input edge (placed_input).
  bool handle_input(const std::vector<InputEvent>& events);

  // Replaceable on this instance, like the renderer's operations: the browser
  // overlay wraps them. update counts the feedback down; draw draws the frame
  // and presents it.
  std::function<void()> update;
  std::function<void()> draw;

  // The frame drawn into the logical screen, without presenting it.
  void draw_frame();
  void present();

  // --- The game's operations ---
  // Each does its step unconditionally; which input may ask for it in which
  // state is the transition table in handle_key, _pointer_pressed and the
  // page's word table.

  // A new game from level 1: the running totals start again from 0.
  void start_game(InputSource source);
  // The level's next study screen.
  void show_next_study_screen();
  // The question's study phase ends and its options show.
  void end_study();
  // Submits option `option_index`; ignored outside the answer phase or out of
  // range. The trial record notes `source`.
  void choose_option(int option_index, InputSource source = InputSource::Key);
  void move_focus(shared::ArrowKey arrow);
  // From a level summary to the next level's first question.
  void next_level();
  // Abandons a running game (its session ends "stopped") and shows the menu.
  void back_to_menu(InputSource source);
  // The guide screen (GameState::LICENSE), opened from the menu.
  void open_guide();
  void leave_guide();
  // Whole wheel steps, positive away from the user; never above the guide's start.
  void scroll_guide(int wheel_steps);
  // The progress view (GameState::PROGRESS), opened from the menu: it reads
  // the session log and the trial record afresh each time, a slice a frame
  // (the menu stays meanwhile), and opens once they are read.
  void open_progress();
  void leave_progress();

  // --- Who plays ---
  // Each only between games: the session log of one player never holds
  // another's game.

  // The player screen (GameState::PLAYERS), "누가 하시나요?": natively the game
  // opens on it once players exist, and the menu's switch target opens it.
  void open_players();
  // Plays on as `id` ("" for the guest) and shows the menu; an id not in the
  // list changes nothing.
  void choose_player(const std::string& id);
  // The players' management (GameState::PLAYER_ADMIN), natively behind the M
  // key on the menu and on the player screen; leaving it goes back there.
  void open_player_admin();
  void leave_player_admin();
  // From the management, natively, where the program can join a centre:
  // joining runs off the frame (the management waits, and update() takes the
  // outcome); leaving forgets the centre at once. Either way the players in
  // use and the sending follow without a restart.
  void start_joining_centre(const std::string& link);
  void leave_joined_centre();
  // The page's words for the players (Players::handle_word), on the menu
  // only; false for a word that is none of them.
  bool handle_player_word(const std::string& word);
  // Closes the open session, if any, with `status`; the entries call it at the
  // end too. Rows that earlier saves could not write are tried again first.
  void finish_session(const std::string& status);
  // Lays the game out on a screen of a new size at once: the window, the type
  // sizes and the question on show, which keeps its phase, its focus and the
  // session. The same size changes nothing.
  void resize_screen(shared::Size screen);

  // --- What the game shows ---

  GameState state() const { return _state; }
  // Only meaningful while a question is on show ("playing", "feedback").
  QuestionPhase phase() const;
  bool in_answer_phase() const;
  // The current question's board and option buttons.
  const Layout& layout() const { return _layout_rects; }
  int focus_index() const { return _keyboard_focus_index; }
  int total_score() const { return _total_score; }
  int total_trials() const { return _total_trials; }
  int feedback_frames_left() const { return _feedback_timer; }
  int guide_scroll() const { return _license_scroll_offset; }
  bool session_open() const { return _session_active; }
  // The calm line that tells the player records wait to be saved; natively
  // drawn while this is above 0.
  int record_notice_frames_left() const { return _record_notice_frames; }
  // The open progress view; nullptr in any other state.
  const ProgressView* progress_view() const { return _progress_view.get(); }
  const Players& players() const { return _players; }
  // The open player screen and management; nullptr in any other state.
  const PlayerScreen* player_screen() const { return _player_screen.get(); }
  const PlayerAdmin* player_admin() const { return _player_admin.get(); }
  // The menu's target that opens the player screen, while players exist on the canvas's menu.
  std::optional<shared::Rect> player_switch_target() const;
  // This frame's texts for the page; always empty when texts go onto the canvas.
  const std::vector<ContentBlock>& content_blocks() const;

  const GameIdentity identity;
  const EngineOptions options;
  // The screen as it is now: options.display until resize_screen changes it.
  const DisplayConfig& display() const { return _display; }
  const QuestionSet& content() const { return *_level_manager; }
  const LanguageManager& language() const { return _language_manager; }
  // The session log of whoever plays now.
  const shared::SessionLogger& session_log() const { return _records->logger; }
  UIRenderer& renderer() { return *_ui_renderer; }
  const UIRenderer& renderer() const { return *_ui_renderer; }
  // Drawn on by draw_frame; a test or a bench may record into it.
  shared::Canvas& canvas() { return _screen; }
  GameWindow& window() { return _window; }

 private:
  // The frame bench flips the study phase to draw its worst case.
  friend struct FrameBenchAccess;

  void _builtin_update();
  void _builtin_draw();
  bool _frame(int steps, const std::function<bool()>& handle_events);
  bool _handle_from(const EventSource& events);
  bool _handle_one(const InputEvent& event);
  void _handle_key(Key key);
  void _pointer_pressed(shared::Point pointer_pos, InputSource source);
  void _apply_progress(ProgressView::Outcome outcome, InputSource source);
  void _show_progress(progress::Summary summary, bool read_failed, const ProgressLayout& layout);
  void _ask_centre_record();
  void _show_centre_record();
  void _apply_player_screen(const PlayerScreen::Outcome& outcome);
  void _apply_player_admin(PlayerAdmin::Outcome outcome);
  std::unique_ptr<PlayerAdmin> _new_player_admin();
  CentreMembership* _centre() const;
  void _take_join_outcome();
  void _use_players_of(bool centre);
  std::unique_ptr<SessionRecords> _records_for(const std::string& log_dir, const std::string& player_id);
  void _recover_every_players_sessions();
  void _use_current_players_records();
  void _save_earlier_records();
  void _draw_who_plays();
  void _start_level(int level_index);
  void _prepare_trial();
  void _layout(const Trial& trial);
  void _set_feedback(const std::string& message_key, shared::Color color);
  void _advance_after_feedback();
  void _forget_carried_texts();
  void _ensure_session_started();
  void _report_log_error(const shared::LogError& error);
  void _report_record_problem(const std::string& line);
  void _read_progress_on();
  void _trace_line(const std::string& line) const;
  void _trace_state_change();
  bool _level_study_active() const;

  const SDL_Surface* _icon(const std::string& file_name, int max_size) const;
  void _draw_gameplay();
  void _draw_study_screen();

  GameWindow _window;
  shared::Canvas& _screen;  // the window's
  FrameClock _clock;

  LanguageManager _language_manager;
  std::unique_ptr<QuestionSet> _level_manager;
  std::unique_ptr<UIRenderer> _ui_renderer;
  // Where the gameplay texts go, chosen once at construction.
  std::unique_ptr<GameplayText> _text;
  const int _feedback_duration;
  const std::string _icon_dir;

  DisplayConfig _display;
  GameState _state = GameState::MENU;
  int _feedback_timer = 0;
  std::string _feedback_text;
  shared::Color _feedback_color = COLORS.SUCCESS;
  Layout _layout_rects;
  int _keyboard_focus_index = 0;
  Lines _summary_lines;
  int _license_scroll_offset = 0;
  int _total_score = 0;
  int _total_trials = 0;
  bool _pending_advance = false;
  bool _study_phase = false;
  std::vector<StudyScreen> _study_screens;
  int _study_index = 0;
  // The screen this frame's owed steps opened (the next question, a level's
  // summary), which its events, made on the screen before, must not answer.
  bool _screen_unseen = false;
  bool _centre_players = false;  // the players are a joined centre's
  Players _players;
  // Whoever plays now: their session log, and the recorder of its trial rows and journal.
  std::unique_ptr<SessionRecords> _records;
  // An earlier player's records that still wait to be saved, tried again with each save.
  std::vector<std::unique_ptr<SessionRecords>> _earlier_records;
  bool _session_active = false;
  // When the question's digits and its options were shown, for the trial record.
  std::chrono::steady_clock::time_point _digits_shown_at{};
  std::chrono::steady_clock::time_point _options_shown_at{};
  std::unique_ptr<ProgressView> _progress_view;
  std::unique_ptr<progress::SummaryLoader> _progress_loader;  // while the records are read
  std::string _centre_record_asked;  // the player whose centre record the view waits for
  std::unique_ptr<PlayerScreen> _player_screen;
  std::unique_ptr<PlayerAdmin> _player_admin;
  GameState _state_before_admin = GameState::MENU;

  // The notice that records wait to be saved: shown once a run, for this many frames more.
  bool _record_notice_given = false;
  int _record_notice_frames = 0;
  std::optional<GameState> _traced_state;
  bool _presented_once = false;
};

}  // namespace tellavo
