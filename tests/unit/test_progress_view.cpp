// The canvas's progress view drawn with real fonts and recorded: every text
// on screen and clear of every other at the smallest and largest window, the
// chart's marks where the figures put them, and its keys and presses.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "constants.hpp"
#include "progress_fixture.hpp"
#include "progress_view.hpp"
#include "test_support.hpp"

namespace {

using namespace progress_fixture;
using shared::DrawCommand;
using shared::Size;
using tellavo::COLORS;
using tellavo::DisplayConfig;
using tellavo::Key;
using tellavo::LanguageManager;
using tellavo::ProgressView;
using Kind = DrawCommand::Kind;
using Outcome = ProgressView::Outcome;

// Thirty-six sessions, three a day for twelve days up to today: more than the chart holds.
tellavo::progress::Summary many_sessions() {
  // Both tables are built as CSV text and go through the readers, so the summary under test
  // depends on the parsing as well.
  std::string sessions = session_header;
  std::string trials = trial_header;
  for (int i = 0; i < 36; ++i) {
    // Three sessions share a day, at 9, 12 and 15 o'clock. For i = 35 the day is 7 + 11 = 18 and
    // the hour 9 + 6 = 15, which is the "12월 18일 15:00" looked for below.
    const LocalDateTime started = at(2026, 12, 7 + i / 3, 9 + 3 * (i % 3));
    // The two counts add up to 100, so the percentage right is the first count itself: 24 for i =
    // 0 and 94 for i = 35.
    sessions += session_line(started, 24 + 2 * i, 76 - 2 * i);
    // Five answers at 1200 ms and five at 2400 ms average 1800 ms, the "1.8초" expected on screen.
    trials += level_lines(started, 1, 3, "RRRRR", 1200) + level_lines(started, 2, 3, i % 2 ? "RRRAS" : "RRRRT", 2400);
  }
  return tellavo::progress::summarize(tellavo::progress::read_sessions(sessions, game),
                                      tellavo::progress::read_trials(trials, game), at(2026, 12, 18));
}

// One view over its own surface at `size`, in the renderer's type sizes for it.
class ViewScreen {
 public:
  // Members are built in the order they are declared, not the order listed here. The surface must
  // precede the canvas, and the display sizes the fonts, whose line sizes the view's layout needs.
  // size_ is declared last, so the initializers before it use the parameter `size`.
  ViewScreen(Size size, tellavo::progress::Summary summary)
      : surface_(test_support::make_surface(size.w, size.h, COLORS.BACKGROUND)),
        canvas_(surface_.get()),
        display_(DisplayConfig::for_screen(size)),
        large_(test_support::default_font(display_.FONT_SIZE_LARGE)),
        medium_(test_support::default_font(display_.FONT_SIZE_MEDIUM)),
        small_(test_support::default_font(display_.FONT_SIZE_SMALL)),
        view(std::move(summary), false,
             tellavo::progress_layout(size, large_->line_size(), medium_->line_size(), small_->line_size(),
                                      tellavo::progress::CHART_SESSIONS)),
        size_(size) {
    // The canvas keeps this address and appends to the log on later draws, so the object has to
    // stay where it was built.
    canvas_.record_into(&log);
  }

  // Clearing first leaves exactly one frame in the log; a second draw would otherwise record every
  // text twice, and the overlap check would fail on the copies.
  void draw() {
    log.clear();
    view.draw(canvas_, {*large_, *medium_, *small_}, texts);
  }
  std::vector<DrawCommand> of_kind(Kind kind) const {
    std::vector<DrawCommand> out;
    for (const auto& c : log)
      if (c.kind == kind) out.push_back(c);
    return out;
  }
  std::vector<std::string> texts_drawn() const {
    std::vector<std::string> out;
    for (const auto& c : of_kind(Kind::Text)) out.push_back(c.text);
    return out;
  }
  // The whole string has to match, so "94" would not find "94점".
  bool drew(const std::string& text) const {
    const auto all = texts_drawn();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  Size size() const { return size_; }

 private:
  shared::SurfacePtr surface_;
  shared::Canvas canvas_;
  DisplayConfig display_;
  std::unique_ptr<shared::Font> large_, medium_, small_;

 public:
  LanguageManager texts;
  ProgressView view;
  std::vector<DrawCommand> log;

 private:
  Size size_;
};

// The comparisons are strict, so rectangles that only share an edge count as apart: one ending at
// x = 10 and one starting at x = 10 do not overlap.
bool overlap(const shared::Rect& a, const shared::Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

void expect_texts_apart_and_inside(const ViewScreen& s) {
  const auto texts = s.of_kind(Kind::Text);
  // Without this an empty log would pass every loop below. ASSERT leaves only this helper, so the
  // calling test still runs on.
  ASSERT_FALSE(texts.empty());
  for (const auto& t : texts) {
    EXPECT_GE(t.rect.x, 0) << t.text;
    EXPECT_GE(t.rect.y, 0) << t.text;
    EXPECT_LE(t.rect.right(), s.size().w) << t.text;
    EXPECT_LE(t.rect.bottom(), s.size().h) << t.text;
  }
  // Starting j at i + 1 checks each pair once and never a text against itself.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_FALSE(overlap(texts[i].rect, texts[j].rect)) << '"' << texts[i].text << "\" and \"" << texts[j].text << '"';
    }
  }
}

class Sizes : public testing::TestWithParam<Size> {};
// The generator names the cases "1440x900" and "1100x740"; test names may hold only letters,
// digits and underscores, which rules out a separator such as a space or a dash.
INSTANTIATE_TEST_SUITE_P(Screens, Sizes, testing::Values(Size{1440, 900}, Size{1100, 740}),
                         [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

TEST_P(Sizes, EveryTextOnScreenAndClearOfTheOthers) {
  ViewScreen s(GetParam(), many_sessions());
  s.draw();
  expect_texts_apart_and_inside(s);
  // The latest session is chosen: 94 right of 100, span 3, answers at 1.2 and 2.4 s.
  for (const char* text : {"지난 기록", "돌아가기", "12월 18일 15:00", "94점", "20단계", "3자리", "1.8초", "12/18"})
    EXPECT_TRUE(s.drew(text)) << text;
  const auto all = s.texts_drawn();
  // rfind with position 0 can match only at the start, which makes it a prefix test; the rest of
  // the sentence is left open.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& t) { return t.rfind("기억 폭은", 0) == 0; }));
}

TEST_P(Sizes, NothingRecordedOffersAGame) {
  // An empty summary stands for a player without records, and the view then offers its start
  // button.
  ViewScreen s(GetParam(), {});
  s.draw();
  expect_texts_apart_and_inside(s);
  EXPECT_TRUE(s.drew(s.texts.get_text("progress_start")));
  EXPECT_TRUE(s.drew(s.texts.get_text("progress_start_hint")));
  EXPECT_FALSE(s.drew("12/18"));
  // Space and the start button lead to the same outcome here, while with sessions on the chart
  // Space does nothing.
  EXPECT_EQ(s.view.key(Key::Space), Outcome::StartGame);
  EXPECT_EQ(s.view.press(s.view.layout().start_button.center()), Outcome::StartGame);
  EXPECT_EQ(s.view.press(s.view.layout().back_button.center()), Outcome::Back);
}

TEST(ProgressViewChart, BarsAndDotsFollowTheFigures) {
  ViewScreen s({1440, 900}, many_sessions());
  s.draw();
  const tellavo::ProgressLayout& p = s.view.layout();
  // The bars: filled from the plot's bottom, one per session, the chosen one in the accent colour.
  std::vector<DrawCommand> bars;
  // Colour alone could also match other rounded shapes. Standing on the plot's bottom and being
  // narrower than a slot narrows the match to the bars.
  for (const auto& c : s.of_kind(Kind::FillRounded)) {
    if ((c.color == COLORS.HEADER || c.color == COLORS.ACCENT) && c.rect.bottom() == p.plot.bottom() &&
        c.rect.w < p.slot_width)
      bars.push_back(c);
  }
  // This has to be an ASSERT, since front() and back() below are undefined on an empty vector.
  ASSERT_EQ(bars.size(), 30u);
  EXPECT_EQ(bars.back().color, COLORS.ACCENT);
  // Sessions 7 to 36 of the 36, scoring 36 to 94.
  EXPECT_EQ(bars.front().rect.h, 36 * p.plot.h / 100);
  // Multiplying before dividing keeps the integer arithmetic exact to the pixel; 94 / 100 on its
  // own would be 0.
  EXPECT_EQ(bars.back().rect.h, 94 * p.plot.h / 100);
  EXPECT_LT(bars.front().rect.h, bars.back().rect.h);
  // The bars are recorded from left to right, and a whole-number slot width keeps the steps equal
  // with no drift from rounding.
  for (std::size_t i = 1; i < bars.size(); ++i) EXPECT_EQ(bars[i].rect.x - bars[i - 1].rect.x, p.slot_width);
}

TEST(ProgressViewInput, KeysAndPressesChooseAndLeave) {
  ViewScreen s({1440, 900}, many_sessions());
  const tellavo::ProgressLayout& p = s.view.layout();
  // The index counts the thirty sessions on the chart, not all 36, and starts on the latest.
  EXPECT_EQ(s.view.chosen(), 29);
  EXPECT_EQ(s.view.key(Key::Right), Outcome::Stay);
  EXPECT_EQ(s.view.chosen(), 29);  // the last stays the last
  s.view.key(Key::Left);
  s.view.key(Key::Left);
  EXPECT_EQ(s.view.chosen(), 27);
  EXPECT_EQ(s.view.key(Key::Space), Outcome::Stay);  // no game starts from a full view
  // One pixel inside the plot's left edge and one above its bottom is still column 0.
  EXPECT_EQ(s.view.press({p.plot.x + 1, p.plot.bottom() - 1}), Outcome::Stay);
  EXPECT_EQ(s.view.chosen(), 0);
  // Half a slot past the fifth boundary is the middle of column 5. The height is that of the date
  // labels, so a press on a date chooses its column too.
  EXPECT_EQ(s.view.press({p.plot.x + 5 * p.slot_width + p.slot_width / 2, p.date_top + 4}), Outcome::Stay);
  EXPECT_EQ(s.view.chosen(), 5);
  // In C++ -4 / slot_width truncates to 0, so a column found by division alone would wrongly be
  // the first one; the choice must stay at 5.
  EXPECT_EQ(s.view.press({p.plot.x - 4, p.plot.bottom() - 1}), Outcome::Stay);  // the axis, no column
  EXPECT_EQ(s.view.chosen(), 5);
  EXPECT_EQ(s.view.press(p.back_button.center()), Outcome::Back);
  EXPECT_EQ(s.view.key(Key::Escape), Outcome::Back);

  // Two sessions: the slots past the last one choose nothing.
  tellavo::progress::Summary two = many_sessions();
  // Erasing from the front keeps the two latest sessions, at indices 0 and 1.
  two.recent.erase(two.recent.begin(), two.recent.end() - 2);
  ViewScreen t({1440, 900}, two);
  // The layout comes from the window and font sizes, not the sessions, so the first view's `p`
  // holds for this one too.
  t.view.press({p.plot.x + 10 * p.slot_width + 1, p.plot.bottom() - 1});
  EXPECT_EQ(t.view.chosen(), 1);
}

}  // namespace
