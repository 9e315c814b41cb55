// The focus ring, outlined on the canvas.
#include "focus_ring.hpp"

#include "canvas.hpp"
#include "keyboard_nav.hpp"

namespace shared {

void draw_rect_focus(Canvas& screen, Rect rect, Color color, int padding, int width, int radius) {
  const FocusRing ring = focus_ring_for(rect, padding, radius);
  screen.outline_rounded_rect(ring.rect, color, ring.radius, width);
}

}  // namespace shared
