// The two entries: the native main() with its paced loop, and the browser's
// frame loop driven by requestAnimationFrame. Both run the same frame step.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <SDL.h>

#include "constants.hpp"
#include "game.hpp"
#include "language.hpp"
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
  if (game != nullptr) game->_finish_session("stopped");
  SDL_Quit();
}

#ifdef __EMSCRIPTEN__
// The page shows its message in place of the game.
EM_JS(void, tell_page_the_game_failed, (), { window.dispatchEvent(new CustomEvent('tellavo-failure')); });

// What the native entry does after a failure, and then the page is told.
// `reason` is empty for an exception from the page's side (a JavaScript error
// thrown through the game's code), which carries no C++ message.
void fail_on_page(const char* stage, const std::string& reason, Game* game) {
  std::fprintf(stderr, "Tellavo could not %s: %s\n", stage, reason.empty() ? "an error in the page" : reason.c_str());
  shut_down(game);
  tell_page_the_game_failed();
}

struct WebLoop {
  std::unique_ptr<Game> game;
};

void end_web_loop(WebLoop* loop, const char* stage = nullptr, const std::string& reason = {}) {
  emscripten_cancel_main_loop();
  if (stage != nullptr) {
    fail_on_page(stage, reason, loop->game.get());
  } else {
    shut_down(loop->game.get());
  }
  loop->game.reset();
}

void web_frame(void* arg) {
  auto* loop = static_cast<WebLoop*>(arg);
  try {
    if (!loop->game->frame_step()) end_web_loop(loop);
  } catch (const std::exception& failure) {
    end_web_loop(loop, "go on", failure.what());
  } catch (...) {
    end_web_loop(loop, "go on");
  }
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
  auto* loop = new WebLoop{std::move(game)};
  // Zero frames per second means "on every animation frame", which browsers pace at the display's rate.
  emscripten_set_main_loop_arg(web_frame, loop, 0, 1);
  return 0;
}
#else
int run_native(const DisplayConfig& display) {
  print_banner();
  std::unique_ptr<Game> game;
  try {
    game = std::make_unique<Game>(EngineOptions{.display = display, .trace = std::getenv("TELLAVO_TRACE") != nullptr});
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

int main(int, char**) {
  const tellavo::DisplayConfig display = tellavo::settle_display();
#ifdef __EMSCRIPTEN__
  return tellavo::run_web(display);
#else
  return tellavo::run_native(display);
#endif
}
