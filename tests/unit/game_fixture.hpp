// A game in a headless window, its log in a temporary folder, with helpers
// that play the game's own frames.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "choice_engine.hpp"
#include "game.hpp"
#include "levels.hpp"
#include "test_support.hpp"

namespace test_support {

struct GameFixture {
  explicit GameFixture(bool web_mode = false, shared::Size screen = tellavo::DEFAULT_SCREEN, std::string log_dir = "",
                       std::unique_ptr<tellavo::QuestionSet> content = nullptr, std::string icon_dir = "",
                       tellavo::CentreMembership* centre = nullptr)
      : game(tellavo::Game::game_identity(),
             content ? std::move(content) : std::make_unique<tellavo::LevelManager>(tellavo::RandomEngine(7)),
             tellavo::EngineOptions{.display = tellavo::DisplayConfig::for_screen(screen),
                                    .web_mode = web_mode,
                                    .log_dir = log_dir.empty() ? (logs.path() / "session_logs").string() : log_dir,
                                    .icon_dir = std::move(icon_dir),
                                    .centre = centre}) {}

  // One frame of the loop; false once the game is to stop.
  bool frame(const std::vector<tellavo::InputEvent>& events = {}) { return game.frame(events); }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  bool press(tellavo::Key key) { return frame({tellavo::InputEvent::key_down(key)}); }

  const tellavo::Trial& trial() const { return game.content().get_current_trial(); }
  int wrong_index() const { return (trial().correct_index + 1) % static_cast<int>(trial().options.size()); }

  // Ends the study phase, moves the focus to `option` with arrows and submits it with Space.
  void answer_with_keys(int option) {
    press(tellavo::Key::Space);
    if (option % 2 == 1) press(tellavo::Key::Right);
    if (option >= 2) press(tellavo::Key::Down);
    press(tellavo::Key::Return);
  }
  // The frame the game draws next, as the canvas records it.
  std::vector<shared::DrawCommand> recorded_frame() {
    std::vector<shared::DrawCommand> commands;
    game.canvas().record_into(&commands);
    game.draw_frame();
    game.canvas().record_into(nullptr);
    return commands;
  }

  // Waits out the feedback in one late frame, until the game has moved on.
  void wait_for_feedback() {
    if (game.state() == tellavo::GameState::FEEDBACK) game.frame({}, game.feedback_frames_left());
  }

  std::string log_file() const { return game.session_log().file_path(); }

  TempDir logs;  // declared first: the game's logger points into it
  tellavo::ChoiceGame game;
};

}  // namespace test_support
