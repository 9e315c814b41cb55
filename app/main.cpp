// The two entries: the native main() with its paced loop, and the browser's
// frame loop driven by requestAnimationFrame. Both run the same frame step.
#include <cstdio>
#include <cstdlib>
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

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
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
struct WebLoop {
  std::unique_ptr<Game> game;
};

void web_frame(void* arg) {
  auto* loop = static_cast<WebLoop*>(arg);
  if (!loop->game->frame_step()) {
    emscripten_cancel_main_loop();
    shut_down(loop->game.get());
    loop->game.reset();
  }
}

int run_web(const DisplayConfig& display) {
  print_banner();
  auto* loop = new WebLoop{std::make_unique<Game>(EngineOptions{.display = display})};
  apply_web_dom_overlay(*loop->game, "selvaro_37");
  // Zero frames per second means "on every animation frame", which browsers pace at the display's rate.
  emscripten_set_main_loop_arg(web_frame, loop, 0, 1);
  return 0;
}
#else
// Said once, when the log can't stay beside the program, so that whoever
// looks for it knows where it went.
std::string announced_log_folder() {
  const LogFolder folder = session_log_folder();
  if (!folder.beside_program) std::fprintf(stderr, "Tellavo: session log folder: %s\n", folder.path.c_str());
  return folder.path;
}

int run_native(const DisplayConfig& display) {
  print_banner();
  std::unique_ptr<Game> game;
  try {
    game = std::make_unique<Game>(EngineOptions{.display = display,
                                                .log_dir = announced_log_folder(),
                                                .trace = std::getenv("TELLAVO_TRACE") != nullptr});
    game->run();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Tellavo could not go on: %s\n", failure.what());
    shut_down(game.get());
    return EXIT_FAILURE;
  }
  shut_down(game.get());
  return EXIT_SUCCESS;
}
#endif

}  // namespace

}  // namespace tellavo

int main(int argc, char** argv) {
#ifndef __EMSCRIPTEN__
  tellavo::attach_console_output();
  if (const int status = tellavo::answer_command_line(argc, argv); status >= 0) return status;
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
