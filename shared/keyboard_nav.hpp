// Moving a keyboard focus among on-screen rectangles by their centres alone,
// and where the focus ring goes. Knows nothing of rows, columns or content.
// Plain arithmetic: focus_ring.hpp draws the ring.
#pragma once

#include <optional>
#include <vector>

#include "geometry.hpp"

namespace shared {

enum class ArrowKey { Left, Right, Up, Down };

// The index holding the focus after `key`; an absent or out-of-range current
// index moves from rectangle 0, and an empty sequence yields 0.
int move_rect_focus(const std::vector<Rect>& rects, std::optional<int> current_index, ArrowKey key);

struct FocusRing {
  Rect rect;
  int radius = 0;
};
FocusRing focus_ring_for(Rect rect, int padding = 6, int radius = 18);

}  // namespace shared
