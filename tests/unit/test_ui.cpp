// UIRenderer: the layout arithmetic against figures worked by hand, then every
// screen drawn with real fonts and recorded, with a few pixels to show the
// recording is what reaches the surface.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui.hpp"

namespace shared {
// Readable names for the parameterised cases.
void PrintTo(const Size& size, std::ostream* out) { *out << size.w << "x" << size.h; }
}  // namespace shared

namespace {

using shared::DrawCommand;
using shared::Size;
using tellavo::COLORS;
using tellavo::DisplayConfig;
using tellavo::LanguageManager;
using tellavo::LineSizes;
using tellavo::UIRenderer;
using test_support::pixel_at;
using Kind = DrawCommand::Kind;

// Round line sizes on a 1440 x 900 screen, for which the figures below were worked by hand.
constexpr LineSizes EXAMPLE{.large = 90, .medium = 66, .small = 46};
constexpr Size WIDE{1440, 900};

// Half lines count as 45, 33 and 23. From the top edge the title is at 90 + 45 = 135 and the
// subtitle at 135 + 45 + 23 + 33 = 236. From the bottom edge the figures run upwards: 900 - 40 -
// 23 = 837, 837 - 46 - 23 = 768, 768 - 23 - 23 - 33 = 689. The two stacks start from opposite
// edges, so larger type brings them closer together in the middle.
TEST(LayoutByHand, Menu) {
  const auto m = tellavo::menu_layout(EXAMPLE, WIDE);
  EXPECT_EQ(m.gap, 23);
  EXPECT_EQ(m.title_y, 135);
  EXPECT_EQ(m.subtitle_y, 236);
  EXPECT_EQ(m.press_i_y, 837);
  EXPECT_EQ(m.controls_y, 768);
  EXPECT_EQ(m.press_space_y, 689);
  // The research plate reaches 13 beyond its text's half height, to 587 + 23 + 13 = 623, while the
  // medium line below it starts at 689 - 33 = 656. A smaller distance here would run the plate
  // into that line.
  EXPECT_EQ(m.paper_basis_y, 587);
  EXPECT_EQ(m.press_p_y, 482);  // 587 - (46 + 2 x 23 + 26 / 2)
  // A small line size keeps the gap at its minimum of 14.
  EXPECT_EQ(tellavo::menu_layout({90, 66, 20}, WIDE).gap, 14);
}

// The progress line's target, at every screen the game lays out: at least 64
// high, centred on its line, and clear of the research plate and the subtitle.
TEST(LayoutByHand, ProgressLineIsATargetClearOfItsNeighbours) {
  struct Case {
    LineSizes lines;
    Size screen;
  };
  // The hand-worked screen comes first, then two smaller landscape screens whose short lines put
  // the 64 minimum to work, then an upright screen with the tallest lines, where the vertical room
  // is shared out differently.
  const std::vector<Case> cases{
      {EXAMPLE, WIDE},
      {{.large = 70, .medium = 50, .small = 34}, {1100, 740}},
      {{.large = 60, .medium = 40, .small = 20}, {1024, 640}},
      {{.large = 120, .medium = 88, .small = 60}, {900, 1600}},
  };
  for (const Case& c : cases) {
    const auto m = tellavo::menu_layout(c.lines, c.screen);
    // The 300 stands for the measured width of the progress text. The target adds 64 to it, 32 on
    // each side, and so follows the text and not the screen.
    const shared::Rect target = tellavo::progress_key_target(c.lines, c.screen, 300);
    const std::string where = std::to_string(c.screen.w) + "x" + std::to_string(c.screen.h);
    EXPECT_GE(target.h, 64) << where;
    EXPECT_EQ(target.centery(), m.press_p_y) << where;
    EXPECT_EQ(target.centerx(), c.screen.w / 2) << where;
    EXPECT_EQ(target.w, 300 + 64) << where;
    // The plate's top edge is rebuilt from its text's centre: 587 - 23 - 13 = 551 on the example
    // screen. The target ends at 448 + 69 = 517 there, so the two stay 34 apart and a click
    // between them belongs to neither.
    const int plate_top = m.paper_basis_y - c.lines.small / 2 - tellavo::PAPER_PLATE_GROW_H / 2;
    EXPECT_LT(target.bottom(), plate_top) << where;
    EXPECT_GT(target.top(), m.subtitle_y + c.lines.medium / 2) << where;
  }
  // 200 + 64 gives the width 264, and 720 - 132 the left edge 588. The odd height 69 halves to 34,
  // so the top is 482 - 34 = 448 and centery() comes back to 482 exactly.
  EXPECT_EQ(tellavo::progress_key_target(EXAMPLE, WIDE, 200), (shared::Rect{588, 448, 264, 69}));  // 46 + 23 high
}

// The bar is sized by the longer of its two sides, with one row as the minimum even when both are
// empty. A row takes the small line plus 6, here 46 + 6 = 52.
TEST(LayoutByHand, StatusBar) {
  struct Case {
    int left, right;
    int rows, bar_height, header_bottom;
  };
  const std::vector<Case> cases{
      {2, 1, 2, 130, 146},
      {0, 0, 1, 100, 116},  // M + 34
      {3, 1, 3, 182, 198},  // 3 x 52 + 26
      {1, 4, 4, 234, 250},
  };
  for (const auto& c : cases) {
    const auto t = tellavo::top_bar_layout(EXAMPLE, WIDE, c.left, c.right);
    EXPECT_EQ(t.line_step, 52);
    EXPECT_EQ(t.rows, c.rows);
    // The bar is inset by 20 on the left and right, hence 1440 - 40 = 1400. Its height is the
    // larger of 66 + 34 = 100 and 52 a row plus 26: one row gives only 78, so 100 wins, while two
    // rows give 130.
    EXPECT_EQ(t.bar, (shared::Rect{20, 16, 1400, c.bar_height}));
    EXPECT_EQ(t.header_bottom, c.header_bottom);
  }
  const auto t = tellavo::top_bar_layout(EXAMPLE, WIDE, 2, 1);
  // The first line starts 13 below the bar's top edge at 16, half of the 26 added to the rows. The
  // side texts keep 24 from the bar's ends (20 + 24 = 44), and the centre is 16 + 130 / 2 = 81.
  EXPECT_EQ(t.first_line_top, 29);
  EXPECT_EQ(t.first_line_top + t.line_step, 81);
  EXPECT_EQ(t.left_x, 44);
  EXPECT_EQ(t.right_x, 1396);
  EXPECT_EQ(t.center_y, 81);
  EXPECT_EQ(t.center_max_width, 1020);
}

// The toast's centre is measured from the bottom: 900 - 33 - 24 = 843. In a summary every line
// adds a step of 78, and the title gives up half of it: 440 - 39 = 401, while the footer goes down
// by the other half, 584 + 39 = 623. The midpoint between title and footer stays at 512.
TEST(LayoutByHand, FeedbackAndSummaries) {
  EXPECT_EQ(tellavo::feedback_center_y(EXAMPLE, WIDE), 843);

  const auto one = tellavo::summary_layout(EXAMPLE, WIDE, 1);
  EXPECT_EQ(one.title_y, 401);
  EXPECT_EQ(one.first_line_y, 499);
  EXPECT_EQ(one.footer_y, 623);
  const auto none = tellavo::summary_layout(EXAMPLE, WIDE, 0);
  EXPECT_EQ(none.title_y, 440);
  EXPECT_EQ(none.footer_y, 584);
  EXPECT_EQ(tellavo::summary_layout(EXAMPLE, WIDE, 2).step, 78);
}

TEST(LayoutByHand, GuideBandAndVisibleLines) {
  EXPECT_EQ(tellavo::guide_title_center_y(EXAMPLE), 75);
  // A title 100 pixels high centred at 75 spans 25 to 125.
  const auto g = tellavo::guide_layout(EXAMPLE, WIDE, 125);
  EXPECT_EQ(g.line_step, 52);
  // The band opens 20 below the title's measured bottom, 125 + 20 = 145. It depends on the title
  // as drawn, which is why the bottom edge is passed in and not worked out from the line size.
  EXPECT_EQ(g.band_top, 145);
  EXPECT_EQ(g.band_limit, 788);
  EXPECT_EQ(g.footer_y, 861);
  EXPECT_EQ(g.max_width, 1344);
  EXPECT_EQ(g.left, 48);

  auto indices = [](const std::vector<tellavo::PlacedLine>& placed) {
    std::vector<int> out;
    for (const auto& p : placed) out.push_back(p.index);
    return out;
  };
  auto range = [](int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
  };
  const auto at_zero = tellavo::guide_visible_lines(g, 30, 0);
  EXPECT_EQ(indices(at_zero), range(0, 12));
  EXPECT_EQ(at_zero.front().top, 145);
  EXPECT_EQ(at_zero.back().top, 769);
  const auto at_two = tellavo::guide_visible_lines(g, 30, 2);
  EXPECT_EQ(indices(at_two), range(2, 14));
  EXPECT_EQ(at_two.front().top, 145);
  // Past the last line the band is empty; a short text ends where it ends.
  EXPECT_TRUE(tellavo::guide_visible_lines(g, 30, 30).empty());
  EXPECT_EQ(indices(tellavo::guide_visible_lines(g, 5, 0)), range(0, 4));
}

TEST(PaperBasis, ShowsOnlyForARealText) {
  EXPECT_TRUE(tellavo::shows_paper_basis(tellavo::PAPER_BASIS));
  EXPECT_FALSE(tellavo::shows_paper_basis(""));
  EXPECT_FALSE(tellavo::shows_paper_basis("paper_basis"));  // the key came back: no text
}

// One renderer over its own surface, recording every call.
class Screen {
 public:
  // Members are built in the order they are declared, whatever the order of this list: the surface
  // first, then the canvas that draws on it, then the language and the renderer that use both.
  // Recording begins in the body, once log exists, so nothing done while building the renderer is
  // in the log.
  explicit Screen(Size size)
      : surface_(test_support::make_surface(size.w, size.h, COLORS.BACKGROUND)),
        canvas_(surface_.get()),
        ui(canvas_, lang_, DisplayConfig::for_screen(size)),
        W(size.w) {
    canvas_.record_into(&log);
  }

  std::vector<DrawCommand> of_kind(Kind kind) const {
    std::vector<DrawCommand> out;
    for (const auto& c : log)
      if (c.kind == kind) out.push_back(c);
    return out;
  }
  std::vector<DrawCommand> texts() const { return of_kind(Kind::Text); }
  const SDL_Surface* pixels() const { return surface_.get(); }
  LineSizes lines() const { return ui.line_sizes(); }
  Size size() const { return ui.screen_size(); }
  std::string text(const char* key) const { return lang_.get_text(key); }
  const LanguageManager& lang() const { return lang_; }

 private:
  shared::SurfacePtr surface_;
  shared::Canvas canvas_;
  LanguageManager lang_;

 public:
  // These public members come after the private ones on purpose. The renderer is built from
  // canvas_ and lang_, so moving it above them would hand it objects that are not built yet.
  UIRenderer ui;
  std::vector<DrawCommand> log;
  const int W;
};

// The half is cut to a whole number, as in the layout: a text 69 high at 448 has its centre at 448
// + 34 = 482.
int centre_y(const DrawCommand& c) { return c.rect.y + c.rect.h / 2; }

// Centred at SCREEN_WIDTH / 2 by the placement rule.
void expect_centred(const DrawCommand& c, int W, int y) {
  // Both halves are cut separately. A text 301 wide on a 1440 screen starts at 720 - 150 = 570,
  // where (1440 - 301) / 2 would give 569, so the two forms can't be exchanged.
  EXPECT_EQ(c.rect.x, W / 2 - c.rect.w / 2) << c.text;
  EXPECT_EQ(centre_y(c), y) << c.text;
}

struct ExpectedText {
  std::string text;
  int line_size;
  shared::Color color;
  int center_y;
};

// The texts are compared in the order they were drawn, so the expected list also fixes the drawing
// order. A wrong count leaves this helper before an index can run past the end, but the calling
// test carries on after it.
void expect_centred_texts(const std::vector<DrawCommand>& texts, const std::vector<ExpectedText>& expected, int W) {
  ASSERT_EQ(texts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(texts[i].text, expected[i].text);
    EXPECT_EQ(texts[i].line_size, expected[i].line_size);
    EXPECT_EQ(texts[i].color, expected[i].color);
    expect_centred(texts[i], W, expected[i].center_y);
  }
}

class Screens : public ::testing::TestWithParam<Size> {};

// Each case of Screens runs at both sizes. The sizes become part of the test names, such as
// 1440x900, so a failure shows which screen it came from; gtest takes only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Sizes, Screens, ::testing::Values(Size{1440, 900}, Size{1100, 740}),
                         [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

TEST_P(Screens, RendererReadsItsFontsLineSizes) {
  Screen s(GetParam());
  const DisplayConfig display = DisplayConfig::for_screen(GetParam());
  EXPECT_EQ(s.ui.large_line, s.ui.font_large->line_size());
  EXPECT_EQ(s.ui.medium_line, s.ui.font_medium->line_size());
  EXPECT_EQ(s.ui.small_line, s.ui.font_small->line_size());
  // Larger type, larger line size: the layout follows the fonts.
  EXPECT_GT(s.ui.large_line, s.ui.medium_line);
  EXPECT_GT(s.ui.medium_line, s.ui.small_line);
  EXPECT_GE(s.ui.small_line, display.FONT_SIZE_SMALL);
  // No bar has been drawn yet, so there is no lower edge to report. The value appears with
  // draw_top_bar, and code that places things below the bar has to allow for its absence.
  EXPECT_FALSE(s.ui.header_bottom.has_value());
}

TEST_P(Screens, MenuCentresItsSevenTextsAndPutsThePaperBasisOnAPlate) {
  Screen s(GetParam());
  s.ui.draw_menu();
  const auto m = tellavo::menu_layout(s.lines(), s.size());
  const LineSizes l = s.lines();
  expect_centred_texts(s.texts(),
                       {
                           {s.lang().get_title(), l.large, COLORS.BLACK, m.title_y},
                           {s.lang().get_subtitle(), l.medium, COLORS.DARK_GRAY, m.subtitle_y},
                           {s.text("press_i"), l.small, COLORS.DARK_GRAY, m.press_i_y},
                           {s.text("controls"), l.small, COLORS.DARK_GRAY, m.controls_y},
                           {s.text("press_space"), l.medium, COLORS.BLACK, m.press_space_y},
                           {s.text("press_p"), l.small, COLORS.DARK_GRAY, m.press_p_y},
                           {s.text("paper_basis"), l.small, COLORS.HEADER, m.paper_basis_y},
                       },
                       s.W);

  // Seven texts, the progress line's plate before its text, the research plate before its own.
  ASSERT_EQ(s.log.size(), 11u);
  // Entries 0 to 4 are the plain texts. The progress line takes 5 to 7 and the research text 8 to
  // 10, each as fill, outline, text: drawn in another order, the fill would cover the outline or
  // the words. Five texts and twice three entries make the eleven.
  const shared::Rect target = s.ui.progress_key_target();
  EXPECT_EQ(s.log[5].kind, Kind::FillRounded);
  EXPECT_EQ(s.log[5].rect, target);
  EXPECT_EQ(s.log[6].kind, Kind::OutlineRounded);
  EXPECT_EQ(s.log[6].rect, target);
  EXPECT_EQ(s.log[7].text, s.text("press_p"));
  const shared::Rect line = s.log[7].rect;
  EXPECT_TRUE(line.x > target.x && line.right() < target.right() && line.y > target.y && line.bottom() < target.bottom())
      << "the line's text lies on its plate";
  const DrawCommand& fill = s.log[8];
  const DrawCommand& outline = s.log[9];
  const DrawCommand& paper = s.log[10];
  EXPECT_EQ(fill.kind, Kind::FillRounded);
  EXPECT_EQ(outline.kind, Kind::OutlineRounded);
  // The plate is the text's own rectangle grown by 24 at each side and 13 above and below, so it
  // is checked against the text as drawn and not against a fixed width.
  const shared::Rect plate = paper.rect.inflate(48, 26);
  EXPECT_EQ(fill.rect, plate);
  EXPECT_EQ(fill.color, COLORS.WHITE);
  EXPECT_EQ(fill.radius, 16);
  EXPECT_EQ(outline.rect, plate);
  EXPECT_EQ(outline.color, COLORS.PANEL_BORDER);
  EXPECT_EQ(outline.radius, 16);
  EXPECT_EQ(outline.width, 2);

  // The border is 2 wide and lies inside the rectangle: columns x and x + 1 carry it, x + 2 is
  // already the fill and x - 1 still the background. Reading at mid-height keeps clear of the
  // rounded corners.
  EXPECT_EQ(pixel_at(s.pixels(), plate.x, plate.centery()), COLORS.PANEL_BORDER);
  EXPECT_EQ(pixel_at(s.pixels(), plate.x + 2, plate.centery()), COLORS.WHITE);
  EXPECT_EQ(pixel_at(s.pixels(), plate.x - 1, plate.centery()), COLORS.BACKGROUND);
}

TEST_P(Screens, StatusBarWithTwoLeftLinesOneRightLineAndACentreLine) {
  Screen s(GetParam());
  // The log then holds fill, outline, the two left lines, the right line and the centre line last,
  // which is the order the indices below rely on.
  s.ui.draw_top_bar({"단계 3", "문항 2 / 5"}, s.text("pick_answer"), tellavo::Lines{"점수 1"});
  const auto t = tellavo::top_bar_layout(s.lines(), s.size(), 2, 1);

  ASSERT_EQ(s.log.size(), 6u);
  EXPECT_EQ(s.log[0].kind, Kind::FillRounded);
  EXPECT_EQ(s.log[0].rect, t.bar);
  EXPECT_EQ(s.log[0].color, COLORS.WHITE);
  EXPECT_EQ(s.log[0].radius, 18);
  EXPECT_EQ(s.log[1].kind, Kind::OutlineRounded);
  EXPECT_EQ(s.log[1].color, COLORS.PANEL_BORDER);
  EXPECT_EQ(s.log[1].width, 2);
  EXPECT_EQ(t.bar, (shared::Rect{20, 16, s.W - 40, std::max(s.lines().medium + 34, 2 * t.line_step + 26)}));

  const auto texts = s.texts();
  EXPECT_EQ(texts[0].text, "단계 3");
  EXPECT_EQ(texts[0].rect.x, 44);
  EXPECT_EQ(texts[0].rect.y, 29);
  EXPECT_EQ(texts[1].rect.y, 29 + s.lines().small + 6);
  EXPECT_EQ(texts[1].rect.x, 44);
  EXPECT_EQ(texts[2].text, "점수 1");
  // Right lines are placed by their right edge, so their left edge moves with the width of the
  // text. On the 1440 screen that edge is at 1396.
  EXPECT_EQ(texts[2].rect.topright(), (shared::Point{s.W - 44, 29}));
  EXPECT_EQ(texts[3].text, s.text("pick_answer"));
  EXPECT_EQ(texts[3].line_size, s.lines().medium);
  EXPECT_EQ(texts[3].color, COLORS.HEADER);
  expect_centred(texts[3], s.W, 16 + t.bar.h / 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(texts[i].line_size, s.lines().small);
  EXPECT_EQ(s.ui.header_bottom, 16 + t.bar.h);

  EXPECT_EQ(pixel_at(s.pixels(), 20, t.center_y), COLORS.PANEL_BORDER);
  EXPECT_EQ(pixel_at(s.pixels(), 22, t.center_y), COLORS.WHITE);
  EXPECT_EQ(pixel_at(s.pixels(), 19, t.center_y), COLORS.BACKGROUND);
}

TEST_P(Screens, StatusBarRowsFollowTheLongerSide) {
  struct Case {
    tellavo::Lines left;
    std::optional<tellavo::Lines> right;
    int rows;
  };
  const std::vector<Case> cases{
      {{}, std::nullopt, 1},
      {{"단계 1", "문항 1 / 5", "점수 0"}, tellavo::Lines{"점수 0"}, 3},
      {{"단계 1"}, tellavo::Lines{"가", "나", "다", "라"}, 4},
  };
  for (const auto& c : cases) {
    Screen s(GetParam());
    s.ui.draw_top_bar(c.left, std::nullopt, c.right);
    // The expected height is worked out again from the fonts in use. The left and right lists are
    // compared by length alone, and the missing right side in the first case counts as no lines.
    const int step = s.lines().small + 6;
    const int height = std::max(s.lines().medium + 34, step * c.rows + 26);
    EXPECT_EQ(s.log[0].rect.h, height) << c.rows << " rows";
    EXPECT_EQ(s.ui.header_bottom, 16 + height);
    const auto texts = s.texts();
    ASSERT_EQ(texts.size(), c.left.size() + (c.right ? c.right->size() : 0));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // The right lines follow the left ones in the log, but their rows start again at the top.
      // With one left line, text 1 is row 0 of the right side and not row 1.
      const int row = static_cast<int>(i < c.left.size() ? i : i - c.left.size());
      EXPECT_EQ(texts[i].rect.y, 29 + row * step) << texts[i].text;
    }
  }
}

TEST_P(Screens, StatusBarDrawsNothingForAnEmptyCentreLineOrEmptyRightLines) {
  Screen s(GetParam());
  // An empty string and an empty list count the same as no value. The three entries left are the
  // fill, the outline and the one left line; a blank text would have made a fourth.
  s.ui.draw_top_bar({"단계 1"}, std::string(), tellavo::Lines{});
  ASSERT_EQ(s.texts().size(), 1u);
  EXPECT_EQ(s.texts()[0].text, "단계 1");
  EXPECT_EQ(s.log.size(), 3u);
}

TEST_P(Screens, StatusBarCentreLineTooWideTakesTheSmallFontUnwrapped) {
  Screen s(GetParam());
  const std::string long_line = s.text("study_continue") + " " + s.text("study_continue");
  // The centre line may take up the screen's width less 420, 1020 on the wide screen. The check
  // makes sure the doubled sentence really is too wide in the medium font, as otherwise the rest
  // of the test would prove nothing.
  ASSERT_GT(s.ui.font_medium->measure(long_line).w, s.W - 420);
  s.ui.draw_top_bar({}, long_line, std::nullopt);
  const auto texts = s.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, long_line);
  EXPECT_EQ(texts[0].line_size, s.lines().small);
  expect_centred(texts[0], s.W, tellavo::top_bar_layout(s.lines(), s.size(), 0, 0).center_y);
  EXPECT_GT(texts[0].rect.w, s.W - 420);  // still too wide, and drawn whole
}

TEST_P(Screens, FeedbackToastIsOutlinedInTheTextColour) {
  Screen s(GetParam());
  s.ui.draw_feedback(s.text("wrong"), COLORS.ERROR);
  ASSERT_EQ(s.log.size(), 3u);
  const DrawCommand& text = s.log[2];
  EXPECT_EQ(text.kind, Kind::Text);
  EXPECT_EQ(text.line_size, s.lines().medium);
  EXPECT_EQ(text.color, COLORS.ERROR);
  expect_centred(text, s.W, s.size().h - s.lines().medium / 2 - 24);
  // The toast grows from its text by 20 at each side and 12 above and below. Its outline is 3
  // wide, so x + 1 still shows the text's colour and x + 3 is the first white column.
  const shared::Rect toast = text.rect.inflate(40, 24);
  EXPECT_EQ(s.log[0].kind, Kind::FillRounded);
  EXPECT_EQ(s.log[0].rect, toast);
  EXPECT_EQ(s.log[0].color, COLORS.WHITE);
  EXPECT_EQ(s.log[0].radius, 14);
  EXPECT_EQ(s.log[1].kind, Kind::OutlineRounded);
  EXPECT_EQ(s.log[1].rect, toast);
  EXPECT_EQ(s.log[1].color, COLORS.ERROR);
  EXPECT_EQ(s.log[1].width, 3);
  EXPECT_EQ(pixel_at(s.pixels(), toast.x + 1, toast.centery()), COLORS.ERROR);
  EXPECT_EQ(pixel_at(s.pixels(), toast.x + 3, toast.centery()), COLORS.WHITE);
}

TEST_P(Screens, LevelSummaryWithOneLineOverTheVeil) {
  // The flag changes nothing but the footer: after the last level it speaks of the space key's
  // general text instead of the next level.
  for (bool is_last_level : {false, true}) {
    Screen s(GetParam());
    s.ui.draw_level_complete({"이번 단계 점수 4 / 5"}, is_last_level);
    ASSERT_FALSE(s.log.empty());
    // The veil has to be first in the log, since anything drawn before it would be paled along
    // with the screen behind. At 222 of 255 the background's 245 becomes 245 + 10 x 222 / 255,
    // about 253.7, which gives 254.
    EXPECT_EQ(s.log[0].kind, Kind::Veil);
    EXPECT_EQ(s.log[0].alpha, 222);
    EXPECT_EQ(s.log[0].color, COLORS.WHITE);
    const auto y = tellavo::summary_layout(s.lines(), s.size(), 1);
    const LineSizes l = s.lines();
    expect_centred_texts(s.texts(),
                         {
                             {s.text("complete"), l.large, COLORS.SUCCESS, y.title_y},
                             {"이번 단계 점수 4 / 5", l.medium, COLORS.BLACK, y.first_line_y},
                             {s.text(is_last_level ? "press_space" : "next_level"), l.small, COLORS.DARK_GRAY,
                              y.footer_y},
                         },
                         s.W);
    // Background (245, 248, 252) under white at 222.
    EXPECT_EQ(pixel_at(s.pixels(), 0, 0), (shared::Color{254, 254, 255}));
  }
}

TEST_P(Screens, GameSummaryWithNoLines) {
  Screen s(GetParam());
  s.ui.draw_game_complete({});
  const auto y = tellavo::summary_layout(s.lines(), s.size(), 0);
  const LineSizes l = s.lines();
  expect_centred_texts(s.texts(),
                       {
                           {s.text("all_complete"), l.large, COLORS.SUCCESS, y.title_y},
                           {s.text("menu"), l.small, COLORS.DARK_GRAY, y.footer_y},
                       },
                       s.W);
  // Without lines the footer follows the title directly. On the example screen that is 440 + 45 +
  // 20 + 33 + 46 = 584; the half medium line stays in the sum although no medium text is drawn.
  EXPECT_EQ(y.footer_y, y.title_y + l.large / 2 + 20 + l.medium / 2 + l.small);
}

TEST_P(Screens, GuideShowsTheLinesOfItsBandAtEachOffset) {
  for (int offset : {0, 2, 1000}) {
    SCOPED_TRACE(offset);
    Screen s(GetParam());
    s.ui.draw_license(offset);
    const auto texts = s.texts();
    ASSERT_GE(texts.size(), 2u);
    const DrawCommand& title = texts.front();
    EXPECT_EQ(title.text, s.text("license_title"));
    EXPECT_EQ(title.line_size, s.lines().large);
    expect_centred(title, s.W, 30 + s.lines().large / 2);

    // The band is laid out from the bottom of the title that was really drawn, and the text is
    // wrapped to the screen less 48 on each side, the same figures the renderer has to use for the
    // comparison to hold.
    const auto g = tellavo::guide_layout(s.lines(), s.size(), title.rect.bottom());
    const auto lines = s.ui.license_display_lines(s.W - 96);
    std::vector<DrawCommand> expected;
    for (const auto& placed : tellavo::guide_visible_lines(g, static_cast<int>(lines.size()), offset)) {
      // A blank line keeps its place in the band but produces no draw call, so it is skipped here
      // while the tops of the lines after it stay as they are.
      if (lines[placed.index].empty()) continue;
      DrawCommand c;
      c.text = lines[placed.index];
      c.rect = {48, placed.top, 0, 0};
      expected.push_back(c);
    }
    if (offset == 0) {
      ASSERT_FALSE(expected.empty());
    }
    if (offset == 1000) {
      ASSERT_TRUE(expected.empty());  // past the last line: the title and footer alone
    }
    ASSERT_EQ(texts.size(), expected.size() + 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(texts[i + 1].text, expected[i].text);
      EXPECT_EQ(texts[i + 1].rect.x, 48);
      EXPECT_EQ(texts[i + 1].rect.y, expected[i].rect.y);
      EXPECT_EQ(texts[i + 1].line_size, s.lines().small);
      EXPECT_EQ(texts[i + 1].color, COLORS.BLACK);
    }
    const DrawCommand& footer = texts.back();
    EXPECT_EQ(footer.text, s.text("press_esc"));
    EXPECT_EQ(footer.color, COLORS.DARK_GRAY);
    expect_centred(footer, s.W, s.size().h - s.lines().small / 2 - 16);
  }
}

TEST_P(Screens, ReplacingAnOperationTakesEffectForLaterCallsOnThatInstanceOnly) {
  Screen s(GetParam());
  Screen other(GetParam());
  int menus = 0;
  std::vector<std::string> toasts;
  // The drawing operations are members that can be assigned, so a replacement takes over without a
  // subclass. The log stays empty below because the replaced calls no longer reach the canvas.
  s.ui.draw_menu = [&] { ++menus; };
  s.ui.draw_feedback = [&](const std::string& text, shared::Color) { toasts.push_back(text); };
  s.ui.draw_menu();
  s.ui.draw_menu();
  s.ui.draw_feedback("맞았습니다.", COLORS.SUCCESS);
  EXPECT_EQ(menus, 2);
  EXPECT_EQ(toasts, std::vector<std::string>{"맞았습니다."});
  EXPECT_TRUE(s.log.empty());
  s.ui.draw_game_complete({});  // the others keep drawing
  EXPECT_FALSE(s.log.empty());
  other.ui.draw_menu();
  EXPECT_EQ(other.texts().size(), 7u);
}

// Guide wrapping, with widths taken from the font itself.
class GuideWrapping : public ::testing::Test {
 protected:
  std::unique_ptr<shared::Font> font = test_support::default_font(34);
  int width_of(const std::string& text) const { return font->measure(text).w; }
};

TEST_F(GuideWrapping, ContinuationsOfAPointAreIndentedAndOthersAreNot) {
  struct Case {
    const char* name;
    std::string text;
    // Giving the width as a text keeps the cases independent of the font's real measures. It also
    // puts each case right at the boundary: a line exactly as wide as the limit still fits.
    std::string fits;  // the greatest width is this text's width
    std::vector<std::string> expected;
  };
  // In the first case "- 가나" fills the width exactly, so "다라" moves down and takes two spaces to
  // stand under the point's text. A word is never split: the five-syllable one goes over the limit
  // on a line of its own.
  const std::vector<Case> cases{
      {"a point", "- 가나 다라 마바", "- 가나", {"- 가나", "  다라", "  마바"}},
      {"a point after leading spaces", "   - 가나 다라", "- 가나", {"- 가나", "  다라"}},
      {"other text", "가나 다라 마바", "가나", {"가나", "다라", "마바"}},
      {"a dash later in the line is no point", "가나 - 다라", "가나", {"가나", "-", "다라"}},
      {"runs of spaces are skipped", "가나   다라", "가나 다", {"가나", "다라"}},
      {"a too-wide word alone", "가나다라마바 가", "가나", {"가나다라마바", "가"}},
      {"a short line keeps its leading spaces", "  가나 다라", "  가나 다라", {"  가나 다라"}},
      {"blank lines stay, the final break adds none", "가나\n\n   \n다라\n", "가나", {"가나", "", "", "다라"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tellavo::wrap_guide_text(c.text, *font, width_of(c.fits)), c.expected) << c.name;
  }
}

TEST(GuideText, WrapsToTheScreensGreatestWidth) {
  Screen s(Size{1440, 900});
  const auto lines = s.ui.license_display_lines(1344);
  ASSERT_GE(lines.size(), 17u);
  EXPECT_EQ(lines[0], "Tellavo 안내");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[4], "  머릿속에 숫자를 붙들어 둔 채 순서를 뒤집어야 하기 때문입니다.");
  for (const auto& line : lines) {
    // A word wider than the limit may stand alone, so only lines with a space after their first
    // word are measured. For an empty line both searches find nothing, and it passes as a single
    // word.
    const bool single_word = line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
    if (!single_word) {
      EXPECT_LE(s.ui.font_small->measure(line).w, 1344) << line;
    }
  }
  // Narrower, every point's continuation starts with exactly two spaces.
  const auto narrow = s.ui.license_display_lines(500);
  // The flag remembers whether the last unindented line opened a point. Two leading spaces are
  // right only while it is set; any other line ends the point, and an indented line outside one
  // fails in the last branch.
  bool in_point = false;
  int continuations = 0;
  for (const auto& line : narrow) {
    if (line.rfind("- ", 0) == 0) {
      in_point = true;
    } else if (line.rfind("  ", 0) == 0 && in_point) {
      EXPECT_NE(line[2], ' ') << line;
      ++continuations;
    } else {
      EXPECT_NE(line.rfind(" ", 0), 0u) << "a continuation outside a point is not indented: " << line;
      in_point = false;
    }
  }
  // Guards against a loop that checked nothing: at 500 wide several points have to wrap.
  EXPECT_GT(continuations, 3);
}

TEST(TwoRenderers, LiveSideBySideWithTheirOwnSizes) {
  Screen wide(Size{1440, 900});
  Screen narrow(Size{1100, 740});
  wide.ui.draw_menu();
  narrow.ui.draw_menu();
  EXPECT_GT(wide.ui.large_line, narrow.ui.large_line);
  expect_centred(wide.texts()[0], 1440, 90 + wide.ui.large_line / 2);
  expect_centred(narrow.texts()[0], 1100, 90 + narrow.ui.large_line / 2);
  // Text 2 is the lowest line of the menu. It hangs from the bottom edge, so this shows that the
  // narrow renderer uses its own screen height as well as its own fonts.
  EXPECT_EQ(centre_y(narrow.texts()[2]), 740 - 40 - narrow.ui.small_line / 2);
}

}  // namespace
