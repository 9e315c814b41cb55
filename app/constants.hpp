// Every fixed setting of Tellavo's display, timing and levels. The screen size
// is settled once at start-up from the desktop; everything else is constant.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "geometry.hpp"

namespace tellavo {

inline constexpr int FPS = 60;
inline constexpr int FEEDBACK_DURATION = 72;  // frames: 1.2 s at 60 fps
// How long the notice that records wait to be saved stays: 10 s, time to read it slowly.
inline constexpr int RECORD_NOTICE_FRAMES = 600;
// How long one frame may spend reading the records for the progress view.
inline constexpr std::chrono::milliseconds PROGRESS_READ_SLICE{8};

struct Palette {
  shared::Color WHITE{255, 255, 255};
  shared::Color BLACK{46, 52, 64};
  shared::Color DARK_GRAY{104, 112, 126};
  shared::Color LIGHT_GRAY{232, 237, 244};
  shared::Color BACKGROUND{245, 248, 252};
  shared::Color PANEL{230, 237, 247};
  shared::Color PANEL_BORDER{150, 168, 200};
  shared::Color SUCCESS{73, 171, 112};
  shared::Color ERROR{215, 95, 95};
  shared::Color ACCENT{250, 191, 96};
  shared::Color HEADER{82, 106, 158};
  shared::Color SOFT_BLUE{222, 232, 248};
};
inline constexpr Palette COLORS{};

// LICENSE is the guide screen: the state keeps the name its identifier
// "license" carries to the page and the trace; everything else says "guide".
// PROGRESS is the canvas's progress view; the browser page draws its own.
// PLAYERS ("누가 하시나요?") and PLAYER_ADMIN (the family's management of the
// players) are the canvas's player screens; the page has its own of both.
enum class GameState { MENU, PLAYING, FEEDBACK, LEVEL_COMPLETE, GAME_COMPLETE, LICENSE, PROGRESS, PLAYERS, PLAYER_ADMIN };

// The lower-case identifier of a state: "menu", "playing", ...
std::string_view state_id(GameState state);

// The game's own screen: the largest window it opens, the browser's landscape
// screen, and the size it keeps when the desktop can't be read.
inline constexpr shared::Size DEFAULT_SCREEN{1440, 900};

// The screen size and its type sizes. A screen at least as wide as it is high
// takes its type sizes from its height; a portrait one from its width.
struct DisplayConfig {
  int SCREEN_WIDTH = DEFAULT_SCREEN.w;
  int SCREEN_HEIGHT = DEFAULT_SCREEN.h;
  int FONT_SIZE_LARGE = 67;
  int FONT_SIZE_MEDIUM = 49;
  int FONT_SIZE_SMALL = 34;

  static DisplayConfig for_screen(shared::Size screen);
  bool portrait() const { return SCREEN_HEIGHT > SCREEN_WIDTH; }
};

// The browser build's screen for a page of the given CSS size: the default
// screen for a page at least as wide as it is high; for a taller page a screen
// 900 wide with the page's proportions, 1200 to 2000 high. A page of no size
// keeps the default screen.
inline constexpr shared::Size WEB_LANDSCAPE_SCREEN = DEFAULT_SCREEN;
inline constexpr int WEB_PORTRAIT_WIDTH = 900;
shared::Size web_screen_for_page(shared::Size page);

// The window size for a desktop of the given size; the default screen when
// the desktop can't be read. The desktop is asked for by the window
// (get_optimal_screen_size in window.hpp).
shared::Size screen_size_for_desktop(std::optional<shared::Size> desktop);

// Level settings of the backward-digit content.
inline constexpr int TOTAL_LEVELS = 20;
inline constexpr int TRIALS_PER_LEVEL = 5;
inline constexpr int OPTION_COUNT = 4;

struct LevelConfig {
  int length = 3;
};
LevelConfig get_level_config(int level_index);

}  // namespace tellavo
