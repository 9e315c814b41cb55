// A player for the kill test: the real engine over a real log folder, played
// by a steady hand (mostly right answers, now and then Escape) until the test
// kills it. Every line it prints is written at once, so the test knows what
// the program had done when it died:
//   ready                       recovery is over, the menu shows
//   phase <name>                menu, study, answer, feedback, level_complete, game_complete
//   open <started_at>           a session began (its time to the microsecond)
//   closed <started_at> <right> <wrong>   a session ended cleanly with these counts
//   step <name>                 a step of recovery (with --stop-at, the program kills itself there)
//
//   tellavo_kill_player --log-dir DIR --seed N [--stop-at claimed|written|removed] [--steady] [--quit-when-ready]
// --steady never leaves a game, so that the summaries are reached.
#include <SDL.h>
#include <SDL_ttf.h>

#include <csignal>
#include <cstring>
#include <random>
#include <string>

#include <unistd.h>

#include "choice_engine.hpp"
#include "game.hpp"
#include "levels.hpp"
#include "session_recorder.hpp"

namespace {

using tellavo::GameState;
using tellavo::InputEvent;
using tellavo::Key;

void say(const std::string& line) {
  const std::string text = line + "\n";
  (void)::write(STDOUT_FILENO, text.data(), text.size());
}

std::string phase_of(const tellavo::ChoiceGame& game) {
  switch (game.state()) {
    case GameState::MENU: return "menu";
    case GameState::FEEDBACK: return "feedback";
    case GameState::LEVEL_COMPLETE: return "level_complete";
    case GameState::GAME_COMPLETE: return "game_complete";
    case GameState::LICENSE: return "guide";
    case GameState::PROGRESS: return "progress";
    case GameState::PLAYERS: return "players";
    case GameState::PLAYER_ADMIN: return "player_admin";
    case GameState::PLAYING: break;
  }
  return game.phase() == tellavo::QuestionPhase::Answer ? "answer" : "study";
}

}  // namespace

int main(int argc, char** argv) {
  std::string log_dir;
  std::string stop_at;
  unsigned long long seed = 1;
  bool quit_when_ready = false;
  bool steady = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--log-dir" && i + 1 < argc) log_dir = argv[++i];
    else if (arg == "--seed" && i + 1 < argc) seed = std::stoull(argv[++i]);
    else if (arg == "--stop-at" && i + 1 < argc) stop_at = argv[++i];
    else if (arg == "--quit-when-ready") quit_when_ready = true;
    else if (arg == "--steady") steady = true;
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0 || TTF_Init() != 0) {
    std::fprintf(stderr, "kill player: SDL could not start: %s\n", SDL_GetError());
    return 1;
  }
  std::mt19937_64 rng(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

  tellavo::EngineOptions options{.display = tellavo::DisplayConfig::for_screen(tellavo::DEFAULT_SCREEN),
                                 .web_mode = false,
                                 .log_dir = log_dir};
  options.recovery_step = [&](const char* step) {
    say(std::string("step ") + step);
    if (stop_at == step) ::kill(::getpid(), SIGKILL);
  };
  auto owned = std::make_unique<tellavo::ChoiceGame>(
      tellavo::Game::game_identity(), std::make_unique<tellavo::LevelManager>(tellavo::RandomEngine(rng())), options);
  tellavo::ChoiceGame& game = *owned;
  say("ready");
  if (quit_when_ready) {
    owned.reset();
    TTF_Quit();
    SDL_Quit();
    return 0;
  }

  std::string phase;
  std::string open_session;
  int frames_in_phase = 0;
  for (;;) {
    std::vector<InputEvent> events;
    const std::string now = phase_of(game);
    frames_in_phase = now == phase ? frames_in_phase + 1 : 0;
    if (now != phase) say("phase " + now);
    phase = now;
    // A few frames in each place, so that a kill can find the program there.
    if (frames_in_phase >= 3) {
      if (now == "menu" || now == "study" || now == "level_complete" || now == "game_complete") {
        events.push_back(InputEvent::key_down(Key::Space));
      } else if (now == "answer") {
        if (!steady && chance(0.03)) {
          events.push_back(InputEvent::key_down(Key::Escape));
        } else {
          const tellavo::Trial& trial = game.content().get_current_trial();
          const int options_count = static_cast<int>(trial.options.size());
          const int pick = chance(0.85) ? trial.correct_index : (trial.correct_index + 1) % options_count;
          const shared::Rect rect = game.layout().option_rects[pick];
          events.push_back(InputEvent::mouse_press(rect.centerx(), rect.centery()));
        }
      } else if (now == "feedback" && !steady && chance(0.005)) {
        events.push_back(InputEvent::key_down(Key::Escape));
      }
    }
    const bool was_open = game.session_open();
    const std::string started = open_session;
    const int right = game.total_score();
    const int answered = game.total_trials();
    game.frame(events);
    if (was_open && !game.session_open()) {
      // A finished game closes with its last answer counted; one left with
      // Escape closes with what it had before.
      const bool finished = game.state() == GameState::GAME_COMPLETE;
      const int closed_right = finished ? game.total_score() : right;
      const int closed_answered = finished ? game.total_trials() : answered;
      say("closed " + started + " " + std::to_string(closed_right) + " " +
          std::to_string(closed_answered - closed_right));
    }
    if (!game.session_open()) open_session.clear();
    if (game.session_open() && open_session.empty()) {
      open_session = shared::format_precise_timestamp(*game.session_log().started_at());
      say("open " + open_session);
    }
    ::usleep(now == "feedback" ? 20 : 300);
  }
}
