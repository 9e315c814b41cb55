// Plays one whole game (20 levels of 5 questions) through the real engine as
// fast as it goes, drawing and presenting every frame, feedback frames
// included, so that /usr/bin/time -v can report the game's peak memory.
// Every fourth answer is wrong, so both toasts show. Prints the frame count.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "choice_engine.hpp"
#include "game.hpp"
#include "levels.hpp"

namespace {

using tellavo::GameState;
using tellavo::InputEvent;
using tellavo::Key;

struct Player {
  tellavo::ChoiceGame& game;
  long frames = 0;

  void frame(const std::vector<InputEvent>& events = {}) {
    game.frame(events);
    ++frames;
  }
  void press(Key key) { frame({InputEvent::key_down(key)}); }

  // Moves the focus from the first option (top left of two columns) to `option`.
  void answer(int option) {
    if (option % 2 == 1) press(Key::Right);
    if (option >= 2) press(Key::Down);
    press(Key::Return);
    while (game.state() == GameState::FEEDBACK) frame();
  }
};

}  // namespace

int main() {
  std::random_device seed;
  const auto logs = std::filesystem::temp_directory_path() / ("tellavo-bench-" + std::to_string(seed()));
  int exit_status = 0;
  {
    tellavo::ChoiceGame game(tellavo::Game::game_identity(),
                             std::make_unique<tellavo::LevelManager>(tellavo::RandomEngine(7)),
                             tellavo::EngineOptions{.display = tellavo::DisplayConfig::for_screen(tellavo::DEFAULT_SCREEN),
                                                    .web_mode = false,
                                                    .log_dir = logs.string()});
    Player player{game};
    player.frame();
    player.press(Key::Space);
    int answered = 0;
    while (game.state() == GameState::PLAYING || game.state() == GameState::LEVEL_COMPLETE) {
      if (game.state() == GameState::LEVEL_COMPLETE) {
        player.press(Key::Space);
        continue;
      }
      player.press(Key::Space);  // ends the study phase
      const tellavo::Trial& trial = game.content().get_current_trial();
      const int options = static_cast<int>(trial.options.size());
      const bool wrong = answered % 4 == 3;
      player.answer(wrong ? (trial.correct_index + 1) % options : trial.correct_index);
      ++answered;
    }
    player.frame();
    if (game.state() != GameState::GAME_COMPLETE || answered != tellavo::TOTAL_LEVELS * tellavo::TRIALS_PER_LEVEL) {
      std::fprintf(stderr, "play_game: the game ended after %d answers in state %s\n", answered,
                   std::string(tellavo::state_id(game.state())).c_str());
      exit_status = 1;
    }
    std::printf("frames %ld answers %d\n", player.frames, answered);
  }
  std::error_code ignored;
  std::filesystem::remove_all(logs, ignored);
  return exit_status;
}
