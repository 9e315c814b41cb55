// The engine's state machine, input handling, layout, sessions and drawing.
#include "choice_engine.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>

#include <SDL.h>
#include <SDL_image.h>

#include "platform_utils.hpp"
#include "senior_helpers.hpp"
#include "trial_record.hpp"

namespace tellavo {

namespace {

constexpr int BOARD_TOP = 130;
constexpr int BOARD_HEIGHT = 280;
constexpr int OPTION_GAP = 24;

GameWindow open_game_window(const GameIdentity& identity, const EngineOptions& options) {
  setup_media_environment();
  return GameWindow(identity.CAPTION, {options.display.SCREEN_WIDTH, options.display.SCREEN_HEIGHT},
                    !IS_WEB_PLATFORM);
}

std::string log_dir_for(const EngineOptions& options) {
  return options.log_dir.empty() ? get_resource_path("session_logs") : options.log_dir;
}

std::optional<shared::ArrowKey> arrow_for(Key key) {
  switch (key) {
    case Key::Left: return shared::ArrowKey::Left;
    case Key::Right: return shared::ArrowKey::Right;
    case Key::Up: return shared::ArrowKey::Up;
    case Key::Down: return shared::ArrowKey::Down;
    default: return std::nullopt;
  }
}

void report_record_problem(const std::string& line) {
  std::fprintf(stderr, "Tellavo: %s\n", line.c_str());
}

long long milliseconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

std::string _css_color(shared::Color color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", color.r & 0xff, color.g & 0xff, color.b & 0xff);
  return text;
}

Layout compute_layout(const DisplayConfig& display, int option_columns, int option_count) {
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
  const int top = layout.board_rect.bottom() + 26;
  for (int i = 0; i < option_count; ++i) {
    const int row = i / columns;
    const int column = i % columns;
    layout.option_rects.push_back({board_x + column * (button_width + OPTION_GAP),
                                   top + row * (button_height + OPTION_GAP), button_width, button_height});
  }
  return layout;
}

// --- Construction and the frame loop ---

ChoiceGame::ChoiceGame(GameIdentity identity_, std::unique_ptr<QuestionSet> content, EngineOptions options_)
    : identity(std::move(identity_)),
      options(std::move(options_)),
      window(open_game_window(identity, options)),
      screen(window.surface()),
      level_manager(std::move(content)),
      ui_renderer(std::make_unique<UIRenderer>(screen, language_manager, options.display)),
      session_logger(identity.SESSION_NAME, log_dir_for(options)),
      session_recorder(session_logger, TRIAL_COLUMNS, journal_store_for(session_logger.log_dir(), identity.SESSION_NAME),
                       report_record_problem) {
  update = [this] { builtin_update(); };
  draw = [this] { builtin_draw(); };
  session_recorder.on_recovery_step = options.recovery_step;
  session_recorder.recover_left_sessions();
}

ChoiceGame::~ChoiceGame() = default;

bool ChoiceGame::frame_step() {
  const bool running = handle_events();
  update();
  draw();
  trace_state_change();
  return running;
}

void ChoiceGame::trace_line(const std::string& line) const {
  if (options.trace) std::fprintf(stderr, "tellavo-trace: %s\n", line.c_str());
}

void ChoiceGame::trace_state_change() {
  if (!options.trace || traced_state_ == state) return;
  traced_state_ = state;
  trace_line("state " + std::string(state_id(state)));
}

void ChoiceGame::run() {
  bool running = true;
  while (running) {
    running = frame_step();
    clock.tick(FPS);
  }
}

// --- Events ---

bool ChoiceGame::handle_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (!handle_one(translate_event(event))) return false;
  }
  return true;
}

bool ChoiceGame::handle_input(const std::vector<InputEvent>& events) {
  for (const InputEvent& event : events) {
    if (!handle_one(event)) return false;
  }
  return true;
}

bool ChoiceGame::handle_one(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Quit:
      _finish_session("stopped");
      return false;
    case InputEvent::Kind::KeyDown:
      handle_key(event.key);
      break;
    case InputEvent::Kind::PointerPress:
      if (auto position = get_touch_pos(event.pointer, screen.size())) {
        _pointer_pressed(*position, event.pointer.pixel ? "mouse" : "touch");
      }
      break;
    case InputEvent::Kind::Wheel:
      if (state == GameState::LICENSE) license_scroll_offset = std::max(0, license_scroll_offset - event.wheel_y);
      break;
    case InputEvent::Kind::Other:
      break;
  }
  return true;
}

void ChoiceGame::handle_key(Key key) {
  if (key == Key::I) {
    if (state == GameState::MENU) state = GameState::LICENSE;
    return;
  }
  if (key == Key::Escape) {
    if (state == GameState::LICENSE) {
      state = GameState::MENU;
    } else if (state == GameState::PLAYING || state == GameState::FEEDBACK) {
      stop_to_menu();
    }
    return;
  }
  if (auto arrow = arrow_for(key)) {
    if (in_answer_phase()) keyboard_focus_index = shared::move_rect_focus(option_rects, keyboard_focus_index, *arrow);
    return;
  }
  if (key != Key::Space && key != Key::Return) return;
  if (state == GameState::MENU) {
    _start_new_game();
  } else if (state == GameState::PLAYING && level_study_active()) {
    _advance_study();
  } else if (state == GameState::PLAYING && study_phase) {
    end_study();
  } else if (state == GameState::PLAYING) {
    _handle_choice(keyboard_focus_index, "key");
  } else if (state == GameState::LEVEL_COMPLETE) {
    _go_next_level();
  } else if (state == GameState::GAME_COMPLETE) {
    state = GameState::MENU;
  }
}

void ChoiceGame::stop_to_menu() {
  _finish_session("stopped");
  feedback_timer = 0;
  state = GameState::MENU;
}

void ChoiceGame::_pointer_pressed(shared::Point pointer_pos, const char* input) {
  switch (state) {
    case GameState::MENU:
      _start_new_game();
      return;
    case GameState::PLAYING:
      if (level_study_active()) {
        _advance_study();
      } else if (study_phase) {
        end_study();
      } else {
        for (std::size_t i = 0; i < option_rects.size(); ++i) {
          if (option_rects[i].collidepoint(pointer_pos)) {
            _handle_choice(static_cast<int>(i), input);
            return;
          }
        }
      }
      return;
    case GameState::LEVEL_COMPLETE:
      _go_next_level();
      return;
    case GameState::GAME_COMPLETE:
    case GameState::LICENSE:
      state = GameState::MENU;
      return;
    case GameState::FEEDBACK:
      return;
  }
}

// --- The walk through levels and questions ---

bool ChoiceGame::level_study_active() const {
  return !study_screens.empty() && study_index < static_cast<int>(study_screens.size());
}

bool ChoiceGame::in_answer_phase() const {
  return state == GameState::PLAYING && !level_study_active() && !study_phase;
}

void ChoiceGame::_start_new_game() {
  total_score = 0;
  total_trials = 0;
  start_level(0);
}

void ChoiceGame::_go_next_level() {
  level_manager->next_level();
  start_level(level_manager->current_level());
}

void ChoiceGame::start_level(int level_index) {
  _ensure_session_started();
  level_manager->start_level(level_index);
  study_screens = level_manager->study_screens();
  study_index = 0;
  _prepare_trial();
}

void ChoiceGame::_advance_study() { study_index += 1; }

void ChoiceGame::end_study() {
  study_phase = false;
  options_shown_at_ = std::chrono::steady_clock::now();
}

void ChoiceGame::_prepare_trial() {
  const Trial& trial = level_manager->get_current_trial();
  _layout(static_cast<int>(trial.options.size()));
  keyboard_focus_index = 0;
  pending_advance = false;
  study_phase = !trial.study_text.empty();
  state = GameState::PLAYING;
  digits_shown_at_ = options_shown_at_ = std::chrono::steady_clock::now();
  const LevelInfo info = level_manager->get_level_info();
  trace_line("question " + std::to_string(info.level) + "." + std::to_string(info.question) + " answer " +
             std::to_string(trial.correct_index));
}

void ChoiceGame::_layout(int option_count) {
  Layout layout = compute_layout(options.display, identity.OPTION_COLUMNS, option_count);
  board_rect = layout.board_rect;
  prompt_rect = layout.prompt_rect;
  option_rects = std::move(layout.option_rects);
}

void ChoiceGame::_handle_choice(int option_index, const char* input) {
  if (!in_answer_phase()) return;
  if (option_index < 0 || option_index >= static_cast<int>(option_rects.size())) return;
  const auto chosen_at = std::chrono::steady_clock::now();
  const bool is_correct = level_manager->check_answer(option_index);
  trace_line("choice " + std::to_string(option_index) + (is_correct ? " right" : " wrong"));
  total_trials += 1;
  if (is_correct) {
    total_score += 1;
    session_logger.increment("correct_actions");
    _set_feedback("correct", COLORS.SUCCESS);
  } else {
    session_logger.increment("wrong_actions");
    _set_feedback("wrong", COLORS.ERROR);
  }
  session_logger.set_metric("score", total_score);
  session_recorder.answered(trial_fields({
      .info = level_manager->get_level_info(),
      .trial = level_manager->get_current_trial(),
      .chosen_index = option_index,
      .correct = is_correct,
      .study_ms = milliseconds_between(digits_shown_at_, options_shown_at_),
      .answer_ms = milliseconds_between(options_shown_at_, chosen_at),
      .input = input,
  }));
  pending_advance = true;
  state = GameState::FEEDBACK;
}

void ChoiceGame::_set_feedback(const std::string& message_key, shared::Color color) {
  feedback_text = language_manager.get_text(message_key);
  feedback_color = color;
  feedback_timer = options.web_mode ? std::min(FEEDBACK_DURATION, FPS) : FEEDBACK_DURATION;
}

void ChoiceGame::builtin_update() {
  if (feedback_timer <= 0) return;
  feedback_timer -= 1;
  if (feedback_timer == 0 && state == GameState::FEEDBACK) _advance_after_feedback();
}

void ChoiceGame::_advance_after_feedback() {
  if (!pending_advance) {
    state = GameState::PLAYING;
    return;
  }
  if (level_manager->next_trial()) {
    _prepare_trial();
    return;
  }
  const LevelInfo info = level_manager->get_level_info();
  summary_lines = {"이번 단계 점수 " + std::to_string(info.score) + " / " + std::to_string(info.total_questions)};
  if (level_manager->is_last_level()) {
    state = GameState::GAME_COMPLETE;
    _finish_session("completed");
  } else {
    state = GameState::LEVEL_COMPLETE;
  }
}

// --- Sessions ---

void ChoiceGame::report_log_error(const shared::LogError& error) {
  std::fprintf(stderr, "Tellavo: the session record could not be saved: %s\n", error.message.c_str());
}

void ChoiceGame::_ensure_session_started() {
  if (session_active) return;
  // A session whose save failed is still held by the logger: save it now,
  // before a new one replaces it.
  if (session_logger.active() && unsaved_status_) {
    if (auto error = session_recorder.finish(*unsaved_status_)) report_log_error(*error);
  }
  unsaved_status_.reset();
  // A folder that can't be made must not end the game: the session still
  // counts in memory, and saving it tries the folder again.
  if (auto error = session_logger.start(language_manager.get_current_language())) report_log_error(*error);
  session_recorder.session_started();
  session_active = true;
}

void ChoiceGame::_finish_session(const std::string& status) {
  if (!session_active) return;
  if (auto error = session_recorder.finish(status)) {
    report_log_error(*error);
    unsaved_status_ = status;
  }
  session_active = false;
}

// --- Drawing ---

void ChoiceGame::builtin_draw() {
  draw_frame();
  present();
}

void ChoiceGame::present() {
  window.present(COLORS.BACKGROUND, screen.frame_digest());
  if (!presented_once_) {
    presented_once_ = true;
    // CLOCK_MONOTONIC, so a launcher can measure from its own exec.
    const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
    trace_line("first frame presented monotonic_ns " +
               std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since_boot).count()));
  }
}

void ChoiceGame::draw_frame() {
  _reset_web_content_blocks();
  screen.begin_frame(COLORS.BACKGROUND);
  UIRenderer& ui = *ui_renderer;
  switch (state) {
    case GameState::MENU:
      ui.draw_menu();
      break;
    case GameState::PLAYING:
    case GameState::FEEDBACK:
      _draw_gameplay();
      if (feedback_timer > 0) ui.draw_feedback(feedback_text, feedback_color);
      break;
    case GameState::LEVEL_COMPLETE:
      ui.draw_level_complete(summary_lines, false);
      break;
    case GameState::GAME_COMPLETE:
      ui.draw_game_complete({"전체 점수 " + std::to_string(total_score) + " / " + std::to_string(total_trials)});
      break;
    case GameState::LICENSE:
      ui.draw_license(license_scroll_offset);
      break;
  }
  screen.finish_frame();
}

void ChoiceGame::_draw_center_text(Rect rect, const std::string& text, Font& font, int font_size, int weight) {
  if (options.web_mode) {
    _add_web_content_block(rect, text,
                           {{"fontSize", font_size},
                            {"fontWeight", weight},
                            {"color", _css_color(COLORS.BLACK)},
                            {"paddingX", 16},
                            {"paddingY", 10},
                            {"lineHeight", 1.25}});
    return;
  }
  shared::draw_wrapped_text(screen, text, font, COLORS.BLACK, rect);
}

void ChoiceGame::_add_web_content_block(Rect rect, const std::string& text,
                                        std::vector<std::pair<std::string, ContentBlock::Value>> style) {
  if (!options.web_mode || text.empty()) return;
  _web_content_blocks.push_back({rect, text, std::move(style)});
}

void ChoiceGame::_draw_gameplay() {
  if (level_study_active()) {
    _draw_study_screen();
    return;
  }
  UIRenderer& ui = *ui_renderer;
  const Trial& trial = level_manager->get_current_trial();
  const LevelInfo info = level_manager->get_level_info();
  const DisplayConfig& d = options.display;

  ui.draw_top_bar(
      {language_manager.get_text("level") + " " + std::to_string(info.level),
       language_manager.get_text("question") + " " + std::to_string(info.question) + " / " +
           std::to_string(info.total_questions)},
      language_manager.get_text(study_phase ? "study_now" : "pick_answer"),
      Lines{language_manager.get_text("score") + " " + std::to_string(info.score)});

  const Rect board = *board_rect;
  shared::draw_panel(screen, board, COLORS.WHITE, COLORS.PANEL_BORDER, 24);

  if (!trial.image.empty()) {
    if (const SDL_Surface* icon = load_icon(trial.image, std::min(300, board.h - 24))) {
      screen.draw_image(icon, {board.centerx() - icon->w / 2, board.centery() - icon->h / 2});
    } else if (!options.web_mode) {
      shared::draw_wrapped_text(screen, trial.prompt, *ui.font_medium, COLORS.BLACK, *prompt_rect);
    }
  } else {
    _draw_center_text(*prompt_rect, trial.prompt, *ui.font_medium, d.FONT_SIZE_MEDIUM, 800);
  }

  if (study_phase) {
    const Rect study_panel{board.x, board.bottom() + 26, board.w, static_cast<int>(d.FONT_SIZE_MEDIUM * 2.2)};
    shared::draw_panel(screen, study_panel, COLORS.SOFT_BLUE, COLORS.PANEL_BORDER, 18);
    _draw_center_text(study_panel, trial.study_text, *ui.font_medium, d.FONT_SIZE_MEDIUM, 800);
    const Rect hint{board.x, study_panel.bottom() + 18, board.w, static_cast<int>(d.FONT_SIZE_SMALL * 1.8)};
    _draw_center_text(hint, language_manager.get_text("study_continue"), *ui.font_small, d.FONT_SIZE_SMALL, 700);
    return;
  }

  for (std::size_t i = 0; i < option_rects.size(); ++i) {
    const Rect& rect = option_rects[i];
    if (!trial.option_images.empty()) {
      shared::draw_panel(screen, rect, COLORS.WHITE, COLORS.PANEL_BORDER, 18, 3);
      const std::string& image = i < trial.option_images.size() ? trial.option_images[i] : std::string();
      if (const SDL_Surface* icon = image.empty() ? nullptr : load_icon(image, std::min(rect.w, rect.h) - 16)) {
        screen.draw_image(icon, {rect.centerx() - icon->w / 2, rect.centery() - icon->h / 2});
      }
      continue;
    }
    const std::string& text = i < trial.options.size() ? trial.options[i] : std::string();
    shared::draw_button(screen, rect, options.web_mode ? std::string() : text, *ui.font_medium, COLORS.WHITE,
                        COLORS.PANEL_BORDER, COLORS.BLACK);
    _add_web_content_block(rect, text,
                           {{"fontSize", d.FONT_SIZE_MEDIUM},
                            {"fontWeight", 800},
                            {"color", _css_color(COLORS.BLACK)},
                            {"paddingX", 14},
                            {"paddingY", 8},
                            {"lineHeight", 1.15}});
  }

  if (!option_rects.empty()) {
    const int focus = std::clamp(keyboard_focus_index, 0, static_cast<int>(option_rects.size()) - 1);
    shared::draw_rect_focus(screen, option_rects[focus], COLORS.ACCENT);
  }
}

void ChoiceGame::_draw_study_screen() {
  UIRenderer& ui = *ui_renderer;
  const DisplayConfig& d = options.display;
  const StudyScreen& entry = study_screens[study_index];
  const int text_line = static_cast<int>(d.FONT_SIZE_MEDIUM * 1.6);
  const int small_line = static_cast<int>(d.FONT_SIZE_SMALL * 1.8);
  const LevelInfo info = level_manager->get_level_info();

  ui.draw_top_bar({language_manager.get_text("level") + " " + std::to_string(info.level)},
                  language_manager.get_text("study_now"),
                  Lines{std::to_string(study_index + 1) + " / " + std::to_string(study_screens.size())});

  const Rect board_area = board_rect.value_or(compute_layout(d, identity.OPTION_COLUMNS, 0).board_rect);
  const Rect board{board_area.x, board_area.y, board_area.w, d.SCREEN_HEIGHT - board_area.y - 110};
  shared::draw_panel(screen, board, COLORS.WHITE, COLORS.PANEL_BORDER, 24);

  const SDL_Surface* icon = entry.image.empty() ? nullptr : load_icon(entry.image, 260);
  const int used = 52 + (entry.title.empty() ? 0 : text_line) + (icon ? icon->h + 14 : 0);
  const int room = board.h - used;
  const int line_count = static_cast<int>(entry.lines.size());
  int line_size = d.FONT_SIZE_MEDIUM;
  int line_step = text_line + 4;
  if (line_count > 0 && line_step * line_count > room) {
    line_step = std::max(static_cast<int>(d.FONT_SIZE_SMALL * 1.25), room / std::max(1, line_count));
    line_size = std::max(d.FONT_SIZE_SMALL, static_cast<int>(line_step / 1.5));
  }
  std::unique_ptr<Font> line_font = line_count > 0 ? load_ui_font(line_size) : nullptr;

  int y = board.top() + 26;
  if (!entry.title.empty()) {
    const Rect title_rect{board.x + 24, y, board.w - 48, text_line};
    _draw_center_text(title_rect, entry.title, *ui.font_medium, d.FONT_SIZE_MEDIUM, 800);
    y = title_rect.bottom() + 10;
  }
  if (icon) {
    screen.draw_image(icon, {board.centerx() - icon->w / 2, y});
    y += icon->h + 14;
  }
  for (const std::string& line : entry.lines) {
    _draw_center_text({board.x + 30, y, board.w - 60, line_step}, line, *line_font, line_size, 800);
    y += line_step;
  }
  const Rect hint{board.x, board.bottom() + 16, board.w, small_line};
  _draw_center_text(hint, language_manager.get_text("study_continue"), *ui.font_small, d.FONT_SIZE_SMALL, 700);
}

// --- Icons ---

namespace {

struct IconCache {
  std::map<std::pair<std::string, int>, shared::SurfacePtr> entries;  // null marks a failed load
  int load_attempts = 0;
};

IconCache& icon_cache() {
  static IconCache cache;
  return cache;
}

shared::SurfacePtr load_icon_file(const std::string& file_name, int max_size) {
  const std::string path = get_resource_path(join_path(join_path("assets", "icons"), file_name));
  shared::SurfacePtr loaded(IMG_Load(path.c_str()));
  if (!loaded) return nullptr;
  shared::SurfacePtr converted(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  if (!converted || converted->w <= 0 || converted->h <= 0) return nullptr;
  const shared::Size target = icon_scaled_size({converted->w, converted->h}, max_size);
  if (target == shared::Size{converted->w, converted->h}) return converted;
  return shared::scale_image_smooth(converted.get(), target);
}

}  // namespace

shared::Size icon_scaled_size(shared::Size size, int max_size) {
  const double scale = std::min({static_cast<double>(max_size) / size.w, static_cast<double>(max_size) / size.h, 1.0});
  if (scale >= 1.0) return size;
  return {std::max(1, static_cast<int>(size.w * scale)), std::max(1, static_cast<int>(size.h * scale))};
}

const SDL_Surface* load_icon(const std::string& file_name, int max_size) {
  IconCache& cache = icon_cache();
  const auto key = std::make_pair(file_name, max_size);
  if (auto found = cache.entries.find(key); found != cache.entries.end()) return found->second.get();
  cache.load_attempts += 1;
  return cache.entries.emplace(key, load_icon_file(file_name, max_size)).first->second.get();
}

int icon_load_attempts() { return icon_cache().load_attempts; }

}  // namespace tellavo
