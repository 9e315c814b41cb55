// What a real window shows, read back from the X server: at the game's own
// size the frame is drawn straight into the window's surface and only its
// changed rows are sent, at another size it is scaled, and on every screen
// both show exactly the pixels of the renderer's path, the one a renderer
// asked for by SDL_RENDER_DRIVER takes at every size. Two games play the same
// seeded game side by side in one X display, one of each kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "choice_engine.hpp"
#include "game.hpp"
#include "levels.hpp"

namespace {

using tellavo::ChoiceGame;
using tellavo::GameState;
using tellavo::InputEvent;
using tellavo::Key;

constexpr shared::Size GAME_SIZE{1440, 900};
constexpr shared::Size SCALED_SIZE{1100, 700};  // letterboxed: narrower than the game's shape

struct Capture {
  int w = 0, h = 0;
  std::vector<unsigned long> pixels;  // as XGetPixel gives them
};

Capture capture(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  Display* display = info.info.x11.display;
  XSync(display, False);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, info.info.x11.window, &attributes);
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  Capture shot{attributes.width, attributes.height, {}};
  shot.pixels.reserve(static_cast<std::size_t>(shot.w) * static_cast<std::size_t>(shot.h));
  for (int y = 0; y < shot.h; ++y) {
    for (int x = 0; x < shot.w; ++x) shot.pixels.push_back(XGetPixel(image, x, y) & 0xffffff);
  }
  XDestroyImage(image);
  return shot;
}

class Player {
 public:
  Player(const std::string& name, bool renderer_asked_for)
      : _logs(std::filesystem::temp_directory_path() / ("tellavo-pixels-" + name + "-" + std::to_string(getpid()))) {
    if (renderer_asked_for) setenv("SDL_RENDER_DRIVER", "software", 1);
    game = std::make_unique<ChoiceGame>(
        tellavo::Game::game_identity(), std::make_unique<tellavo::LevelManager>(tellavo::RandomEngine(7)),
        tellavo::EngineOptions{.display = tellavo::DisplayConfig::for_screen(GAME_SIZE), .log_dir = _logs.string()});
    unsetenv("SDL_RENDER_DRIVER");
  }
  ~Player() {
    game.reset();
    std::error_code ignored;
    std::filesystem::remove_all(_logs, ignored);
  }

  void frame(const std::vector<InputEvent>& events = {}) { game->frame(events); }

  std::unique_ptr<ChoiceGame> game;

 private:
  std::filesystem::path _logs;
};

class WindowPixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER), 0); }

  void SetUp() override {
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11") << "run under an X server, as ctest does with xvfb-run";
    // Side by side, so that neither window hides part of the other.
    SDL_SetWindowPosition(direct.game->window().sdl_window(), 0, 0);
    SDL_SetWindowPosition(renderer.game->window().sdl_window(), GAME_SIZE.w + 20, 0);
    settle();
  }

  // Both games take the same step.
  void both(const std::function<void(Player&)>& step) {
    step(direct);
    step(renderer);
  }
  void press(Key key) {
    both([key](Player& p) { p.frame({InputEvent::key_down(key)}); });
  }

  // Lets the X server's events in and shows the frame again, a few times:
  // a window whose size changed skips one frame while it moves its canvas.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      SDL_PumpEvents();
      both([](Player& p) { p.frame(); });
      SDL_Delay(10);
    }
  }

  void resize(shared::Size size) {
    both([size](Player& p) { SDL_SetWindowSize(p.game->window().sdl_window(), size.w, size.h); });
    SDL_SetWindowPosition(renderer.game->window().sdl_window(), GAME_SIZE.w + 20, 0);
    for (int i = 0; i < 50; ++i) {
      SDL_PumpEvents();
      int w = 0, h = 0;
      SDL_GetWindowSize(direct.game->window().sdl_window(), &w, &h);
      if (w == size.w && h == size.h) break;
      SDL_Delay(20);
    }
    settle();
  }

  void expect_same_pixels(const std::string& what, shared::Size size) {
    const Capture a = capture(direct.game->window().sdl_window());
    const Capture b = capture(renderer.game->window().sdl_window());
    ASSERT_EQ(a.w, size.w) << what;
    ASSERT_EQ(a.h, size.h) << what;
    ASSERT_EQ(b.w, a.w) << what;
    ASSERT_EQ(b.h, a.h) << what;
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
      if (a.pixels[i] == b.pixels[i]) continue;
      if (differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << what << ": first at (" << first % a.w << ", " << first / a.w << ")";
    // Not a blank window on both sides: the background and more are on show.
    std::size_t background = 0;
    for (unsigned long pixel : a.pixels) background += pixel == a.pixels.front();
    EXPECT_LT(background, a.pixels.size()) << what;
  }

  void wait_out_feedback() {
    for (int i = 0; i < 1000 && direct.game->state() == GameState::FEEDBACK; ++i) both([](Player& p) { p.frame(); });
  }

  // Every screen a player meets, checked on the way through one game.
  void play_through_the_screens(shared::Size size) {
    expect_same_pixels("the menu", size);
    press(Key::I);
    expect_same_pixels("the guide", size);
    press(Key::Down);
    press(Key::Down);
    expect_same_pixels("the guide, scrolled", size);
    press(Key::Escape);
    press(Key::Space);
    ASSERT_EQ(direct.game->state(), GameState::PLAYING);
    expect_same_pixels("the study phase", size);
    press(Key::Space);
    expect_same_pixels("the answer phase", size);
    press(Key::Right);
    expect_same_pixels("the answer phase, the focus on the second option", size);
    press(Key::Return);
    ASSERT_EQ(direct.game->state(), GameState::FEEDBACK);
    expect_same_pixels("the feedback", size);
    for (int answered = 1; answered < tellavo::TRIALS_PER_LEVEL; ++answered) {
      wait_out_feedback();
      press(Key::Space);
      press(Key::Return);
    }
    wait_out_feedback();
    ASSERT_EQ(direct.game->state(), GameState::LEVEL_COMPLETE);
    expect_same_pixels("the level summary", size);
    press(Key::Space);
    expect_same_pixels("the next level's study phase", size);
    press(Key::Escape);
    expect_same_pixels("the menu again", size);
  }

  Player direct{"direct", false};
  Player renderer{"renderer", true};
};

TEST_F(WindowPixels, AtTheGamesOwnSize) { play_through_the_screens(GAME_SIZE); }

TEST_F(WindowPixels, ScaledAndBackAgain) {
  resize(SCALED_SIZE);
  play_through_the_screens(SCALED_SIZE);
  resize(GAME_SIZE);
  expect_same_pixels("the menu, back at the game's size", GAME_SIZE);
  press(Key::Space);
  expect_same_pixels("the study phase, back at the game's size", GAME_SIZE);
}

}  // namespace
