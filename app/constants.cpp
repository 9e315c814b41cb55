// The display settings: the window size follows the desktop, the type sizes
// follow the window's height. Plain arithmetic: the window reads the desktop.
#include "constants.hpp"

#include <algorithm>

namespace tellavo {

namespace {

// Works out screen and type sizes from plain numbers, with no stored state. A desktop or page size
// first becomes a screen size, and that in turn gives the three type sizes, each held above a
// minimum so text stays readable on small screens.
int type_size(int minimum, int screen_height, double factor) {
  // The cast drops the fraction: at height 900, 0.075 gives 67.5, so 67.
  return std::max(minimum, static_cast<int>(screen_height * factor));
}

}  // namespace

std::string_view state_id(GameState state) {
  switch (state) {
    case GameState::MENU: return "menu";
    case GameState::PLAYING: return "playing";
    case GameState::FEEDBACK: return "feedback";
    case GameState::LEVEL_COMPLETE: return "level_complete";
    case GameState::GAME_COMPLETE: return "game_complete";
    case GameState::LICENSE: return "license";
    case GameState::PROGRESS: return "progress";
    case GameState::PLAYERS: return "players";
    case GameState::PLAYER_ADMIN: return "player_admin";
  }
  return "menu";
}

DisplayConfig DisplayConfig::for_screen(shared::Size screen) {
  if (screen.h > screen.w) {
    return {
        .SCREEN_WIDTH = screen.w,
        .SCREEN_HEIGHT = screen.h,
        .FONT_SIZE_LARGE = std::max(52, screen.w * 9 / 100),
        .FONT_SIZE_MEDIUM = std::max(38, screen.w * 7 / 100),
        .FONT_SIZE_SMALL = std::max(28, screen.w * 5 / 100),
    };
  }
  return {
      .SCREEN_WIDTH = screen.w,
      .SCREEN_HEIGHT = screen.h,
      .FONT_SIZE_LARGE = type_size(52, screen.h, 0.075),
      .FONT_SIZE_MEDIUM = type_size(38, screen.h, 0.055),
      .FONT_SIZE_SMALL = type_size(28, screen.h, 0.038),
  };
}

shared::Size web_screen_for_page(shared::Size page) {
  // Also keeps a zero width away from the division below.
  if (page.w <= 0 || page.h <= 0 || page.w >= page.h) return WEB_LANDSCAPE_SCREEN;
  // Adding half the width rounds to nearest: a 390 by 844 page gives 1948. The long long keeps the
  // product from overflowing.
  const long long height = (static_cast<long long>(WEB_PORTRAIT_WIDTH) * page.h + page.w / 2) / page.w;
  return {WEB_PORTRAIT_WIDTH, static_cast<int>(std::clamp(height, 1200LL, 2000LL))};
}

shared::Size screen_size_for_desktop(std::optional<shared::Size> desktop) {
  if (!desktop) return DEFAULT_SCREEN;
  // The lower bounds win over the margins: a 1366 by 768 desktop gives 1306 by 740, not 678.
  return {std::min(DEFAULT_SCREEN.w, std::max(1100, desktop->w - 60)),
          std::min(DEFAULT_SCREEN.h, std::max(740, desktop->h - 90))};
}

}  // namespace tellavo
