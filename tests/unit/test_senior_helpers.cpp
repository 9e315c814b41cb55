// The drawing kit: panels and buttons on real pixels, greedy wrapping by
// measured width, the placement of wrapped blocks, the veil and scaling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "senior_helpers.hpp"
#include "test_support.hpp"

namespace {

using shared::Canvas;
using shared::Color;
using shared::DrawCommand;
using shared::Point;
using shared::Rect;
using test_support::make_surface;
using test_support::pixel_at;

// The four colours differ from one another, so a single pixel tells whether background, fill,
// border or text was painted there.
constexpr Color BG{245, 248, 252};
constexpr Color WHITE{255, 255, 255};
constexpr Color BORDER{150, 168, 200};
constexpr Color INK{46, 52, 64};

// GoogleTest builds a new fixture for each test, so every test gets its own font.
class SeniorHelpers : public ::testing::Test {
 protected:
  std::unique_ptr<shared::Font> font = test_support::default_font(30);
};

std::vector<DrawCommand> texts_of(const std::vector<DrawCommand>& log) {
  std::vector<DrawCommand> texts;
  for (const auto& c : log)
    if (c.kind == DrawCommand::Kind::Text) texts.push_back(c);
  return texts;
}

// y1 itself is not looked at, which suits a rectangle's bottom(). Any colour other than the
// background counts, borders included, so the column must lie clear of the button.
bool column_has_ink(const SDL_Surface* s, int x, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    if (pixel_at(s, x, y) != BG) return true;
  return false;
}

TEST_F(SeniorHelpers, PanelOutlineLiesInsideTheEdgeOverTheFill) {
  auto surface = make_surface(260, 140, BG);
  Canvas canvas(surface.get());
  std::vector<DrawCommand> log;
  canvas.record_into(&log);
  shared::draw_panel(canvas, {20, 20, 200, 100}, WHITE, BORDER);

  // The indexing below needs both commands. Their order matters as well: a fill drawn second would
  // cover the outline.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, DrawCommand::Kind::FillRounded);
  EXPECT_EQ(log[1].kind, DrawCommand::Kind::OutlineRounded);
  EXPECT_EQ(log[1].radius, 20);
  EXPECT_EQ(log[1].width, 2);
  const SDL_Surface* s = surface.get();
  // The panel covers x = 20 to 219, and its 2-pixel border takes 20 and 21 on the left and 219 on
  // the right, so nothing is painted at 19 or 220.
  EXPECT_EQ(pixel_at(s, 19, 70), BG);
  EXPECT_EQ(pixel_at(s, 20, 70), BORDER);
  EXPECT_EQ(pixel_at(s, 21, 70), BORDER);
  EXPECT_EQ(pixel_at(s, 22, 70), WHITE);
  EXPECT_EQ(pixel_at(s, 219, 70), BORDER);
  EXPECT_EQ(pixel_at(s, 220, 70), BG);
  // The bottom row is 20 + 100 - 1 = 119; the border takes 118 and 119, and the fill shows again
  // at 117.
  EXPECT_EQ(pixel_at(s, 120, 119), BORDER);
  EXPECT_EQ(pixel_at(s, 120, 117), WHITE);
  EXPECT_EQ(pixel_at(s, 20, 20), BG);  // the rounded corner leaves the rectangle's corner out
}

TEST_F(SeniorHelpers, ButtonWithAnEmptyLabelIsItsPanelAlone) {
  const Rect rect{30, 20, 200, 90};
  auto button = make_surface(260, 130, BG);
  auto panel = make_surface(260, 130, BG);
  Canvas canvas(button.get());
  std::vector<DrawCommand> log;
  canvas.record_into(&log);
  shared::draw_button(canvas, rect, "", *font, WHITE, BORDER, INK);
  Canvas panel_canvas(panel.get());
  // The button's own style is a radius of 18 and a border of 3, so they are passed here in place
  // of the panel's defaults of 20 and 2.
  shared::draw_panel(panel_canvas, rect, WHITE, BORDER, 18, 3);

  EXPECT_TRUE(texts_of(log).empty());
  // ASSERT stops at the first difference; EXPECT could report up to 260 * 130 = 33800 of them.
  for (int y = 0; y < 130; ++y)
    for (int x = 0; x < 260; ++x) ASSERT_EQ(pixel_at(button.get(), x, y), pixel_at(panel.get(), x, y));
  EXPECT_EQ(pixel_at(button.get(), 32, 65), BORDER);  // a 3-pixel border
  EXPECT_EQ(pixel_at(button.get(), 33, 65), WHITE);
}

TEST_F(SeniorHelpers, LabelWiderThanTheButtonExtendsEquallyOnBothSides) {
  const Rect rect{150, 30, 80, 60};
  auto surface = make_surface(400, 120, BG);
  Canvas canvas(surface.get());
  std::vector<DrawCommand> log;
  canvas.record_into(&log);
  shared::draw_button(canvas, rect, "가나다라마바사아", *font, WHITE, BORDER, INK);

  const auto texts = texts_of(log);
  ASSERT_EQ(texts.size(), 1u);
  const Rect label = texts[0].rect;
  EXPECT_EQ(label.centerx(), rect.centerx());
  EXPECT_EQ(label.centery(), rect.centery());
  const int left_overhang = rect.x - label.x;
  const int right_overhang = label.right() - rect.right();
  // A label that fitted would make the rest of the test meaningless, so the overhang has to be
  // there first.
  EXPECT_GT(left_overhang, 0);
  // When label and button widths differ by an odd number, one side gets the extra pixel.
  EXPECT_LE(std::abs(left_overhang - right_overhang), 1);
  // Nothing clips it: ink on both sides outside the button.
  EXPECT_TRUE(column_has_ink(surface.get(), rect.x - left_overhang / 2, label.y, label.bottom()));
  // The column halfway along each overhang is sampled, away from both the border and the label's
  // outer edge.
  EXPECT_TRUE(column_has_ink(surface.get(), rect.right() + right_overhang / 2, label.y, label.bottom()));
}

TEST_F(SeniorHelpers, WrapTextBreaksGreedilyByMeasuredWidth) {
  struct Case {
    std::string name;
    std::string text;
    // Giving the limit as a text keeps the cases free of pixel numbers, since the same font
    // measures it and wraps by it.
    std::string fits;  // the widest line allowed is this text's width; empty means no limit
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"empty text", "", "", {""}},
      {"white space only", "  \t\n  ", "", {""}},
      {"double space collapses", "가나  다라", "", {"가나 다라"}},
      {"line break is a space", "가나\n다라", "", {"가나 다라"}},
      {"outer space dropped", "\t 가나 다라 \n", "", {"가나 다라"}},
      {"exact fit stays on the line", "가나 다라 마바", "가나 다라", {"가나 다라", "마바"}},
      {"one word per line", "가나 다라 마바", "가나", {"가나", "다라", "마바"}},
      {"a too-wide word stands alone", "가나다라마바사 아", "가나", {"가나다라마바사", "아"}},
      {"a too-wide word after a short one", "아 가나다라마바사 자", "가나", {"아", "가나다라마바사", "자"}},
  };
  for (const auto& c : cases) {
    // 100000 is far wider than any of these texts, so only the handling of white space shows.
    const int max_width = c.fits.empty() ? 100000 : font->measure(c.fits).w;
    // A line exactly as wide as the limit is kept, and a word wider than the limit is neither
    // split nor preceded by an empty line. Blank input still gives one empty line, never an empty
    // list.
    EXPECT_EQ(shared::wrap_text(c.text, *font, max_width), c.expected) << c.name;
  }
}

// The gap counts only between lines, so the block is 3 * 40 + 2 * 8 = 136. In a height of 200 it
// starts at (200 - 136) / 2 = 32, and a rectangle at y = 50 moves that to 82. At a height of 100
// the difference is negative and the top is held at the rectangle's own, so the overflow goes
// below.
TEST(WrappedBlockTop, CentresTheBlockOrStartsAtTheTopWhenTaller) {
  struct Case {
    Rect rect;
    int lines;
    int line_size;
    int expected_top;
  };
  // Three lines of line size 40 with the gap of 8 make a block 136 high.
  const std::vector<Case> cases{
      {{0, 0, 300, 200}, 3, 40, 32},
      {{10, 50, 300, 200}, 3, 40, 82},
      {{0, 0, 300, 100}, 3, 40, 0},  // reaches 36 below the bottom
      {{0, 0, 300, 100}, 1, 40, 30},
      {{0, 0, 300, 137}, 3, 40, 0},  // (137 - 136) / 2
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shared::wrapped_block_top(c.rect, c.lines, c.line_size), c.expected_top)
        << c.rect.h << " high, " << c.lines << " lines";
  }
}

TEST_F(SeniorHelpers, WrappedTextSetsItsLinesOneLineHeightApart) {
  auto surface = make_surface(400, 400, BG);
  Canvas canvas(surface.get());
  std::vector<DrawCommand> log;
  canvas.record_into(&log);
  // Two words and their space set the limit, so the five words fall into lines of two, two and
  // one.
  const int max_width = font->measure("가나 다라").w;
  const Rect rect{20, 10, max_width, 300};
  shared::draw_wrapped_text(canvas, "가나 다라 마바 사아 자", *font, INK, rect);

  const auto texts = texts_of(log);
  ASSERT_EQ(texts.size(), 3u);
  const int ls = font->line_size();
  const int top = shared::wrapped_block_top(rect, 3, ls);
  // Each line takes ls + 8, and the last gap is taken off again because nothing follows it.
  EXPECT_EQ(top, rect.y + (300 - (3 * (ls + 8) - 8)) / 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(texts[i].rect.y, top + i * (ls + 8));
    // Each line is centred by its own width, so the short last line does not share the left edge
    // of the others.
    EXPECT_EQ(texts[i].rect.x, rect.centerx() - texts[i].rect.w / 2);
  }
  EXPECT_EQ(texts[2].text, "자");

  // Recording appends, so the three earlier lines would otherwise be counted again.
  log.clear();
  // The 8 equals the default gap and is written out only to reach the alignment argument after it.
  shared::draw_wrapped_text(canvas, "가나 다라", *font, INK, rect, 8, shared::Align::Left);
  ASSERT_EQ(texts_of(log).size(), 1u);
  EXPECT_EQ(texts_of(log)[0].rect.x, rect.x);
}

// Wrapping white space gives one empty line, which is recorded with a position but paints no
// pixel; code that counts text commands will see it.
TEST_F(SeniorHelpers, WrappedEmptyTextPlacesOneInvisibleLine) {
  auto surface = make_surface(300, 200, BG);
  Canvas canvas(surface.get());
  std::vector<DrawCommand> log;
  canvas.record_into(&log);
  const Rect rect{0, 0, 300, 200};
  shared::draw_wrapped_text(canvas, "  ", *font, INK, rect);
  const auto texts = texts_of(log);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rect.y, (200 - font->line_size()) / 2);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(pixel_at(surface.get(), x, y), BG);
}

TEST(SeniorVeil, BlendsWhiteAtAlpha222ByDefault) {
  auto surface = make_surface(8, 8, INK);
  Canvas canvas(surface.get());
  shared::draw_veil(canvas);
  // Each channel is (255 * 222 + ink * 33) / 255, rounded: 46 gives 227.95 and so 228, 52 gives
  // 228.73 and so 229, and 64 gives 230.28 and so 230.
  EXPECT_EQ(pixel_at(surface.get(), 4, 4), (Color{228, 229, 230}));
}

TEST(ScaleImageSmooth, ConvertsAnyFormatAndKeepsColoursAndAlpha) {
  // Left half red, right half blue, in a 24-bit format without alpha.
  shared::SurfacePtr rgb(SDL_CreateRGBSurfaceWithFormat(0, 40, 20, 24, SDL_PIXELFORMAT_RGB24));
  SDL_Rect left{0, 0, 20, 20}, right{20, 0, 20, 20};
  // Pixel values depend on the surface's format, so colours are mapped through it rather than
  // written as numbers.
  SDL_FillRect(rgb.get(), &left, SDL_MapRGB(rgb->format, 200, 0, 0));
  SDL_FillRect(rgb.get(), &right, SDL_MapRGB(rgb->format, 0, 0, 200));
  auto scaled = shared::scale_image_smooth(rgb.get(), {20, 10});
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->w, 20);
  EXPECT_EQ(scaled->h, 10);
  // The seam between the halves falls at x = 10 after scaling. Points 2 and 17 are well away from
  // it, where smoothing mixes no red with blue.
  EXPECT_EQ(pixel_at(scaled.get(), 2, 5), (Color{200, 0, 0}));
  EXPECT_EQ(pixel_at(scaled.get(), 17, 5), (Color{0, 0, 200}));

  shared::SurfacePtr translucent(SDL_CreateRGBSurfaceWithFormat(0, 30, 30, 32, SDL_PIXELFORMAT_ABGR8888));
  // SDL_FillRect stores the value without blending, so the alpha of 128 is in every pixel. With a
  // uniform image any averaging should give the same colour back, even at the uneven 30 to 7 and
  // 30 to 9.
  SDL_FillRect(translucent.get(), nullptr, SDL_MapRGBA(translucent->format, 10, 20, 30, 128));
  auto small = shared::scale_image_smooth(translucent.get(), {7, 9});
  ASSERT_TRUE(small);
  Uint32 value = 0;
  // pixels is an untyped pointer, so the first four bytes are copied out and then decoded with the
  // result's own format, whichever that is.
  std::memcpy(&value, small->pixels, 4);
  Uint8 r, g, b, a;
  SDL_GetRGBA(value, small->format, &r, &g, &b, &a);
  EXPECT_EQ((Color{r, g, b}), (Color{10, 20, 30}));
  EXPECT_EQ(a, 128);

  // A zero width or a null image yields an empty pointer, so callers have to test the result
  // before using it.
  EXPECT_FALSE(shared::scale_image_smooth(rgb.get(), {0, 10}));
  EXPECT_FALSE(shared::scale_image_smooth(nullptr, {10, 10}));
}

}  // namespace
