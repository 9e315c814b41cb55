// Focus moves among rectangles by their centres alone, and the focus ring's
// geometry.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "keyboard_nav.hpp"

namespace {

using shared::ArrowKey;
using shared::Rect;

// The four option buttons: 0 and 1 on the top row, 2 and 3 below.
const std::vector<Rect> FOUR_BUTTONS{
    {160, 436, 548, 126}, {732, 436, 548, 126}, {160, 592, 548, 126}, {732, 592, 548, 126}};

// A 10 x 10 rectangle centred on (x, y).
Rect at(int x, int y) { return {x - 5, y - 5, 10, 10}; }

// From button 0 no rectangle lies left or above, so both moves keep 0. Moving up from 3 gives 1,
// since 1 and 0 are equally far up but 1 has the same centre x.
TEST(MoveRectFocus, FourButtonMoveTable) {
  struct Row {
    int from;
    int left, right, up, down;
  };
  // Each row reads from, left, right, up, down. A key that points off the grid expects the
  // starting index back, with no wrap to the other side.
  const std::vector<Row> table{
      {0, 0, 1, 0, 2},
      {1, 0, 1, 1, 3},
      {2, 2, 3, 0, 2},
      {3, 2, 3, 1, 3},
  };
  for (const auto& row : table) {
    EXPECT_EQ(shared::move_rect_focus(FOUR_BUTTONS, row.from, ArrowKey::Left), row.left) << "from " << row.from;
    EXPECT_EQ(shared::move_rect_focus(FOUR_BUTTONS, row.from, ArrowKey::Right), row.right) << "from " << row.from;
    EXPECT_EQ(shared::move_rect_focus(FOUR_BUTTONS, row.from, ArrowKey::Up), row.up) << "from " << row.from;
    EXPECT_EQ(shared::move_rect_focus(FOUR_BUTTONS, row.from, ArrowKey::Down), row.down) << "from " << row.from;
  }
}

TEST(MoveRectFocus, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<Rect> rects;
    // No value, a negative index and an index past the end are all expected to act as a start from
    // rectangle 0.
    std::optional<int> current;
    ArrowKey key;
    // An empty list still expects 0, even when the current index was 3, so a caller must check the
    // list before indexing with the result.
    int expected;
  };
  // In the "primary part dominates" case the move starts at (100, 100) going right. Index 1 is 10
  // along and 300 across, index 2 is 200 along and 0 across, and index 1 must win. Only when the
  // distance along is equal does the distance across decide: 10 across beats 60 in the later tie.
  const std::vector<Case> cases{
      {"empty, left", {}, 0, ArrowKey::Left, 0},
      {"empty, down", {}, 3, ArrowKey::Down, 0},
      {"index 7 moves from 0, right", FOUR_BUTTONS, 7, ArrowKey::Right, 1},
      {"index 7 moves from 0, down", FOUR_BUTTONS, 7, ArrowKey::Down, 2},
      {"index 7 moves from 0, left", FOUR_BUTTONS, 7, ArrowKey::Left, 0},
      {"index 7 moves from 0, up", FOUR_BUTTONS, 7, ArrowKey::Up, 0},
      {"absent moves from 0, right", FOUR_BUTTONS, std::nullopt, ArrowKey::Right, 1},
      {"absent moves from 0, down", FOUR_BUTTONS, std::nullopt, ArrowKey::Down, 2},
      {"negative moves from 0", FOUR_BUTTONS, -1, ArrowKey::Right, 1},
      {"primary part dominates", {at(100, 100), at(110, 400), at(300, 100)}, 0, ArrowKey::Right, 1},
      {"equal scores go to the lower index", {at(100, 100), at(200, 150), at(200, 50)}, 0, ArrowKey::Right, 1},
      {"secondary part breaks a primary tie", {at(100, 100), at(200, 160), at(200, 90)}, 0, ArrowKey::Right, 2},
      {"level rectangles are no candidates", {at(100, 100), at(100, 300)}, 0, ArrowKey::Right, 0},
      {"single rectangle, left", {at(50, 50)}, 0, ArrowKey::Left, 0},
      {"single rectangle, down", {at(50, 50)}, 0, ArrowKey::Down, 0},
      // Nothing lies that way: the extreme column, nearest across, the current one included.
      {"no candidate: stays on the extreme column", {at(100, 100), at(300, 100), at(100, 300)}, 2, ArrowKey::Left, 2},
      {"up: nearer across wins at equal distance along", {at(100, 100), at(300, 100), at(250, 300)}, 2, ArrowKey::Up, 1},
      {"same centre: the lower index wins", {at(100, 100), at(100, 100)}, 1, ArrowKey::Up, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shared::move_rect_focus(c.rects, c.current, c.key), c.expected) << c.name;
  }
}

// The ring starts 6 up and left of the rectangle and is 12 wider and taller. Its radius is limited
// by half the shorter ring side, but 8 is the floor. A 20 x 10 rectangle gives a 32 x 22 ring and
// radius 11, while the button's 560 x 138 ring expects 18, well under its half side of 69.
TEST(FocusRing, GrowsBySixOnEachSideWithTheRadiusBoundedAndAtLeastEight) {
  struct Case {
    Rect rect;
    Rect ring;
    int radius;
  };
  const std::vector<Case> cases{
      {{160, 436, 548, 126}, {154, 430, 560, 138}, 18},
      {{0, 0, 10, 4}, {-6, -6, 22, 16}, 8},
      {{0, 0, 2, 2}, {-6, -6, 14, 14}, 8},   // half the ring's side is 7: the minimum holds
      {{0, 0, 20, 10}, {-6, -6, 32, 22}, 11},  // half the ring's height
  };
  for (const auto& c : cases) {
    const shared::FocusRing ring = shared::focus_ring_for(c.rect);
    EXPECT_EQ(ring.rect, c.ring);
    EXPECT_EQ(ring.radius, c.radius);
  }
}

}  // namespace
