// The engine's state machine driven through its input values and real SDL
// events: transitions, the countdown, sessions, layout and frame contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <SDL.h>

#include "game_fixture.hpp"
#include "tiny_content.hpp"

using shared::DrawCommand;
using shared::Rect;
using tellavo::COLORS;
using tellavo::GameState;
using tellavo::InputEvent;
using tellavo::Key;
using tellavo::QuestionPhase;
using test_support::GameFixture;

namespace {

// Opening in binary keeps the '\r' that ends a saved row, and getline takes off only the '\n'; the
// tests that look for a tail such as ",87\r" count on this. A file that doesn't exist gives an
// empty list, not an error. Row 0 is there before any session's, so one saved session makes two
// rows and the sessions start at index 1.
std::vector<std::string> log_rows(const std::string& file) {
  std::vector<std::string> rows;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

std::vector<DrawCommand> record_frame(GameFixture& f) { return f.recorded_frame(); }

// The keyboard focus is recognised by its look: a rounded outline in the accent colour. Rings come
// back as a list, so comparing it with a list of one rectangle also proves that no second ring was
// drawn.
std::vector<Rect> focus_rings(const std::vector<DrawCommand>& commands) {
  std::vector<Rect> rings;
  for (const auto& c : commands) {
    if (c.kind == DrawCommand::Kind::OutlineRounded && c.color == COLORS.ACCENT) rings.push_back(c.rect);
  }
  return rings;
}

// rfind with position 0 can match only at the very start, which makes it a prefix test that
// doesn't search the rest of the text.
std::vector<std::string> texts_starting_with(const std::vector<DrawCommand>& commands, const std::string& start) {
  std::vector<std::string> texts;
  for (const auto& c : commands) {
    if (c.kind == DrawCommand::Kind::Text && c.text.rfind(start, 0) == 0) texts.push_back(c.text);
  }
  return texts;
}

// The whole text of one draw command has to match. A sentence that was wrapped over several
// commands, or drawn with anything added, is not found.
bool has_text(const std::vector<DrawCommand>& commands, const std::string& text) {
  return std::any_of(commands.begin(), commands.end(),
                     [&](const DrawCommand& c) { return c.kind == DrawCommand::Kind::Text && c.text == text; });
}

}  // namespace

// Landscape layout from the screen size and the number of options, for two columns. The expected
// rectangles are written out in full, so a change to a margin, a gap or a button height has to be
// worked through this table.
TEST(Layout, MatchesTheWorkedTables) {
  struct Case {
    shared::Size screen;
    int options;
    Rect board;
    std::vector<Rect> rects;
  };
  // The columns share the board's width with a gap of 24: (1120 - 24) / 2 = 548, so the second
  // starts at 160 + 548 + 24 = 732. On the smaller screen (1020 - 24) / 2 = 498, and 40 + 498 + 24
  // = 562. A single option keeps the width of one column and isn't stretched over the board.
  const std::vector<Case> cases = {
      {{1440, 900}, 4, {160, 130, 1120, 280},
       {{160, 436, 548, 126}, {732, 436, 548, 126}, {160, 586, 548, 126}, {732, 586, 548, 126}}},
      {{1100, 740}, 4, {40, 130, 1020, 280},
       {{40, 436, 498, 121}, {562, 436, 498, 121}, {40, 581, 498, 121}, {562, 581, 498, 121}}},
      {{1440, 900}, 1, {160, 130, 1120, 280}, {{160, 436, 548, 126}}},
      {{1440, 900}, 6, {160, 130, 1120, 280},
       {{160, 436, 548, 126}, {732, 436, 548, 126}, {160, 586, 548, 126}, {732, 586, 548, 126},
        {160, 736, 548, 126}, {732, 736, 548, 126}}},
      {{1100, 740}, 6, {40, 130, 1020, 280},
       {{40, 436, 498, 88}, {562, 436, 498, 88}, {40, 548, 498, 88}, {562, 548, 498, 88}, {40, 660, 498, 88},
        {562, 660, 498, 88}}},
  };
  for (const Case& c : cases) {
    const auto layout = tellavo::compute_layout(tellavo::DisplayConfig::for_screen(c.screen), 2, c.options);
    EXPECT_EQ(layout.board_rect, c.board) << c.screen.w << "x" << c.screen.h << " with " << c.options;
    // The prompt sits 28 inside the board on every side. Its y and height can be fixed numbers
    // because each board in the table starts at 130 and is 280 high: 130 + 28 = 158 and 280 - 56 =
    // 224.
    EXPECT_EQ(layout.prompt_rect, (Rect{c.board.x + 28, 158, c.board.w - 56, 224}));
    EXPECT_EQ(layout.option_rects, c.rects) << c.screen.w << "x" << c.screen.h << " with " << c.options;
  }
}

// A portrait screen: the status bar's band, the board, then the options in two
// columns where the widest label fits half the board, else in one, all above
// the toast's band (a sixth of the screen).
TEST(Layout, PortraitMatchesTheWorkedTables) {
  struct Case {
    shared::Size screen;
    int widest_label;
    Rect board;
    std::vector<Rect> rects;
  };
  // The options start 32 below the board and are 24 apart. With one column on the 1948 screen they
  // start at 240 + 520 + 32 = 792, and four buttons of 190 with three gaps take 832, ending at
  // 1624. That is just where the toast's band begins, 1948 less 324. On the 1200 screen it is the
  // board that gives way, down to 368 or 240, so that the buttons end at 1000.
  const std::vector<Case> cases = {
      {{900, 1948}, 300, {40, 240, 820, 520},
       {{40, 792, 398, 240}, {462, 792, 398, 240}, {40, 1056, 398, 240}, {462, 1056, 398, 240}}},
      {{900, 1948}, 360, {40, 240, 820, 520},
       {{40, 792, 820, 190}, {40, 1006, 820, 190}, {40, 1220, 820, 190}, {40, 1434, 820, 190}}},
      {{900, 1200}, 300, {40, 240, 820, 368},
       {{40, 640, 398, 168}, {462, 640, 398, 168}, {40, 832, 398, 168}, {462, 832, 398, 168}}},
      {{900, 1200}, 360, {40, 240, 820, 240},
       {{40, 512, 820, 104}, {40, 640, 820, 104}, {40, 768, 820, 104}, {40, 896, 820, 104}}},
      {{900, 2000}, 360, {40, 240, 820, 520},
       {{40, 792, 820, 200}, {40, 1016, 820, 200}, {40, 1240, 820, 200}, {40, 1464, 820, 200}}},
  };
  for (const Case& c : cases) {
    // The last argument is the width of the widest option label. 300 and 360 lie on either side of
    // the limit for two columns on this board, so each pair of cases differs in the number of
    // columns and not only in sizes.
    const auto layout =
        tellavo::compute_layout(tellavo::DisplayConfig::for_screen(c.screen), 2, 4, c.widest_label);
    const std::string name = std::to_string(c.screen.h) + " high, widest label " + std::to_string(c.widest_label);
    EXPECT_EQ(layout.board_rect, c.board) << name;
    EXPECT_EQ(layout.prompt_rect, c.board.inflate(-56, -56)) << name;
    EXPECT_EQ(layout.option_rects, c.rects) << name;
    // Only the last option needs checking against the toast's band, since the rectangles run from
    // top to bottom. The toast would otherwise cover a button.
    EXPECT_LE(layout.option_rects.back().bottom(), c.screen.h - tellavo::portrait_toast_band(c.screen.h)) << name;
  }
}

TEST(Layout, PortraitTakesTwoColumnsOnlyWhereTheWidestLabelFits) {
  struct Case {
    int widest_label, option_columns, columns;
  };
  // On a board 820 wide a column is (820 - 24) / 2 = 398, and a label may take up to 350 of it. So
  // 350 still gives two columns and 351 gives one. A label width of 0 counts as fitting, and
  // content that asks for one column gets one however short its labels are.
  for (const Case& c : {Case{0, 2, 2}, Case{350, 2, 2}, Case{351, 2, 1}, Case{100, 1, 1}}) {
    EXPECT_EQ(tellavo::portrait_option_columns(820, c.widest_label, c.option_columns), c.columns)
        << c.widest_label << " with " << c.option_columns;
  }
  const auto landscape = tellavo::compute_layout(tellavo::DisplayConfig::for_screen({1440, 900}), 2, 4, 5000);
  EXPECT_EQ(landscape.option_rects[1], (Rect{732, 436, 548, 126})) << "landscape ignores the labels";
}

// Turning the page mid-question: the same question in the same phase, the
// focus and the session kept, the board and options laid out anew.
TEST(Resize, AQuestionOnShowIsLaidOutAnewAndKept) {
  GameFixture f;
  // The first Space starts the game and the second ends the study phase. Right then moves the
  // focus from option 0 to option 1, so a focus that was reset by the resize would show.
  f.press(Key::Space);
  f.press(Key::Space);
  f.press(Key::Right);
  // A copy, not a reference: it has to hold the question as it was before the resize, for the
  // comparison of the options further down.
  const tellavo::Trial before = f.trial();
  f.game.resize_screen({900, 1948});
  EXPECT_EQ(f.game.display().SCREEN_WIDTH, 900);
  EXPECT_EQ(f.game.display().FONT_SIZE_MEDIUM, 63);
  EXPECT_EQ(f.game.canvas().size(), (shared::Size{900, 1948}));
  EXPECT_EQ(f.game.layout().board_rect, (Rect{40, 240, 820, 520}));
  EXPECT_EQ(f.game.state(), GameState::PLAYING);
  EXPECT_EQ(f.game.phase(), QuestionPhase::Answer);
  EXPECT_EQ(f.trial().options, before.options);
  EXPECT_EQ(f.game.focus_index(), 1);
  EXPECT_TRUE(f.game.session_open());
  const auto frame = record_frame(f);
  // The focus is kept as an index, so its ring has to turn up around option 1's new rectangle and
  // nowhere else.
  EXPECT_EQ(focus_rings(frame), (std::vector<Rect>{f.game.layout().option_rects[1].inflate(12, 12)}));

  // Taken from the layout after the resize. A press tested against the old landscape rectangles
  // would miss this option or hit another, and the score would not become 1.
  const Rect right = f.game.layout().option_rects[f.trial().correct_index];
  f.frame({InputEvent::mouse_press(right.centerx(), right.centery())});
  EXPECT_EQ(f.game.total_score(), 1) << "the press lands on the new layout";

  // Turning back while the toast shows must neither end the feedback nor lose the countdown: the
  // next question still follows, laid out for the screen as it now is.
  f.game.resize_screen({1440, 900});
  EXPECT_EQ(f.game.display().FONT_SIZE_MEDIUM, 49);
  EXPECT_EQ(f.game.state(), GameState::FEEDBACK);
  f.wait_for_feedback();
  EXPECT_EQ(f.game.layout().option_rects[0], (Rect{160, 436, 548, 126})) << "the next question, in landscape";
}

// Events of one frame are handled in order, each in the state the one before it left. The first
// Space starts the game in the study phase, and the second is then read as the end of that phase.
TEST(Transitions, TwoSpacesInOneFrameStartAGameAndEndTheStudyPhase) {
  GameFixture f;
  f.frame({InputEvent::key_down(Key::Space), InputEvent::key_down(Key::Space)});
  EXPECT_EQ(f.game.state(), GameState::PLAYING);
  EXPECT_EQ(f.game.phase(), QuestionPhase::Answer);
  EXPECT_TRUE(f.game.session_open());
}

// A quit makes frame() return false and cuts off the rest of the list. If the Space behind it were
// handled, a game would have started and the state would not be MENU.
TEST(Transitions, EventsBehindAQuitAreNotHandledButTheFrameIsDrawn) {
  GameFixture f;
  EXPECT_FALSE(f.frame({InputEvent::quit(), InputEvent::key_down(Key::Space)}));
  EXPECT_EQ(f.game.state(), GameState::MENU);
}

TEST(Transitions, KeysThatDoNothingWhereTheyArePressed) {
  GameFixture f;
  f.press(Key::Escape);  // menu
  EXPECT_EQ(f.game.state(), GameState::MENU);
  f.press(Key::I);
  EXPECT_EQ(f.game.state(), GameState::LICENSE);
  // None of these three closes the guide, not even the key that opened it. A press of the pointer
  // does, wherever it lands, and so does Escape.
  f.press(Key::Space);
  f.press(Key::Return);
  f.press(Key::I);
  EXPECT_EQ(f.game.state(), GameState::LICENSE);
  f.frame({InputEvent::mouse_press(5, 5)});
  EXPECT_EQ(f.game.state(), GameState::MENU);
  f.press(Key::Space);
  f.press(Key::I);  // I during play
  EXPECT_EQ(f.game.state(), GameState::PLAYING);
}

TEST(Transitions, PressesDuringFeedbackAreIgnoredButEscapeStops) {
  GameFixture f;
  f.press(Key::Space);
  // answer_with_keys is called with the question still in its study phase and takes it from there
  // to a submitted answer, which is why no second Space comes before it.
  f.answer_with_keys(f.trial().correct_index);
  ASSERT_EQ(f.game.state(), GameState::FEEDBACK);
  const int focus = f.game.focus_index();
  const Rect option = f.game.layout().option_rects[3];
  // One frame with the ways of answering, moving the focus and opening the guide. An answer let
  // through would raise total_trials to 2, and an arrow let through would move the focus.
  f.frame({InputEvent::key_down(Key::Space), InputEvent::key_down(Key::Return), InputEvent::key_down(Key::Right),
           InputEvent::key_down(Key::Down), InputEvent::mouse_press(option.centerx(), option.centery()),
           InputEvent::finger_press(0.5, 0.7), InputEvent::key_down(Key::I)});
  EXPECT_EQ(f.game.state(), GameState::FEEDBACK);
  EXPECT_EQ(f.game.total_trials(), 1);
  EXPECT_EQ(f.game.focus_index(), focus);

  f.press(Key::Escape);
  EXPECT_EQ(f.game.state(), GameState::MENU);
  EXPECT_EQ(f.game.feedback_frames_left(), 0);
  // Longer than the toast lasts. A countdown left running after Escape would reach its end in
  // these frames and pull the game out of the menu.
  f.frames(100);
  EXPECT_EQ(f.game.state(), GameState::MENU);
  // One session was stopped, so there are two rows, the session's being the second. ASSERT rather
  // than EXPECT, because the next line reads index 1.
  ASSERT_EQ(log_rows(f.log_file()).size(), 2u);
  EXPECT_NE(log_rows(f.log_file())[1].find(",stopped,"), std::string::npos);

  f.press(Key::Space);  // a new game shows its first question without a toast
  EXPECT_EQ(f.game.feedback_frames_left(), 0);
  EXPECT_EQ(f.game.content().get_level_info().question, 1);
}

// A late frame's owed steps end the toast before its events are handled; a
// press made during the toast must not answer the screen that follows it,
// which the player hasn't seen yet.
TEST(Transitions, APressDuringTheToastLeavesTheNextScreenToBeSeen) {
  const std::pair<const char*, InputEvent> presses[] = {
      {"a mouse press", InputEvent::mouse_press(5, 5)},
      {"a tap", InputEvent::finger_press(0.5, 0.7)},
      {"Space", InputEvent::key_down(Key::Space)},
      {"Return", InputEvent::key_down(Key::Return)},
  };
  // Each press gets a game of its own, since the loop's body plays the whole first level.
  for (const auto& [what, press] : presses) {
    SCOPED_TRACE(what);
    GameFixture f;
    f.press(Key::Space);
    f.answer_with_keys(f.trial().correct_index);
    ASSERT_EQ(f.game.state(), GameState::FEEDBACK);
    // The second argument is the number of steps the frame owes. One more than the toast has left
    // makes sure that it ends inside this frame, before the press is handled. The press then meets
    // a new question that hasn't been drawn, and has to be dropped.
    f.game.frame({press}, f.game.feedback_frames_left() + 1);
    EXPECT_EQ(f.game.state(), GameState::PLAYING);
    EXPECT_EQ(f.game.phase(), QuestionPhase::Study) << "the next question's digits are still to be shown";
    EXPECT_EQ(f.game.content().get_level_info().question, 2);
    f.frame({press});  // once drawn, the press ends the study as ever
    EXPECT_EQ(f.game.phase(), QuestionPhase::Answer);

    // Finishes the level. Question 2 is already in its answer phase through the press above, so
    // only the later ones need Space first. The last answer isn't waited for: its toast has to be
    // still running for the late frame that follows.
    for (int question = 2; question <= 5; ++question) {
      if (question > 2) f.press(Key::Space);
      f.press(Key::Return);
      if (question < 5) f.wait_for_feedback();
    }
    ASSERT_EQ(f.game.state(), GameState::FEEDBACK);
    f.game.frame({press}, f.game.feedback_frames_left() + 1);
    EXPECT_EQ(f.game.state(), GameState::LEVEL_COMPLETE) << "the level's summary is still to be shown";
  }
}

TEST(Countdown, TheNextQuestionFollowsTheChoiceAfterTheFeedback) {
  // The frame of the choice itself is not counted. With the choice in frame N, the next question
  // is on show in frame N + 71 natively and N + 59 in the browser.
  for (const auto& [web, frames_after] : {std::pair{false, 71}, std::pair{true, 59}}) {
    GameFixture f(web);
    f.press(Key::Space);
    f.press(Key::Space);
    f.press(Key::Return);  // the choice, in frame N
    ASSERT_EQ(f.game.state(), GameState::FEEDBACK);
    int frames = 0;
    // The limit of 500 ends the loop if the feedback never does, so the test fails on the count
    // instead of hanging.
    while (f.game.state() == GameState::FEEDBACK && frames < 500) {
      f.frame();
      ++frames;
    }
    EXPECT_EQ(frames, frames_after) << (web ? "browser" : "native");
    EXPECT_EQ(f.game.state(), GameState::PLAYING);
    EXPECT_EQ(f.game.phase(), QuestionPhase::Study);
    EXPECT_EQ(f.game.content().get_level_info().question, 2);
  }
}

// The pointer submits what it presses without taking the focus along. Option 3 is chosen here
// while the ring and focus_index stay at option 0, during the toast as well.
TEST(Focus, TheRingStaysPutWhileThePointerSubmitsAnotherOption) {
  GameFixture f;
  f.press(Key::Space);
  f.press(Key::Space);
  ASSERT_EQ(focus_rings(record_frame(f)), (std::vector<Rect>{f.game.layout().option_rects[0].inflate(12, 12)}));
  const Rect last = f.game.layout().option_rects[3];
  f.frame({InputEvent::mouse_press(last.centerx(), last.centery())});
  EXPECT_EQ(f.game.state(), GameState::FEEDBACK);
  EXPECT_EQ(f.game.focus_index(), 0);
  EXPECT_EQ(focus_rings(record_frame(f)), (std::vector<Rect>{f.game.layout().option_rects[0].inflate(12, 12)}));
}

TEST(Pointer, APressInTheGapOrOutsideSubmitsNothingAndEachOptionSubmitsItself) {
  GameFixture f;
  f.press(Key::Space);
  f.press(Key::Space);
  // A copy, which stays good through the later questions: they have four options too, and the
  // screen doesn't change.
  const auto rects = f.game.layout().option_rects;
  // Option 0 spans x from 160 to 707 and y from 436 to 561. The points are the middle of the
  // column gap at 720, the middle of the row gap at 574, then right() itself at 708, which is
  // already outside, and two places far from the options, one of them off the screen.
  for (const auto& [x, y] : {std::pair{rects[0].right() + 12, rects[0].centery()},
                             std::pair{rects[0].centerx(), rects[0].bottom() + 12}, std::pair{rects[0].right(), 500},
                             std::pair{5, 5}, std::pair{-40, 2000}}) {
    f.frame({InputEvent::mouse_press(x, y)});
    EXPECT_EQ(f.game.state(), GameState::PLAYING) << x << "," << y;
  }
  for (int option = 0; option < 4; ++option) {
    const int before = f.game.content().get_level_info().score;
    // Read before the press, while trial() is still the question being answered.
    const bool right = f.trial().correct_index == option;
    // The bottom-left pixel of the button, (160, 561) for option 0. The left edge and the last row
    // of pixels still belong to it, the counterpart of right() being outside above.
    f.frame({InputEvent::mouse_press(rects[option].x, rects[option].bottom() - 1)});
    ASSERT_EQ(f.game.state(), GameState::FEEDBACK) << option;
    EXPECT_EQ(f.game.content().get_level_info().score, before + (right ? 1 : 0));
    f.wait_for_feedback();
    // Ends the next question's study phase, so that each turn of the loop begins with options that
    // can be pressed. Four answers stay short of the level's five, so no summary comes in between.
    f.press(Key::Space);
  }
}

TEST(Summaries, LevelLineAfterFourRightAndAfterNone) {
  // The first right_answers questions are answered right and the others wrong, so 4 gives four
  // right and then one wrong. Comparing the whole list also shows that the score line is drawn
  // just once.
  for (const auto& [right_answers, line] : {std::pair{4, "이번 단계 점수 4 / 5"}, std::pair{0, "이번 단계 점수 0 / 5"}}) {
    GameFixture f;
    f.press(Key::Space);
    for (int q = 0; q < 5; ++q) {
      f.answer_with_keys(q < right_answers ? f.trial().correct_index : f.wrong_index());
      f.wait_for_feedback();
    }
    ASSERT_EQ(f.game.state(), GameState::LEVEL_COMPLETE);
    EXPECT_EQ(texts_starting_with(record_frame(f), "이번 단계 점수"), (tellavo::Lines{line}));
  }
}

TEST(Sessions, AWholeGameWritesOneCompletedRowBeforeTheSummaryAndNothingOnClose) {
  GameFixture f;
  f.press(Key::Space);
  for (int level = 0; level < tellavo::TOTAL_LEVELS; ++level) {
    for (int q = 0; q < tellavo::TRIALS_PER_LEVEL; ++q) {
      // total_trials counts the answers given so far, from 0 to 99 here, so the first 87 are right
      // and the last 13 wrong.
      const bool right = f.game.total_trials() < 87;
      f.answer_with_keys(right ? f.trial().correct_index : f.wrong_index());
      f.wait_for_feedback();
    }
    // After the last level the game goes straight to GAME_COMPLETE, with no level summary to leave
    // by Space. Up to then the session is held in memory, and the log file doesn't even exist.
    if (level + 1 < tellavo::TOTAL_LEVELS) {
      ASSERT_EQ(f.game.state(), GameState::LEVEL_COMPLETE) << level;
      EXPECT_FALSE(std::filesystem::exists(f.log_file()));
      f.press(Key::Space);
    }
  }
  ASSERT_EQ(f.game.state(), GameState::GAME_COMPLETE);
  auto rows = log_rows(f.log_file());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[1].find(",completed,"), std::string::npos);
  // The tail of the row carries 87 right answers, 13 wrong ones and, in last place, the score of
  // 87. The '\r' ties the match to the end of the row, so an added column would fail here.
  EXPECT_NE(rows[1].find(",ko,0,87,13,0,0,87\r"), std::string::npos) << rows[1];
  EXPECT_TRUE(has_text(record_frame(f), "전체 점수 87 / 100"));

  // The session was closed when the game was completed. Neither the quit nor a further
  // finish_session may write it a second time, this time as stopped.
  EXPECT_FALSE(f.frame({InputEvent::quit()}));
  f.game.finish_session("stopped");
  EXPECT_EQ(log_rows(f.log_file()).size(), 2u);
  f.press(Key::Space);
  EXPECT_EQ(f.game.state(), GameState::MENU);
}

TEST(Sessions, QuittingMidLevelWritesOneStoppedRowAndQuittingInTheMenuNone) {
  GameFixture in_menu;
  EXPECT_FALSE(in_menu.frame({InputEvent::quit()}));
  // Ending a session when none is open has to do nothing. Writing an empty row would create the
  // log file, and its absence is what is checked.
  in_menu.game.finish_session("stopped");
  EXPECT_FALSE(std::filesystem::exists(in_menu.log_file()));

  GameFixture mid_level;
  mid_level.press(Key::Space);
  mid_level.answer_with_keys(0);
  mid_level.answer_with_keys(0);
  EXPECT_FALSE(mid_level.frame({InputEvent::quit()}));
  // The quit and this call may between them write the session only once, whichever of the two does
  // it.
  mid_level.game.finish_session("stopped");
  const auto rows = log_rows(mid_level.log_file());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[1].find(",stopped,"), std::string::npos);
}

TEST(Sessions, AnUnwritableLogFolderNeitherStopsTheGameNorLosesTheSession) {
  test_support::TempDir dir;
  const auto blocker = dir / "blocker";
  // The unnamed stream closes at the end of this statement, so the file is in place before the
  // game is built. A folder can't be made beneath a regular file, which makes the log folder
  // impossible to create.
  std::ofstream(blocker) << "a file where the folder should be";
  GameFixture f(false, {1440, 900}, (blocker / "session_logs").string());
  // Capture begins before the first Space because the first of the two expected messages comes
  // when the game starts. The game has to go on playing all the same.
  testing::internal::CaptureStderr();
  f.press(Key::Space);
  EXPECT_EQ(f.game.state(), GameState::PLAYING);
  f.answer_with_keys(f.trial().correct_index);
  f.wait_for_feedback();
  f.press(Key::Escape);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.game.state(), GameState::MENU);
  EXPECT_GE(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;  // at the start and at the save
  EXPECT_NE(errors.find("blocker"), std::string::npos) << errors;

  // Once the folder can be made, the unsaved session is written before the next one starts.
  std::filesystem::remove(blocker);
  // Starting a new game tries the kept session again first. The row has one right answer, so it is
  // the earlier session and not the one that just began.
  f.press(Key::Space);
  const auto rows = log_rows(f.log_file());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[1].find(",stopped,"), std::string::npos);
  EXPECT_NE(rows[1].find(",ko,0,1,0,0,0,1\r"), std::string::npos) << rows[1];
  // Stopping the second game without an answer still writes a row, so there are now three: the
  // first line and two sessions.
  f.press(Key::Escape);
  EXPECT_EQ(log_rows(f.log_file()).size(), 3u);
}

// Texts of a recorded frame, in drawing order.
std::vector<std::string> texts_of(const std::vector<DrawCommand>& frame) {
  std::vector<std::string> texts;
  for (const DrawCommand& command : frame) {
    if (command.kind == DrawCommand::Kind::Text) texts.push_back(command.text);
  }
  return texts;
}

// A save that fails on Escape tells the player once, in a line of its own
// that moves nothing else; quitting once the log can take it writes the row,
// ended when Escape was pressed.
TEST(Sessions, AFailedSaveIsToldOnceAndWrittenAtQuit) {
  GameFixture f;
  // Taken from the game's own language table, so the test follows a change of wording.
  const std::string notice = f.game.language().get_text("records_wait");
  f.press(Key::Space);
  f.answer_with_keys(f.trial().correct_index);
  f.wait_for_feedback();
  // Something that can't be opened as a file now stands at the log's path. It is put there only
  // after the answer, so the start of the game goes through as usual and the save on Escape is the
  // first to fail.
  std::filesystem::create_directories(f.log_file());  // a folder where the log should be
  testing::internal::CaptureStderr();
  f.press(Key::Escape);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not a regular file"), std::string::npos);
  ASSERT_EQ(f.game.state(), GameState::MENU);
  EXPECT_GT(f.game.record_notice_frames_left(), 0);
  const auto with_notice = record_frame(f);
  const auto texts = texts_of(with_notice);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), notice), 1);
  // As many frames as the notice can last, so it has run out whatever part of it had already
  // passed.
  f.frames(tellavo::RECORD_NOTICE_FRAMES);
  EXPECT_EQ(f.game.record_notice_frames_left(), 0);
  // The menu is drawn exactly as it is without the notice.
  auto without_notice = texts_of(record_frame(f));
  auto menu_texts = texts;
  // Removes the notice and leaves the other texts in drawing order. The comparison therefore fails
  // if a menu text is missing, added or drawn in another order.
  menu_texts.erase(std::remove(menu_texts.begin(), menu_texts.end(), notice), menu_texts.end());
  EXPECT_EQ(without_notice, menu_texts);

  // Failing again tells no more.
  testing::internal::CaptureStderr();
  // A second session is played and can't be saved either. Two sessions are now waiting, and the
  // notice stays at 0 frames because the player has already been told.
  f.press(Key::Space);
  f.answer_with_keys(f.trial().correct_index);
  f.wait_for_feedback();
  f.press(Key::Escape);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.game.record_notice_frames_left(), 0);

  // The folder is empty, so a plain remove is enough. With the path free again, the quit writes
  // both waiting sessions: three rows with the first line.
  std::filesystem::remove(f.log_file());
  EXPECT_FALSE(f.frame({InputEvent::quit()}));
  const auto rows = log_rows(f.log_file());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[1].find(",stopped,"), std::string::npos);
  EXPECT_NE(rows[2].find(",stopped,"), std::string::npos);
}

TEST(Guide, TheWheelNeverGoesBelowZeroAndTheOffsetSurvivesLeaving) {
  GameFixture f;
  f.press(Key::I);
  // A positive wheel step scrolls up and a negative one down. The offset has to be held at 0 and
  // not merely shown as 0: a hidden -3 would turn the 7 expected next into 4.
  f.frame({InputEvent::wheel(3)});
  EXPECT_EQ(f.game.guide_scroll(), 0);
  f.frame({InputEvent::wheel(-2), InputEvent::wheel(-5)});
  EXPECT_EQ(f.game.guide_scroll(), 7);
  f.frame({InputEvent::wheel(1)});
  EXPECT_EQ(f.game.guide_scroll(), 6);
  f.press(Key::Escape);
  // If the menu passed the wheel on to the guide, the offset would be 10 on coming back instead of
  // 6.
  f.frame({InputEvent::wheel(-4)});  // the wheel does nothing in the menu
  f.press(Key::I);
  EXPECT_EQ(f.game.guide_scroll(), 6);
}

TEST(WebBlocks, EachStateCarriesItsTextsForThePage) {
  GameFixture f(true);
  // The blocks are made while a frame is drawn, so one is drawn before they are read. The lambda
  // returns a copy, which keeps study unchanged when later frames replace the blocks.
  auto count_blocks = [&] {
    f.game.draw_frame();
    return f.game.content_blocks();
  };
  EXPECT_TRUE(count_blocks().empty());  // menu
  f.press(Key::Space);
  auto study = count_blocks();
  ASSERT_EQ(study.size(), 3u);
  EXPECT_EQ(study[0].text, "이 숫자를 거꾸로 하면?");
  EXPECT_EQ(study[1].text, f.trial().study_text);
  // The panel takes the place of the options: it starts at their top, 436, and is as wide as the
  // board. The hint below it starts 18 further down, at 436 + 107 + 18 = 561.
  EXPECT_EQ(study[1].rect, (Rect{160, 436, 1120, 107}));
  EXPECT_EQ(study[2].rect, (Rect{160, 561, 1120, 61}));
  // style is a list of pairs read by position, so the order of its entries matters. std::get<int>
  // throws if the value is held as another type.
  EXPECT_EQ(std::get<int>(study[2].style[1].second), 700);
  f.press(Key::Space);
  auto answer = count_blocks();
  ASSERT_EQ(answer.size(), 5u);
  // Block 0 is the prompt, so option i is block i + 1.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(answer[i + 1].text, f.trial().options[i]);
    EXPECT_EQ(answer[i + 1].rect, f.game.layout().option_rects[i]);
    // Compares names, order and the type held as well as the values: the sizes are whole numbers,
    // the line height a fraction and the colour a text. A size held as a floating-point number
    // would not be equal to 49.
    EXPECT_EQ(answer[i + 1].style,
              (std::vector<std::pair<std::string, tellavo::ContentBlock::Value>>{{"fontSize", 49},
                                                                                 {"fontWeight", 800},
                                                                                 {"color", std::string("#2e3440")},
                                                                                 {"paddingX", 14},
                                                                                 {"paddingY", 8},
                                                                                 {"lineHeight", 1.15}}));
  }
  f.press(Key::Escape);
  f.press(Key::I);
  EXPECT_TRUE(count_blocks().empty());  // guide
}

// The other half of the arrangement with the page: without a browser there is nobody to show the
// blocks, so the labels have to be on the canvas itself.
TEST(WebBlocks, NativeFramesMakeNoBlocksAndDrawTheLabels) {
  GameFixture f(false);
  f.press(Key::Space);
  f.press(Key::Space);
  const auto commands = record_frame(f);
  EXPECT_TRUE(f.game.content_blocks().empty());
  for (const auto& option : f.trial().options) EXPECT_TRUE(has_text(commands, option)) << option;
}

TEST(StudyPanel, SmallScreenGeometry) {
  GameFixture f(true, {1100, 740});
  f.press(Key::Space);
  f.game.draw_frame();
  const auto blocks = f.game.content_blocks();
  ASSERT_EQ(blocks.size(), 3u);
  // The same arrangement as on the large screen with smaller heights: 436 + 88 + 18 = 542, over
  // the board's width of 1020.
  EXPECT_EQ(blocks[1].rect, (Rect{40, 436, 1020, 88}));
  EXPECT_EQ(blocks[2].rect, (Rect{40, 542, 1020, 50}));
}

TEST(Colours, CssTextOfATriple) {
  // Two lower-case hex digits for each part: 250 is fa, 191 is bf and 96 is 60. The palette's
  // BLACK is a dark blue-grey, not #000000.
  EXPECT_EQ(tellavo::_css_color({250, 191, 96}), "#fabf60");
  EXPECT_EQ(tellavo::_css_color(COLORS.BLACK), "#2e3440");
}

TEST(SdlEvents, RealEventsReachTheStateMachine) {
  GameFixture f;
  // SDL has one event queue for the whole process. It is emptied here and again at the end, so
  // that events left by another test aren't handled here and none of these reach the next one.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  auto push_key = [](SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  };
  push_key(SDLK_SPACE);
  // The keypad's Enter has a key code of its own. Taken for Return, it would end the study phase
  // that the Space has just begun, and the phase would be Answer.
  push_key(SDLK_KP_ENTER);  // not the main Return key
  EXPECT_TRUE(f.game.handle_events());
  EXPECT_EQ(f.game.state(), GameState::PLAYING);
  EXPECT_EQ(f.game.phase(), QuestionPhase::Study);

  SDL_Event right_button{};
  right_button.type = SDL_MOUSEBUTTONDOWN;
  right_button.button.button = SDL_BUTTON_RIGHT;
  SDL_PushEvent(&right_button);
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  // SDL gives finger positions as fractions of the window, from 0 to 1, so this is the middle of
  // the screen. A press anywhere ends the study phase.
  finger.tfinger.x = 0.5f;
  finger.tfinger.y = 0.5f;
  SDL_PushEvent(&finger);
  EXPECT_TRUE(f.game.handle_events());
  EXPECT_EQ(f.game.phase(), QuestionPhase::Answer);  // the finger ended it, the right button did nothing

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  // Queued behind the quit and so not handled. Otherwise Escape would have stopped the game and
  // the state would be MENU.
  push_key(SDLK_ESCAPE);
  EXPECT_FALSE(f.game.handle_events());
  EXPECT_EQ(f.game.state(), GameState::PLAYING);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// Holding Space on the menu: one press, then the key's automatic repeats.
TEST(SdlEvents, AHeldKeyIsOnePress) {
  GameFixture f;
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // SDL marks the repeats of a held key with a repeat value other than 0. If they counted as
  // presses, the second would end the study phase and the third would submit an answer, which the
  // phase and total_trials would show.
  for (Uint8 repeat : {0, 1, 1}) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_SPACE;
    e.key.repeat = repeat;
    SDL_PushEvent(&e);
  }
  EXPECT_TRUE(f.game.handle_events());
  EXPECT_EQ(f.game.state(), GameState::PLAYING);
  EXPECT_EQ(f.game.phase(), tellavo::QuestionPhase::Study);
  EXPECT_EQ(f.game.total_trials(), 0);
}

TEST(Icons, ScaledSizesKeepTheAspectAndNeverEnlarge) {
  struct Case {
    shared::Size in;
    int max;
    shared::Size out;
  };
  // 600x300 shrinks by 256 / 600 to 256x128. For 800x2 the height comes to 0.64 and the result is
  // 1, so a very flat picture keeps a row of pixels. 100x80 is already within the limit and stays
  // as it is.
  for (const Case& c : {Case{{600, 300}, 256, {256, 128}}, Case{{800, 2}, 256, {256, 1}}, Case{{100, 80}, 256, {100, 80}}}) {
    EXPECT_EQ(tellavo::icon_scaled_size(c.in, c.max), c.out) << c.in.w << "x" << c.in.h;
  }
}

TEST(Icons, LoadedFilesAreScaledAndAFailedLoadIsTriedOnce) {
  test_support::TempDir dir;
  const std::string icons = dir.path().string();
  auto wide = test_support::make_surface(600, 300, {10, 20, 30});
  ASSERT_EQ(SDL_SaveBMP(wide.get(), (dir / "test-wide.bmp").string().c_str()), 0);
  const SDL_Surface* icon = tellavo::load_icon(icons, "test-wide.bmp", 256);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ((shared::Size{icon->w, icon->h}), (shared::Size{256, 128}));
  // The same pointer comes back, so the surface is kept for later calls and not loaded again.
  // Callers share it and must not free it.
  EXPECT_EQ(tellavo::load_icon(icons, "test-wide.bmp", 256), icon);

  // The counter runs on through the whole process, so the checks look at the difference. A failure
  // is remembered for its name and size together: the second call at 256 makes no new attempt, but
  // asking for 110 does.
  const int before = tellavo::icon_load_attempts();
  EXPECT_EQ(tellavo::load_icon(icons, "no-such-icon.png", 256), nullptr);
  EXPECT_EQ(tellavo::load_icon(icons, "no-such-icon.png", 256), nullptr);
  EXPECT_EQ(tellavo::icon_load_attempts(), before + 1);
  EXPECT_EQ(tellavo::load_icon(icons, "no-such-icon.png", 110), nullptr);
  EXPECT_EQ(tellavo::icon_load_attempts(), before + 2);

  // This file exists but can't be decoded, a different failure from the missing one above. It has
  // to give null as well.
  std::ofstream(dir / "damaged.png") << "not a picture";
  EXPECT_EQ(tellavo::load_icon(icons, "damaged.png", 256), nullptr);
}

TEST(Sessions, AFullDiskIsReportedAndTheSessionIsSavedOnceThereIsRoom) {
  // On Linux /dev/full can be opened, but every write to it fails for lack of space. That reaches
  // a failure which comes only when the row is written out, unlike the tests where the folder or
  // the file can't be opened at all.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  GameFixture f;
  f.press(Key::Space);
  std::filesystem::create_symlink("/dev/full", f.log_file());
  f.answer_with_keys(f.wrong_index());
  f.wait_for_feedback();
  testing::internal::CaptureStderr();
  f.press(Key::Escape);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find(f.log_file()), std::string::npos) << errors;
  EXPECT_EQ(f.game.state(), GameState::MENU);

  // Removes the link, not the device it points to, so the next save creates an ordinary file.
  std::filesystem::remove(f.log_file());
  f.press(Key::Space);  // the unsaved session goes in before the new one starts
  const auto rows = log_rows(f.log_file());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[1].find(",ko,0,0,1,0,0,0\r"), std::string::npos) << rows[1];
}

// --- Content with study screens and pictures, played through frames ---

namespace {

int count_kind(const std::vector<DrawCommand>& commands, DrawCommand::Kind kind) {
  return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                        [&](const DrawCommand& c) { return c.kind == kind; }));
}

// The rectangles come in drawing order, so a comparison with an expected list checks the number
// and order of the pictures as well as their places.
std::vector<Rect> image_rects(const std::vector<DrawCommand>& commands) {
  std::vector<Rect> rects;
  for (const auto& c : commands) {
    if (c.kind == DrawCommand::Kind::Image) rects.push_back(c.rect);
  }
  return rects;
}

// Reads what the last drawn frame left behind. Draw a frame after each change of state before
// calling it, or the texts are those of the screen before.
std::vector<std::string> block_texts(const tellavo::ChoiceGame& game) {
  std::vector<std::string> texts;
  for (const auto& block : game.content_blocks()) texts.push_back(block.text);
  return texts;
}

// Level 1 opens on a study screen and asks with pictures; level 2 has a
// study phase and a prompt picture that is missing.
std::unique_ptr<test_support::TinyContent> pictured_content() {
  using test_support::TinyContent;
  // What a level or question doesn't name is left at its default, and the tests build on that:
  // level 1's question has no study_text and goes straight to its answer phase, while level 2 has
  // no study screen and opens on its question.
  return std::make_unique<TinyContent>(std::vector<TinyContent::Level>{
      {.study = {{.title = "먼저 보세요", .lines = {"첫째 줄", "둘째 줄"}, .image = "wide.bmp"}},
       .trials = {{.options = {"가", "나"},
                   .correct_index = 0,
                   .image = "wide.bmp",
                   .prompt = "그림 문제",
                   .option_images = {"wide.bmp", "missing.bmp"}}}},
      {.trials = {{.options = {"다", "라"},
                   .correct_index = 1,
                   .image = "missing.bmp",
                   .prompt = "그림이 없을 때",
                   .study_text = "외워 두세요"}}},
  });
}

struct PicturedGame {
  // The picture is written before the game is built. missing.bmp is left out on purpose, so
  // looking for it fails.
  explicit PicturedGame(bool web) {
    auto wide = test_support::make_surface(600, 300, {10, 20, 30});
    SDL_SaveBMP(wide.get(), (icons / "wide.bmp").string().c_str());
    fixture = std::make_unique<GameFixture>(web, shared::Size{1440, 900}, "", pictured_content(),
                                            icons.path().string());
  }
  // Members are destroyed in reverse order, so the game is gone before the folder it reads from is
  // deleted.
  test_support::TempDir icons;  // declared first: the game reads its pictures from here
  std::unique_ptr<GameFixture> fixture;
};

}  // namespace

TEST(PicturedContent, StudyScreenPicturesAndAMissingPictureOnTheCanvas) {
  PicturedGame play(false);
  GameFixture& f = *play.fixture;
  f.press(Key::Space);
  ASSERT_EQ(f.game.phase(), QuestionPhase::LevelStudy);
  auto frame = f.recorded_frame();
  for (const char* text : {"단계 1", "1 / 1", "숫자를 외워 보세요.", "먼저 보세요", "첫째 줄", "둘째 줄",
                           "다 외우셨으면 화면을 누르거나 스페이스를 누르세요."}) {
    EXPECT_TRUE(has_text(frame, text)) << text;
  }
  // The study screen's picture, at most 260 square, centred under the title.
  EXPECT_EQ(image_rects(frame), (std::vector<Rect>{{720 - 130, 130 + 26 + 78 + 10, 260, 130}}));

  f.frame({InputEvent::mouse_press(5, 5)});  // a press anywhere ends the study screen
  ASSERT_EQ(f.game.phase(), QuestionPhase::Answer) << "the question has no study phase of its own";
  frame = f.recorded_frame();
  const auto& options = f.game.layout().option_rects;
  ASSERT_EQ(options.size(), 2u);
  // The prompt's picture fits the board (at most 256 high), the first option's its button; the
  // second option's picture is missing and its button stays empty.
  EXPECT_EQ(image_rects(frame), (std::vector<Rect>{{720 - 128, 270 - 64, 256, 128},
                                                   {434 - 54, 499 - 27, 109, 54}}));
  // In a question with pictures neither the prompt nor the labels are written out, and that
  // includes the label of the option whose picture is missing.
  for (const char* text : {"그림 문제", "가", "나"}) EXPECT_FALSE(has_text(frame, text)) << text;
  EXPECT_EQ(focus_rings(frame), (std::vector<Rect>{options[0].inflate(12, 12)}));

  // Option 1 is the wrong one here, and its empty button can still be pressed. The level therefore
  // ends with 0 out of 1.
  f.frame({InputEvent::mouse_press(options[1].centerx(), options[1].centery())});
  f.wait_for_feedback();
  ASSERT_EQ(f.game.state(), GameState::LEVEL_COMPLETE);
  EXPECT_EQ(texts_starting_with(f.recorded_frame(), "이번 단계 점수"), (tellavo::Lines{"이번 단계 점수 0 / 1"}));

  f.press(Key::Space);
  ASSERT_EQ(f.game.phase(), QuestionPhase::Study);
  frame = f.recorded_frame();
  EXPECT_TRUE(has_text(frame, "그림이 없을 때")) << "a missing picture leaves its prompt as text";
  EXPECT_TRUE(has_text(frame, "외워 두세요"));
  EXPECT_TRUE(image_rects(frame).empty());

  f.press(Key::Space);
  // Moves the focus from option 0 to option 1, the right answer of level 2. With level 1's wrong
  // answer the totals are one right and one wrong, the score of 1 out of 2 found in the summary
  // and in the row.
  f.press(Key::Right);
  f.press(Key::Return);
  f.wait_for_feedback();
  ASSERT_EQ(f.game.state(), GameState::GAME_COMPLETE);
  EXPECT_TRUE(has_text(f.recorded_frame(), "전체 점수 1 / 2"));
  const auto rows = log_rows(f.log_file());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[1].find(",completed,"), std::string::npos);
  EXPECT_NE(rows[1].find(",ko,0,1,1,0,0,1\r"), std::string::npos) << rows[1];
}

TEST(PicturedContent, ThePageGetsTheStudyScreenTextsAndNothingForAMissingPicture) {
  PicturedGame play(true);
  GameFixture& f = *play.fixture;
  f.press(Key::Space);
  f.game.draw_frame();
  EXPECT_EQ(block_texts(f.game), (std::vector<std::string>{"먼저 보세요", "첫째 줄", "둘째 줄",
                                                           "다 외우셨으면 화면을 누르거나 스페이스를 누르세요."}));
  // The first line under the picture: the picture's top at 244, its height of 130 and a gap of 14
  // give 388. The text is set in by 30 on both sides of the board, so 160 becomes 190 and 1120
  // becomes 1060.
  EXPECT_EQ(f.game.content_blocks()[1].rect, (Rect{190, 130 + 26 + 78 + 10 + 130 + 14, 1060, 82}));
  auto frame = f.recorded_frame();
  // Texts handed to the page must not be on the canvas too, or they would show twice. The picture
  // isn't handed over, so the canvas still draws it.
  for (const std::string& text : block_texts(f.game)) EXPECT_FALSE(has_text(frame, text)) << text;
  EXPECT_EQ(count_kind(frame, DrawCommand::Kind::Image), 1);

  f.press(Key::Space);
  f.game.draw_frame();
  EXPECT_TRUE(block_texts(f.game).empty()) << "pictures need no texts on the page";

  // The question is in its answer phase now, so a press has to land on an option to count. On the
  // study screen the same tap would have moved the game on.
  f.frame({InputEvent::finger_press(0.0, 0.0)});  // outside both options: nothing
  ASSERT_EQ(f.game.state(), GameState::PLAYING);
  const Rect first = f.game.layout().option_rects[0];
  f.frame({InputEvent::mouse_press(first.x, first.y)});
  f.wait_for_feedback();
  f.press(Key::Space);
  f.game.draw_frame();
  EXPECT_EQ(block_texts(f.game), (std::vector<std::string>{"외워 두세요", "다 외우셨으면 화면을 누르거나 스페이스를 누르세요."}))
      << "the prompt whose picture is missing is not sent";
}

TEST(ProgressView, PFromTheMenuOnlyAndBackByEscapeOrItsButton) {
  GameFixture f;
  f.press(Key::P);
  ASSERT_EQ(f.game.state(), GameState::PROGRESS);
  EXPECT_TRUE(f.game.progress_view()->summary().empty());
  EXPECT_TRUE(has_text(record_frame(f), f.game.language().get_text("progress_empty")));
  f.press(Key::I);  // the view takes every key while it shows
  EXPECT_EQ(f.game.state(), GameState::PROGRESS);
  f.press(Key::Escape);
  EXPECT_EQ(f.game.state(), GameState::MENU);
  // The view exists only while it shows. A pointer taken from progress_view() must not be kept
  // past the press that leaves it.
  EXPECT_EQ(f.game.progress_view(), nullptr);

  // A game left after one answer: the view read afresh shows it.
  f.press(Key::Space);
  f.press(Key::P);  // P during play does nothing
  EXPECT_EQ(f.game.state(), GameState::PLAYING);
  f.answer_with_keys(f.trial().correct_index);
  // Escape comes while the toast still shows. The stopped session has to be saved at once, since
  // the view opened next reads it back.
  f.press(Key::Escape);
  f.press(Key::P);
  ASSERT_EQ(f.game.state(), GameState::PROGRESS);
  ASSERT_EQ(f.game.progress_view()->summary().recent.size(), 1u);
  EXPECT_EQ(f.game.progress_view()->summary().recent[0].score, 1);
  EXPECT_TRUE(has_text(record_frame(f), "1점"));
  // Space and Return start a game only from an empty view, as the next test shows. With a record
  // on show they have to leave it open.
  f.press(Key::Space);  // a full view starts nothing
  EXPECT_EQ(f.game.state(), GameState::PROGRESS);
  // Copied out of the view, which is gone once the press has been handled.
  const Rect back = f.game.progress_view()->layout().back_button;
  f.frame({InputEvent::mouse_press(back.centerx(), back.centery())});
  EXPECT_EQ(f.game.state(), GameState::MENU);
  EXPECT_FALSE(f.game.session_open());
}

TEST(ProgressView, WithNoRecordSpaceOrTheButtonStartsAGame) {
  for (bool by_key : {true, false}) {
    GameFixture f;
    f.press(Key::P);
    if (by_key) {
      f.press(Key::Return);
    } else {
      const Rect start = f.game.progress_view()->layout().start_button;
      // A finger's position is a fraction of the screen. Adding half a pixel aims at the pixel's
      // middle, so that turning the fraction back into whole pixels gives the same one: 720.5 /
      // 1440 comes back as 720.5 and is cut to 720. Without the half, rounding could land one
      // pixel short.
      f.frame({InputEvent::finger_press((start.centerx() + 0.5) / 1440.0, (start.centery() + 0.5) / 900.0)});
    }
    EXPECT_EQ(f.game.state(), GameState::PLAYING) << by_key;
    EXPECT_EQ(f.game.phase(), QuestionPhase::Study);
    EXPECT_TRUE(f.game.session_open());
  }
}

// In the browser the key is ignored even in the menu, where the native game opens the view.
TEST(ProgressView, ThePageKeepsPToItself) {
  GameFixture f(true);
  f.press(Key::P);
  EXPECT_EQ(f.game.state(), GameState::MENU);
}

// A press on the progress line's plate opens the view and writes no row; by
// finger and by mouse, and just past its edges a press starts a game as
// anywhere else on the menu. The page's menu has a button of its own.
TEST(ProgressView, APressOnItsMenuLineOpensItAndNowhereElse) {
  struct Case {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. The point has to be
    // worked out later, because the rectangle is known only once a game has been built.
    shared::Point (*at)(const Rect& target);
    bool opens;
  };
  // right() and bottom() lie just past the rectangle, so the last pixel inside is one less, and
  // bottom() itself already counts as below it. Together the cases hold the target to its exact
  // edges on the sides they try.
  const std::vector<Case> cases{
      {"its centre", [](const Rect& t) { return shared::Point{t.centerx(), t.centery()}; }, true},
      {"its top-left corner", [](const Rect& t) { return shared::Point{t.x, t.y}; }, true},
      {"its bottom-right corner", [](const Rect& t) { return shared::Point{t.right() - 1, t.bottom() - 1}; }, true},
      {"just above it", [](const Rect& t) { return shared::Point{t.centerx(), t.y - 1}; }, false},
      {"just below it", [](const Rect& t) { return shared::Point{t.centerx(), t.bottom()}; }, false},
      {"just left of it", [](const Rect& t) { return shared::Point{t.x - 1, t.centery()}; }, false},
  };
  for (bool by_finger : {false, true}) {
    for (const Case& c : cases) {
      GameFixture f;
      f.frame();
      const shared::Point p = c.at(f.game.renderer().progress_key_target());
      f.frame({by_finger ? InputEvent::finger_press((p.x + 0.5) / 1440.0, (p.y + 0.5) / 900.0)
                         : InputEvent::mouse_press(p.x, p.y)});
      const std::string where = std::string(c.name) + (by_finger ? " by finger" : " by mouse");
      // A miss is proved by what it does instead: it starts a game and opens a session. A hit
      // opens the view and leaves no session, so looking at the progress can't add a row to the
      // log.
      EXPECT_EQ(f.game.state(), c.opens ? GameState::PROGRESS : GameState::PLAYING) << where;
      EXPECT_EQ(f.game.session_open(), !c.opens) << where;
    }
  }
  // In the browser the same spot is not a target. Even its centre starts a game, as the rest of
  // the menu does.
  GameFixture page(true);
  const Rect target = page.game.renderer().progress_key_target();
  page.frame({InputEvent::mouse_press(target.centerx(), target.centery())});
  EXPECT_EQ(page.game.state(), GameState::PLAYING) << "the page keeps the progress view to its own button";
}
