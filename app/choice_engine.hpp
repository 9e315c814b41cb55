// ChoiceGame: the multiple-choice engine a family of training games shares.
// It owns the window, the content, the renderer and the session log, and runs
// the state machine: menu -> study phase -> answer phase -> feedback -> ...
// Content reaches it only through QuestionSet (question_set.hpp), texts only
// through LanguageManager.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "canvas.hpp"
#include "constants.hpp"
#include "input.hpp"
#include "keyboard_nav.hpp"
#include "language.hpp"
#include "question_set.hpp"
#include "session_recorder.hpp"
#include "shared_session_logger.hpp"
#include "ui.hpp"
#include "window.hpp"

namespace tellavo {

using shared::Rect;

// One positioned text that the browser page draws over the canvas.
struct ContentBlock {
  using Value = std::variant<int, double, std::string>;
  Rect rect;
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
  // Browser mode sends texts to the page as content blocks and shortens the feedback.
  bool web_mode = IS_WEB_PLATFORM;
  // The session-log folder; empty means "session_logs" in the resource base directory.
  std::string log_dir;
  // Writes a line per state change, question and choice to stderr, so the
  // real-window tests can follow the game from outside.
  bool trace = false;
  // Called at each step of recovering a session left open; the kill test
  // stops the program there.
  std::function<void(const char* step)> recovery_step;
};

// The board and option rectangles for `option_count` options.
struct Layout {
  Rect board_rect;
  Rect prompt_rect;
  std::vector<Rect> option_rects;
};
Layout compute_layout(const DisplayConfig& display, int option_columns, int option_count);

// Loaded icons stay for the life of the process, failures too.
const SDL_Surface* load_icon(const std::string& file_name, int max_size);
// The size an image of `size` is shown at when it may be at most `max_size` square.
shared::Size icon_scaled_size(shared::Size size, int max_size);
// How often load_icon has tried a file, for the cache's tests.
int icon_load_attempts();

class ChoiceGame {
 public:
  ChoiceGame(GameIdentity identity, std::unique_ptr<QuestionSet> level_manager, EngineOptions options);
  virtual ~ChoiceGame();
  ChoiceGame(const ChoiceGame&) = delete;
  ChoiceGame& operator=(const ChoiceGame&) = delete;

  // The native frame loop, paced at FPS; returns when the window closes.
  void run();
  // One frame: events, update, draw. False once the program is to stop.
  bool frame_step();

  // Handles every pending SDL event; false means quit.
  bool handle_events();
  // The same rule for events already translated (tests and the fuzzer drive this).
  bool handle_input(const std::vector<InputEvent>& events);

  // Replaceable on this instance, like the renderer's operations: the browser
  // overlay wraps them.
  std::function<void()> update;
  std::function<void()> draw;

  // The frame drawn into the logical screen, without presenting it.
  void draw_frame();
  void present();

  void start_level(int level_index);
  void _start_new_game();
  void _go_next_level();
  void _advance_study();
  void _prepare_trial();
  void _layout(int option_count);
  void _pointer_pressed(shared::Point pointer_pos, const char* input = "mouse");
  void _handle_choice(int option_index, const char* input = "key");
  void _set_feedback(const std::string& message_key, shared::Color color);
  void _advance_after_feedback();
  void _ensure_session_started();
  void _finish_session(const std::string& status);

  bool level_study_active() const;
  bool in_answer_phase() const;

  void _draw_gameplay();
  void _draw_study_screen();
  void _draw_center_text(Rect rect, const std::string& text, Font& font, int font_size, int weight = 800);
  void _reset_web_content_blocks() { _web_content_blocks.clear(); }
  void _add_web_content_block(Rect rect, const std::string& text,
                              std::vector<std::pair<std::string, ContentBlock::Value>> style);
  std::vector<ContentBlock> _build_web_content_blocks() const { return _web_content_blocks; }

  const GameIdentity identity;
  const EngineOptions options;
  const DisplayConfig& display() const { return options.display; }

  GameWindow window;
  Canvas screen;
  FrameClock clock;

  LanguageManager language_manager;
  std::unique_ptr<QuestionSet> level_manager;
  std::unique_ptr<UIRenderer> ui_renderer;
  GameState state = GameState::MENU;
  int feedback_timer = 0;
  std::string feedback_text;
  shared::Color feedback_color = COLORS.SUCCESS;
  std::vector<Rect> option_rects;
  int keyboard_focus_index = 0;
  Lines summary_lines;
  int license_scroll_offset = 0;
  int total_score = 0;
  int total_trials = 0;
  bool pending_advance = false;
  bool study_phase = false;
  std::vector<StudyScreen> study_screens;
  int study_index = 0;
  shared::SessionLogger session_logger;
  // Writes the open session's trial rows and journal; declared after the logger it reads.
  shared::SessionRecorder session_recorder;
  bool session_active = false;
  std::vector<ContentBlock> _web_content_blocks;

  std::optional<Rect> board_rect;
  std::optional<Rect> prompt_rect;

 private:
  void builtin_update();
  void builtin_draw();
  bool handle_one(const InputEvent& event);
  void handle_key(Key key);
  void stop_to_menu();
  void report_log_error(const shared::LogError& error);
  void trace_line(const std::string& line) const;
  void trace_state_change();

  void end_study();

  using Moment = std::chrono::steady_clock::time_point;
  Moment digits_shown_at_{};
  Moment options_shown_at_{};
  std::optional<std::string> unsaved_status_;
  std::optional<GameState> traced_state_;
  bool presented_once_ = false;  // the status of a session whose save failed
};

}  // namespace tellavo
