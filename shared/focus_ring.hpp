// Drawing the keyboard focus ring where keyboard_nav places it.
#pragma once

#include "geometry.hpp"

namespace shared {

class Canvas;

void draw_rect_focus(Canvas& screen, Rect rect, Color color, int padding = 6, int width = 4, int radius = 18);

}  // namespace shared
