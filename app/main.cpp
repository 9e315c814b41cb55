// The two entries: the native main() with its paced loop, and the browser's
// frame loop driven by requestAnimationFrame. Both run the game's one frame.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>
#include <memory>
#include <string>

#include <SDL.h>

#include "command_line.hpp"
#include "constants.hpp"
#include "game.hpp"
#include "language.hpp"
#include "log_folder.hpp"
#include "platform_utils.hpp"
#include "web_dom_overlay.hpp"
#include "window.hpp"

#ifdef TELLAVO_CENTRE_SENDING
#include "centre_connection.hpp"
#include "centre_link.hpp"
#endif

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>

#include "frame_pacing.hpp"
#endif

namespace tellavo {

void print_banner() {
  const std::string rule(60, '=');
  std::printf("%s\n%s\n%s\n%s\n현재 플랫폼: %s\n", rule.c_str(), std::string(GAME_TITLE).c_str(),
              std::string(GAME_SUBTITLE).c_str(), rule.c_str(), get_platform().c_str());
  std::fflush(stdout);
}

namespace {

// Settled before anything else, as the program starts.
DisplayConfig settle_display() { return DisplayConfig::for_screen(get_optimal_screen_size()); }

void shut_down(Game* game) {
  if (game != nullptr) game->finish_session("stopped");
  SDL_Quit();
}

#ifdef __EMSCRIPTEN__
// The page shows its message in place of the game.
EM_JS(void, tell_page_the_game_failed, (), { window.dispatchEvent(new CustomEvent('tellavo-failure')); });

// What the native entry does after a failure, and then the page is told.
// `reason` is empty for a throw of something that is no std::exception.
void fail_on_page(const char* stage, const std::string& reason, Game* game) {
  std::fprintf(stderr, "Tellavo could not %s: %s\n", stage, reason.empty() ? "an unknown failure" : reason.c_str());
  shut_down(game);
  tell_page_the_game_failed();
}

struct WebLoop {
  std::unique_ptr<Game> game;
  FixedStepClock clock;
};

void end_web_loop(WebLoop* loop, const char* stage = nullptr, const std::string& reason = {}) {
  if (stage != nullptr) {
    fail_on_page(stage, reason, loop->game.get());
  } else {
    shut_down(loop->game.get());
  }
  loop->game.reset();
}

// The game steps at FPS per second of real time, whatever the display's
// rate: each animation frame runs the game's one frame for the steps it owes,
// and a frame that owes none has nothing new to draw.
EM_BOOL web_frame(double time_ms, void* arg) {
  auto* loop = static_cast<WebLoop*>(arg);
  try {
    if (loop->game->frame(loop->clock.steps_for_frame(time_ms))) return EM_TRUE;
    end_web_loop(loop);
  } catch (const std::exception& failure) {
    end_web_loop(loop, "go on", failure.what());
  } catch (...) {
    end_web_loop(loop, "go on");
  }
  return EM_FALSE;
}

int run_web(const DisplayConfig& display) {
  print_banner();
  std::unique_ptr<Game> game;
  try {
    game = std::make_unique<Game>(EngineOptions{.display = display});
    apply_web_dom_overlay(*game, "selvaro_37");
  } catch (const std::exception& failure) {
    fail_on_page("start", failure.what(), game.get());
    return EXIT_FAILURE;
  } catch (...) {
    fail_on_page("start", {}, game.get());
    return EXIT_FAILURE;
  }
  // Lives as long as the page: the animation frames call back into it.
  auto* loop = new WebLoop{.game = std::move(game)};
  emscripten_request_animation_frame_loop(web_frame, loop);
  return EXIT_SUCCESS;
}
#else
// Said once, when the log can't stay beside the program, so that whoever
// looks for it knows where it went.
std::string announced_log_folder() {
  const LogFolder folder = session_log_folder();
  if (!folder.beside_program) std::fprintf(stderr, "Tellavo: session log folder: %s\n", folder.path.c_str());
  return folder.path;
}

// --join and --leave, before any window: the status to end with, or -1 to play.
int answer_centre_command(const Command& command) {
  if (command.action != CommandAction::Join && command.action != CommandAction::Leave) return -1;
#ifdef TELLAVO_CENTRE_SENDING
  const LanguageManager texts;
  const std::string log_dir = announced_log_folder();
  const JoinOutcome outcome = command.action == CommandAction::Join ? join_centre(command.link, log_dir, Game::SESSION_NAME, texts)
                                                                    : leave_centre(log_dir, texts);
  std::fprintf(outcome.ok ? stdout : stderr, "%s\n", outcome.told.c_str());
  std::fflush(stdout);
  if (!outcome.ok) return EXIT_FAILURE;
  return command.action == CommandAction::Join ? -1 : EXIT_SUCCESS;
#else
  std::fprintf(stderr, "tellavo: this build can't join a centre\n");
  return 2;
#endif
}

int run_native(const DisplayConfig& display) {
  print_banner();
  const std::string log_dir = announced_log_folder();
#ifdef TELLAVO_CENTRE_SENDING
  // Declared before the game, so that it outlives the game's last row.
  CentreConnection centre(log_dir, Game::SESSION_NAME);
  CentreMembership* const membership = &centre;
#else
  CentreMembership* const membership = nullptr;
#endif
  std::unique_ptr<Game> game;
  try {
    game = std::make_unique<Game>(EngineOptions{.display = display,
                                                .log_dir = log_dir,
                                                .trace = std::getenv("TELLAVO_TRACE") != nullptr,
                                                .centre = membership});
    game->run();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Tellavo could not go on: %s\n", failure.what());
    shut_down(game.get());
    return EXIT_FAILURE;
  }
  shut_down(game.get());
#ifdef TELLAVO_CENTRE_SENDING
  // A sender or a join still waiting on the network must not meet the
  // libraries' clean-up at exit; what was not marked is sent again next time.
  if (!centre.stop()) {
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
  }
#endif
  return EXIT_SUCCESS;
}
#endif

}  // namespace

}  // namespace tellavo

int main(int argc, char** argv) {
#ifndef __EMSCRIPTEN__
  tellavo::attach_console_output();
  if (const int status = tellavo::answer_command_line(argc, argv); status >= 0) return status;
  const tellavo::Command command =
      tellavo::parse_command_line(std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (const int status = tellavo::answer_centre_command(command); status >= 0) return status;
#else
  (void)argc;
  (void)argv;
#endif
  const tellavo::DisplayConfig display = tellavo::settle_display();
#ifdef __EMSCRIPTEN__
  return tellavo::run_web(display);
#else
  return tellavo::run_native(display);
#endif
}
