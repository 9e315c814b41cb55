// The focus ring's pixels on the canvas.
#include <gtest/gtest.h>

#include <vector>

#include "canvas.hpp"
#include "focus_ring.hpp"
#include "test_support.hpp"

namespace {

using shared::Rect;

// Draws one focus ring on a small surface and checks it twice, as the single command the canvas
// recorded and as the pixels that command left.
TEST(DrawRectFocus, CoversTheBandTwoToSixPixelsOutside) {
  const shared::Color bg{245, 248, 252};
  const shared::Color accent{250, 191, 96};
  auto surface = test_support::make_surface(200, 120, bg);
  shared::Canvas canvas(surface.get());
  std::vector<shared::DrawCommand> log;
  canvas.record_into(&log);
  const Rect button{40, 30, 120, 60};
  shared::draw_rect_focus(canvas, button, accent);

  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, shared::DrawCommand::Kind::OutlineRounded);
  // The outline starts 6 pixels outside the button: 40 - 6 = 34, 30 - 6 = 24, 120 + 12 = 132, 60 +
  // 12 = 72.
  EXPECT_EQ(log[0].rect, (Rect{34, 24, 132, 72}));
  EXPECT_EQ(log[0].width, 4);
  const int mid_y = button.centery();
  // The 4-pixel width grows inwards from 34 to 37, so 38 and 39 stay a gap and 40, the button's
  // own first column, is untouched.
  for (int x : {33, 38, 39, 40}) EXPECT_EQ(test_support::pixel_at(surface.get(), x, mid_y), bg) << x;
  for (int x : {34, 35, 36, 37}) EXPECT_EQ(test_support::pixel_at(surface.get(), x, mid_y), accent) << x;
  for (int y : {24, 27}) EXPECT_EQ(test_support::pixel_at(surface.get(), button.centerx(), y), accent) << y;
  EXPECT_EQ(test_support::pixel_at(surface.get(), button.centerx(), 28), bg);
}

}  // namespace
