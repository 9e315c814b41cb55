// The browser overlay installed on a real game in browser mode, against a fake
// page: the payload in each state (read back with Python's json module), the
// content blocks, "send only when the text changed", a page that is missing or
// fails, and which action words each state accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "canvas.hpp"
#include "frame_pacing.hpp"
#include "choice_engine.hpp"
#include "game.hpp"
#include "python_peer.hpp"
#include "test_support.hpp"
#include "tiny_content.hpp"
#include "web_dom_overlay.hpp"

namespace {

using tellavo::Game;
using tellavo::GameState;
using tellavo::InputEvent;
using tellavo::Key;
using test_support::python_json;

// A page that records what the game hands it and can be told to fail.
class FakePage : public tellavo::PageBridge {
 public:
  // Clearing this makes present() say there is no page, which lets a test take the bridge away and
  // bring it back in the middle of a game.
  bool installed = true;
  bool throw_on_focus = false;
  bool throw_on_consume = false;
  bool throw_on_set_state = false;
  std::deque<std::string> words;
  std::vector<std::string> states;
  int focus_calls = 0;
  int consume_calls = 0;

  bool present() override { return installed; }
  void focus_canvas() override {
    // The call is counted before it fails, so tests can tell a focus that was tried and failed
    // from one that was never asked for.
    ++focus_calls;
    if (throw_on_focus) throw std::runtime_error("focusCanvas failed");
  }
  std::optional<std::string> consume_action() override {
    ++consume_calls;
    // The failure comes before the queue is touched, so the word stays in it. An empty queue gives
    // no value, which is the normal answer on most frames.
    if (throw_on_consume) throw std::runtime_error("consumeAction failed");
    if (words.empty()) return std::nullopt;
    std::string word = words.front();
    words.pop_front();
    return word;
  }
  void set_state(const std::string& text) override {
    // The text is stored before the failure, so states lists what was offered to the page,
    // including calls that threw.
    states.push_back(text);
    if (throw_on_set_state) throw std::runtime_error("setState failed");
  }
};

// A game in browser mode with the overlay on a fake page, and the player's moves.
class OverlaidGame {
 public:
  // Without a folder of its own the game logs into the temporary one. The overlay is put on right
  // after the game is built and before its first frame, so the first payload is already the
  // menu's.
  explicit OverlaidGame(std::optional<std::filesystem::path> log_dir = std::nullopt)
      : log_dir_(log_dir.value_or(dir_ / "session_logs")),
        game_(std::make_unique<Game>(
            tellavo::EngineOptions{.display = {}, .web_mode = true, .log_dir = log_dir_.string()})) {
    tellavo::apply_web_dom_overlay(*game_, "selvaro_37", page_);
  }

  Game& game() { return *game_; }
  FakePage& page() { return *page_; }
  const test_support::TempDir& dir() const { return dir_; }
  std::filesystem::path csv_path() const { return log_dir_ / "selvaro_37_digit_span_backward_sessions.csv"; }

  void frame(const std::vector<InputEvent>& events = {}) { game_->frame(events); }
  void press(Key key) { frame({InputEvent::key_down(key)}); }
  void word(const std::string& action) {
    // One frame is enough for a word: it is taken from the queue, applied, and the payload of the
    // resulting state is sent before the frame returns, so a query straight afterwards sees the
    // new state.
    page_->words.push_back(action);
    frame();
  }

  // The study phase of the first question.
  void start() { word("start"); }
  // Ends the study phase, clicks an option and lets the feedback run out.
  void play_question(bool correct) {
    // Expects a question in its study phase. Space brings up the options, and a click before that
    // would have nothing to choose.
    press(Key::Space);
    const tellavo::Trial& trial = game_->content().get_current_trial();
    // The wrong option is the one after the right one, going round at four: with the right answer
    // at 3 it is 0. It can't fall on the right answer.
    const int option = correct ? trial.correct_index : (trial.correct_index + 1) % 4;
    answer_with_click(option);
    finish_feedback();
  }
  void answer_with_click(int option) {
    // The click lands in the middle of the option as the game has laid it out, so it still hits
    // after the screen has changed shape. An index outside the options throws.
    const shared::Rect rect = game_->layout().option_rects.at(option);
    frame({InputEvent::mouse_press(rect.centerx(), rect.centery())});
  }
  // The rest of the feedback in one late frame.
  void finish_feedback() {
    // Passing the frames left as the frame's steps runs the whole countdown in one go. Outside
    // feedback it does nothing, so it can be called whatever the click led to.
    if (game_->state() == GameState::FEEDBACK) game_->frame({}, game_->feedback_frames_left());
  }
  // The first questions of the five are answered right and the rest wrong, so play_level(4) ends
  // with 4 / 5. It has to start at the first question of a level and stops on the summary that
  // follows it.
  void play_level(int correct = 5) {
    for (int i = 0; i < 5; ++i) play_question(i < correct);
  }

  // Needs at least one payload sent before it: on a fresh game a frame has to run first, since
  // back() on an empty list is not defined.
  const std::string& last_payload() const { return page_->states.back(); }
  // In the expression v is the payload as Python reads it and raw its bytes. The answer is what
  // Python prints, so a truth value comes back as "True" and a list with Python's own quotes.
  std::string query(const std::string& expression) const { return python_json(last_payload(), expression); }
  // The statuses of the log's rows, read with Python's csv module.
  std::string row_statuses() const {
    // A game that has written no row has no file yet, and that is reported as an empty list so
    // that tests can compare the two alike.
    if (!std::filesystem::exists(csv_path())) return "[]";
    return test_support::run_python_on(
        csv_path(), "print([r['status'] for r in csv.DictReader(open(path, newline='', encoding='utf-8'))])");
  }

 private:
  // The order matters: log_dir_ is worked out from dir_, and the game from log_dir_. The game
  // comes last and so is destroyed first, while its page and its folder still exist.
  test_support::TempDir dir_;
  std::filesystem::path log_dir_;
  std::shared_ptr<FakePage> page_ = std::make_shared<FakePage>();
  std::unique_ptr<Game> game_;
};

// This is the printed form of the member names in the order sent. Python keeps that order when it
// reads the text, so moving a member fails the comparison as surely as dropping one.
const char* const PAYLOAD_MEMBERS =
    "['menuVisible', 'hudVisible', 'modalVisible', 'blockPointer', 'leftLines', 'rightLines', 'centerLine', "
    "'contentBlocks', 'toastText', 'modalKicker', 'modalTitle', 'modalBody', 'modalLines', 'primaryAction', "
    "'primaryLabel', 'secondaryAction', 'secondaryLabel', 'focusedOption']";

// --- The payload per state ---

TEST(WebOverlayPayload, MenuBlocksThePointerAndCarriesNoText) {
  OverlaidGame play;
  play.frame();
  ASSERT_EQ(play.page().states.size(), 1u);
  EXPECT_EQ(play.query("list(v)"), PAYLOAD_MEMBERS);
  EXPECT_EQ(play.query("[v['menuVisible'], v['hudVisible'], v['modalVisible'], v['blockPointer']]"),
            "[True, False, False, True]");
  // Texts and lists are checked by type and not by name, so a text field added later is covered
  // too. Numbers such as focusedOption are left out of both checks.
  EXPECT_EQ(play.query("all(x == '' for x in v.values() if isinstance(x, str)) and "
                       "all(x == [] for x in v.values() if isinstance(x, list))"),
            "True");
  // Writing the parsed value back with Python's default settings has to give the same bytes, which
  // fixes the spacing after commas and colons and not just the meaning.
  EXPECT_EQ(play.query("all(b < 128 for b in raw) and json.dumps(v) == raw.decode('ascii')"), "True");
}

struct StateCase {
  const char* name;
  std::function<void(OverlaidGame&)> reach;
  // json.dumps(ensure_ascii=False) of the fields the state decides
  std::string flags_and_texts;
};

TEST(WebOverlayPayload, EachStateShowsWhatItShould) {
  // The order of the fields is the order of the values in every case below: four flags, the number
  // of content blocks, the three parts of the status bar, the toast, then the dialog's texts and
  // its two buttons.
  const std::string fields =
      "json.dumps([v['menuVisible'], v['hudVisible'], v['modalVisible'], v['blockPointer'], len(v['contentBlocks']), "
      "v['leftLines'], v['centerLine'], v['rightLines'], v['toastText'], v['modalKicker'], v['modalTitle'], "
      "v['modalLines'], v['primaryAction'], v['primaryLabel'], v['secondaryAction'], v['secondaryLabel']], "
      "ensure_ascii=False)";
  // The block count tells the phases apart: the study phase has prompt, digits and hint, three in
  // all, and the answer phase prompt and four options, five. Feedback keeps the five and adds the
  // toast, and the score has already gone up by then.
  const std::vector<StateCase> cases = {
      {"study phase", [](OverlaidGame& p) { p.start(); },
       R"([false, true, false, false, 3, ["단계 1", "문항 1 / 5"], "숫자를 외워 보세요.", ["점수 0"], "", "", "", [], "", "", "", ""])"},
      {"answer phase",
       [](OverlaidGame& p) {
         p.start();
         p.press(Key::Space);
       },
       R"([false, true, false, false, 5, ["단계 1", "문항 1 / 5"], "거꾸로 한 것을 골라 주세요.", ["점수 0"], "", "", "", [], "", "", "", ""])"},
      {"feedback on a right answer",
       [](OverlaidGame& p) {
         p.start();
         p.press(Key::Space);
         p.answer_with_click(p.game().content().get_current_trial().correct_index);
       },
       R"([false, true, false, false, 5, ["단계 1", "문항 1 / 5"], "거꾸로 한 것을 골라 주세요.", ["점수 1"], "맞았습니다.", "", "", [], "", "", "", ""])"},
      {"feedback on a wrong answer",
       [](OverlaidGame& p) {
         p.start();
         p.press(Key::Space);
         p.answer_with_click((p.game().content().get_current_trial().correct_index + 1) % 4);
       },
       R"([false, true, false, false, 5, ["단계 1", "문항 1 / 5"], "거꾸로 한 것을 골라 주세요.", ["점수 0"], "뒤에서부터 천천히 읽어 보세요.", "", "", [], "", "", "", ""])"},
      {"the next question after the feedback",
       [](OverlaidGame& p) {
         p.start();
         p.play_question(true);
       },
       R"([false, true, false, false, 3, ["단계 1", "문항 2 / 5"], "숫자를 외워 보세요.", ["점수 1"], "", "", "", [], "", "", "", ""])"},
      {"level summary",
       [](OverlaidGame& p) {
         // Four right answers and a wrong one, so that the summary's 4 / 5 can't be confused with
         // a count of the questions played.
         p.start();
         p.play_level(4);
       },
       R"([false, false, true, true, 0, [], "", [], "", "ROUND CLEAR", "단계를 마쳤습니다", ["이번 단계 점수 4 / 5"], "next", "다음 단계", "menu", "메인으로"])"},
      {"guide", [](OverlaidGame& p) { p.press(Key::I); },
       R"([false, false, true, true, 0, [], "", [], "", "GUIDE", "게임 안내", [], "menu", "메인으로", "", ""])"},
  };
  for (const StateCase& c : cases) {
    // Each case has a new game, so the score and question number in the expected text start from
    // the beginning.
    OverlaidGame play;
    c.reach(play);
    EXPECT_EQ(play.query(fields), c.flags_and_texts) << c.name;
    EXPECT_EQ(play.query("list(v)"), PAYLOAD_MEMBERS) << c.name;
  }
}

TEST(WebOverlayPayload, DialogBodiesAreTheFixedSentences) {
  OverlaidGame play;
  play.press(Key::I);
  EXPECT_EQ(play.query("v['modalBody']"), "메인으로 돌아가기 버튼이나 Esc 키로 빠져나올 수 있습니다.");
  play.press(Key::Escape);
  play.start();
  play.play_level();
  EXPECT_EQ(play.query("v['modalBody']"), "다음 단계 버튼이나 스페이스바로 계속 진행할 수 있습니다.");
}

TEST(WebOverlayPayload, StudyPhaseSendsThePromptTheDigitsAndTheHint) {
  OverlaidGame play;
  play.start();
  const tellavo::Trial& trial = play.game().content().get_current_trial();
  // Both widths are centred on the 1440 canvas: 188 + 1064 + 188 and 160 + 1120 + 160. The hint
  // starts 18 below the digits, 436 + 107 + 18 = 561. The digits are taken from the game's own
  // question, so the test does not depend on which one comes up.
  EXPECT_EQ(play.query("json.dumps([[b['x'], b['y'], b['w'], b['h'], b['text'], b['fontWeight']] "
                       "for b in v['contentBlocks']], ensure_ascii=False)"),
            "[[188, 158, 1064, 224, \"이 숫자를 거꾸로 하면?\", 800], [160, 436, 1120, 107, \"" + trial.study_text +
                "\", 800], [160, 561, 1120, 61, \"다 외우셨으면 화면을 누르거나 스페이스를 누르세요.\", 700]]");
  EXPECT_EQ(play.query("list(v['contentBlocks'][0])"),
            "['x', 'y', 'w', 'h', 'text', 'fontSize', 'fontWeight', 'color', 'paddingX', 'paddingY', 'lineHeight']");
  EXPECT_EQ(play.query("[[b['fontSize'], b['color'], b['paddingX'], b['paddingY']] for b in v['contentBlocks']]"),
            "[[49, '#2e3440', 16, 10], [49, '#2e3440', 16, 10], [34, '#2e3440', 16, 10]]");
  // Looked for in the raw text, since Python would read 1.250 as the same number. The closing
  // brace shows that it is the last member of its block.
  EXPECT_NE(play.last_payload().find("\"lineHeight\": 1.25}"), std::string::npos);
}

TEST(WebOverlayPayload, AnswerPhaseSendsThePromptAndTheFourOptions) {
  OverlaidGame play;
  play.start();
  play.press(Key::Space);
  const tellavo::Trial& trial = play.game().content().get_current_trial();
  std::string expected = "[[188, 158, 1064, 224, \"이 숫자를 거꾸로 하면?\", 1.25]";
  // The options form two columns and two rows with 24 between them: 160 + 548 + 24 = 732 across
  // and 436 + 126 + 24 = 586 down. They are listed row by row, which is also the order of their
  // indices.
  const char* const corners[] = {"160, 436", "732, 436", "160, 586", "732, 586"};
  for (int i = 0; i < 4; ++i) {
    expected += std::string(", [") + corners[i] + ", 548, 126, \"" + trial.options[i] + "\", 1.15]";
  }
  expected += "]";
  // The line height is part of each entry because it differs: 1.25 for the prompt and 1.15 for the
  // options.
  EXPECT_EQ(play.query("json.dumps([[b['x'], b['y'], b['w'], b['h'], b['text'], b['lineHeight']] "
                       "for b in v['contentBlocks']], ensure_ascii=False)"),
            expected);
  EXPECT_EQ(play.query("[[b['fontSize'], b['fontWeight'], b['paddingX'], b['paddingY']] for b in v['contentBlocks'][1:]]"),
            "[[49, 800, 14, 8], [49, 800, 14, 8], [49, 800, 14, 8], [49, 800, 14, 8]]");
}

TEST(WebOverlayPayload, AWholeGameEndsOnTheGameSummaryWithOneCompletedRow) {
  OverlaidGame play;
  play.start();
  // Twenty levels of five questions give the 100 in the summary. The word "next" is left out after
  // the last level, as the game summary follows its final feedback directly.
  for (int level = 0; level < 20; ++level) {
    play.play_level();
    if (level < 19) play.word("next");
  }
  EXPECT_EQ(play.query("json.dumps([v['modalVisible'], v['blockPointer'], v['modalKicker'], v['modalTitle'], "
                       "v['modalBody'], v['modalLines'], v['primaryAction'], v['primaryLabel'], "
                       "v['secondaryAction'], v['secondaryLabel'], v['contentBlocks']], ensure_ascii=False)"),
            R"([true, true, "COMPLETE", "모든 단계를 마쳤습니다", "메인으로 돌아가면 다시 처음부터 시작할 수 있습니다.", ["전체 점수 100 / 100"], "menu", "메인으로", "", "", []])");
  // The row is there as soon as the summary shows, before the player leaves it. Going back to the
  // menu afterwards must not add a second one.
  EXPECT_EQ(play.row_statuses(), "['completed']");
  EXPECT_EQ(test_support::run_python_on(
                play.csv_path(), "print([r['correct_actions'] for r in csv.DictReader(open(path, newline=''))])"),
            "['100']");

  play.word("menu");
  EXPECT_EQ(play.game().state(), GameState::MENU);
  EXPECT_EQ(play.row_statuses(), "['completed']") << "the game summary's session had already ended";
}

// --- Send only when the text changed ---

TEST(WebOverlaySync, AStillScreenIsSentOnce) {
  OverlaidGame play;
  // The first of the five frames sends the menu and the other four produce the same text. After
  // the start the same happens again, one payload for the new state, which makes two.
  for (int i = 0; i < 5; ++i) play.frame();
  EXPECT_EQ(play.page().states.size(), 1u);
  play.start();
  for (int i = 0; i < 5; ++i) play.frame();
  EXPECT_EQ(play.page().states.size(), 2u);
}

TEST(WebOverlaySync, TheFeedbackCountdownSendsNothingUntilTheNextQuestion) {
  OverlaidGame play;
  play.start();
  play.press(Key::Space);
  play.answer_with_click(0);
  const std::size_t sent = play.page().states.size();
  // The countdown goes on for these 58 frames, and the 59th ends it. The frames left are not in
  // the payload; if they were, each frame would have a new text to send.
  for (int i = 0; i < 58; ++i) play.frame();
  EXPECT_EQ(play.game().state(), GameState::FEEDBACK);
  EXPECT_EQ(play.page().states.size(), sent);
  play.frame();
  EXPECT_EQ(play.game().state(), GameState::PLAYING);
  EXPECT_EQ(play.page().states.size(), sent + 1);
}

TEST(WebOverlaySync, WithoutABridgeNothingIsSentAndALateBridgeGetsOnlyAChange) {
  OverlaidGame play;
  play.page().installed = false;
  for (int i = 0; i < 3; ++i) play.frame();
  EXPECT_TRUE(play.page().states.empty());
  // Without a bridge the page isn't asked for words either, so a word queued meanwhile waits until
  // the bridge is back.
  EXPECT_EQ(play.page().consume_calls, 0);

  play.page().installed = true;
  play.frame();
  EXPECT_EQ(play.page().states.size(), 1u) << "the first payload a bridge can take is sent";

  // The overlay remembers the last text it handed over, not whether the page still has it. When
  // the bridge returns to the same menu, nothing differs and nothing is sent.
  play.page().installed = false;
  play.frame();
  play.page().installed = true;
  play.frame();
  EXPECT_EQ(play.page().states.size(), 1u) << "the menu was already sent before the bridge went away";

  play.page().installed = false;
  // The game starts while nobody can be told. The remembered text is still the menu's, so the
  // first frame with a bridge finds a difference and sends the study phase.
  play.press(Key::Space);
  play.page().installed = true;
  play.frame();
  EXPECT_EQ(play.page().states.size(), 2u);
  EXPECT_EQ(play.query("v['hudVisible']"), "True");
}

TEST(WebOverlaySync, AFailingSetStateStillCountsAsSent) {
  OverlaidGame play;
  // The text counts as sent even though the call threw. Otherwise the same payload would go out
  // again on all three frames; as it is, the next attempt comes with the next change, when Space
  // starts the game.
  play.page().throw_on_set_state = true;
  for (int i = 0; i < 3; ++i) play.frame();
  EXPECT_EQ(play.page().states.size(), 1u);
  play.press(Key::Space);
  EXPECT_EQ(play.game().state(), GameState::PLAYING);
  EXPECT_EQ(play.page().states.size(), 2u);
}

// --- A page that fails ---

TEST(WebOverlayFaults, AFailingConsumeActionMeansNoActionAndTheGamePlaysOn) {
  OverlaidGame play;
  // The waiting word would start the game if it could be read. The menu staying up shows that a
  // failed call is taken as no word, and the keyboard still works. Focus is asked for only with an
  // accepted word, hence none here.
  play.page().throw_on_consume = true;
  play.page().words.push_back("start");
  for (int i = 0; i < 3; ++i) play.frame();
  EXPECT_EQ(play.game().state(), GameState::MENU);
  play.press(Key::Space);
  EXPECT_EQ(play.game().state(), GameState::PLAYING);
  EXPECT_EQ(play.page().focus_calls, 0);
}

TEST(WebOverlayFaults, AFailingFocusStillLeavesTheWordApplied) {
  OverlaidGame play;
  play.page().throw_on_focus = true;
  // The word is applied whether or not the focus call succeeds, and the payload of the study phase
  // still goes out in the same frame.
  play.start();
  EXPECT_EQ(play.game().state(), GameState::PLAYING);
  EXPECT_EQ(play.page().focus_calls, 1);
  EXPECT_EQ(play.query("len(v['contentBlocks'])"), "3");
}

// A session log that cannot be opened is reported on the console and the game
// plays on, as it does natively.
TEST(WebOverlayFaults, AnUnwritableLogFolderDoesNotStopTheGame) {
  test_support::TempDir blocked;
  // A plain file stands where the path needs a folder, so the log folder below it can't be made.
  // The stream is a temporary and closes at the end of the statement, so the file exists before
  // the game is built.
  std::ofstream(blocked / "file") << "not a folder";
  OverlaidGame play(blocked / "file" / "session_logs");
  play.start();
  EXPECT_EQ(play.game().state(), GameState::PLAYING);
  play.play_question(true);
  EXPECT_EQ(play.query("v['rightLines']"), "['점수 1']");
  play.press(Key::Escape);
  EXPECT_EQ(play.game().state(), GameState::MENU);
}

// --- Action words ---

struct ActionCase {
  const char* name;
  std::function<void(OverlaidGame&)> reach;
  const char* word;
  GameState state_after;
  // An accepted word brings one focus call and a refused one none. This is what tells the two
  // apart when the state stays the same, as with "start" during play: PLAYING before and after,
  // but no focus.
  int focus_calls;
};

TEST(WebOverlayActions, EachWordIsAcceptedOnlyInItsStates) {
  const auto in_menu = [](OverlaidGame&) {};
  const auto in_study = [](OverlaidGame& p) { p.start(); };
  // Either outcome of the click leads to feedback, so it doesn't matter whether option 0 is the
  // right one.
  const auto in_feedback = [](OverlaidGame& p) {
    p.start();
    p.press(Key::Space);
    p.answer_with_click(0);
  };
  const auto on_level_summary = [](OverlaidGame& p) {
    p.start();
    p.play_level();
  };
  const auto in_guide = [](OverlaidGame& p) { p.press(Key::I); };
  const std::vector<ActionCase> cases = {
      {"start in the menu", in_menu, "start", GameState::PLAYING, 1},
      {"start during play", in_study, "start", GameState::PLAYING, 0},
      {"start on the level summary", on_level_summary, "start", GameState::LEVEL_COMPLETE, 0},
      {"start in the guide", in_guide, "start", GameState::LICENSE, 0},
      {"next on the level summary", on_level_summary, "next", GameState::PLAYING, 1},
      {"next in the menu", in_menu, "next", GameState::MENU, 0},
      {"next during play", in_study, "next", GameState::PLAYING, 0},
      {"menu on the level summary", on_level_summary, "menu", GameState::MENU, 1},
      {"menu in the guide", in_guide, "menu", GameState::MENU, 1},
      {"menu during play", in_study, "menu", GameState::PLAYING, 0},
      {"menu during feedback", in_feedback, "menu", GameState::FEEDBACK, 0},
      {"menu in the menu", in_menu, "menu", GameState::MENU, 0},
      {"restart without a game-over state", on_level_summary, "restart", GameState::LEVEL_COMPLETE, 0},
      {"a word the game does not know", in_menu, "jump", GameState::MENU, 0},
      {"a word in other letters", in_menu, "Start", GameState::MENU, 0},
      {"guide in the menu", in_menu, "guide", GameState::LICENSE, 1},
      {"guide during play", in_study, "guide", GameState::PLAYING, 0},
      {"guide on the level summary", on_level_summary, "guide", GameState::LEVEL_COMPLETE, 0},
      {"guide in the guide", in_guide, "guide", GameState::LICENSE, 0},
      {"stop during the study", in_study, "stop", GameState::MENU, 1},
      {"stop during feedback", in_feedback, "stop", GameState::MENU, 1},
      {"stop in the menu", in_menu, "stop", GameState::MENU, 0},
      {"stop on the level summary", on_level_summary, "stop", GameState::LEVEL_COMPLETE, 0},
      {"stop in the guide", in_guide, "stop", GameState::LICENSE, 0},
  };
  for (const ActionCase& c : cases) {
    OverlaidGame play;
    c.reach(play);
    // Reaching a state may already have used the word "start" and its focus call, so only the
    // calls made by the word under test are counted.
    const int focus_before = play.page().focus_calls;
    play.word(c.word);
    EXPECT_EQ(play.game().state(), c.state_after) << c.name;
    EXPECT_EQ(play.page().focus_calls - focus_before, c.focus_calls) << c.name;
  }
}

// The word has to match as a whole: two positive numbers with an "x" between them and nothing
// after them. A trailing space, a sign, a zero, a third number or a far too large one gives no
// size, and the game then keeps its screen.
TEST(WebOverlayActions, TheScreenWordCarriesThePagesSizeAndNothingElse) {
  struct Case {
    const char* word;
    std::optional<shared::Size> size;
  };
  const Case cases[] = {
      {"screen 390x844", shared::Size{390, 844}}, {"screen 1280x800", shared::Size{1280, 800}},
      {"screen 390x", std::nullopt},              {"screen x844", std::nullopt},
      {"screen 0x844", std::nullopt},             {"screen 390x844 ", std::nullopt},
      {"screen -390x844", std::nullopt},          {"screen 390*844", std::nullopt},
      {"Screen 390x844", std::nullopt},           {"screen 390x844x2", std::nullopt},
      {"screen", std::nullopt},                   {"screen 9999999x844", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tellavo::page_size_from_word(c.word), c.size) << c.word;
}

// The page's shape is taken in every state, lays the game out at once, and
// leaves the keyboard focus where the page has it.
TEST(WebOverlayActions, AnUprightPageGetsAPortraitScreenInEveryState) {
  const std::vector<std::pair<const char*, std::function<void(OverlaidGame&)>>> reaches = {
      {"menu", [](OverlaidGame&) {}},
      {"study", [](OverlaidGame& p) { p.start(); }},
      {"answers", [](OverlaidGame& p) { p.start(); p.press(Key::Space); }},
      {"level summary", [](OverlaidGame& p) { p.start(); p.play_level(); }},
      {"guide", [](OverlaidGame& p) { p.press(Key::I); }},
  };
  for (const auto& [name, reach] : reaches) {
    OverlaidGame play;
    reach(play);
    const GameState state = play.game().state();
    const int focus_before = play.page().focus_calls;
    // An upright page gets a canvas 900 wide with the page's proportions: 900 x 844 / 390 is about
    // 1947.7, so 1948 high. Turning the page on its side brings back the fixed 1440 x 900.
    play.word("screen 390x844");
    EXPECT_EQ(play.game().state(), state) << name;
    EXPECT_EQ(play.page().focus_calls, focus_before) << name;
    EXPECT_EQ(play.game().canvas().size(), (shared::Size{900, 1948})) << name;
    play.word("screen 844x390");
    EXPECT_EQ(play.game().canvas().size(), (shared::Size{1440, 900})) << name;
  }
}

TEST(WebOverlayActions, ThePortraitAnswerPhaseSendsLargeLabelsAboveTheToast) {
  OverlaidGame play;
  // The shape is set on the menu, before the game starts, so the question is laid out upright from
  // its first frame.
  play.word("screen 390x844");
  play.start();
  play.press(Key::Space);
  EXPECT_EQ(play.query("[b['fontSize'] for b in v['contentBlocks']]"), "[63, 63, 63, 63, 63]");
  // The options stay in two rows of two on the upright screen, with 24 between the rows: 792 + 240
  // + 24 = 1056. They end at 1296, well above the bottom of the 1948 canvas.
  EXPECT_EQ(play.query("[[b['y'], b['h']] for b in v['contentBlocks'][1:]]"),
            "[[792, 240], [792, 240], [1056, 240], [1056, 240]]");
}

TEST(WebOverlayPayload, FocusedOptionFollowsTheArrowsInTheAnswerPhaseOnly) {
  OverlaidGame play;
  play.frame();
  EXPECT_EQ(play.query("v['focusedOption']"), "-1");
  play.start();
  EXPECT_EQ(play.query("v['focusedOption']"), "-1") << "study phase";
  play.press(Key::Space);
  // The options are numbered row by row, 0 and 1 above 2 and 3. The answer phase starts on 0, Down
  // goes to 2 and Right from there to 3; Return chooses it, and the focus goes back to -1 as the
  // feedback begins.
  EXPECT_EQ(play.query("v['focusedOption']"), "0");
  play.press(Key::Down);
  EXPECT_EQ(play.query("v['focusedOption']"), "2");
  play.press(Key::Right);
  EXPECT_EQ(play.query("v['focusedOption']"), "3");
  play.press(Key::Return);
  EXPECT_EQ(play.query("[v['focusedOption'], v['toastText'] != '']"), "[-1, True]") << "feedback";
}

TEST(WebOverlayActions, TwoNextWordsQueuedTogetherAdvanceOneLevel) {
  OverlaidGame play;
  play.start();
  play.play_level();
  // Each frame takes one word. The first moves on to level 2 and the second arrives during play,
  // where it is refused but still used up, so a double press doesn't skip a level.
  play.page().words = {"next", "next"};
  play.frame();
  play.frame();
  EXPECT_TRUE(play.page().words.empty());
  EXPECT_EQ(play.game().state(), GameState::PLAYING);
  EXPECT_EQ(play.query("v['leftLines']"), "['단계 2', '문항 1 / 5']");
  EXPECT_EQ(play.page().focus_calls, 2) << "one for start, one for the first next";
}

TEST(WebOverlayActions, StartBeginsAFreshGame) {
  OverlaidGame play;
  play.start();
  play.play_question(true);
  play.play_question(false);
  play.press(Key::Space);
  // The third question is left by Escape in the middle of its feedback, so score, trial count,
  // countdown and toast all hold something when the next game begins. Each of them has to be back
  // at its start.
  play.answer_with_click(0);
  play.press(Key::Escape);
  ASSERT_EQ(play.game().state(), GameState::MENU);

  play.start();
  const Game& game = play.game();
  EXPECT_EQ(game.total_score(), 0);
  EXPECT_EQ(game.total_trials(), 0);
  EXPECT_EQ(game.feedback_frames_left(), 0);
  EXPECT_EQ(play.query("[v['leftLines'], v['rightLines'], v['toastText']]"),
            "[['단계 1', '문항 1 / 5'], ['점수 0'], '']");
}

// The page's way out of a question leaves the row Escape leaves, with the
// answers given so far; a second word finds no session and writes nothing.
TEST(WebOverlayActions, StopEndsTheGameWithOneStoppedRow) {
  OverlaidGame play;
  play.start();
  play.play_question(true);
  play.play_question(false);
  play.word("stop");
  EXPECT_EQ(play.game().state(), GameState::MENU);
  // Here the game is already in the menu, so the word has no question to leave. The single row
  // read below shows that only the first one ended a session.
  play.word("stop");
  play.frame();
  EXPECT_EQ(test_support::run_python_on(play.csv_path(),
                                        "print([(r['status'], r['correct_actions'], r['wrong_actions']) for r in "
                                        "csv.DictReader(open(path, newline='', encoding='utf-8'))])"),
            "[('stopped', '1', '1')]");
  EXPECT_EQ(play.query("[v['menuVisible'], v['hudVisible'], v['toastText']]"), "[True, False, '']");
}

TEST(WebOverlayActions, MenuOnTheLevelSummaryEndsTheSessionOnce) {
  OverlaidGame play;
  play.start();
  play.play_level();
  play.word("menu");
  EXPECT_EQ(play.row_statuses(), "['stopped']");
  // The guide is opened without a game running, and "menu" then closes it. It is the same word
  // that ended the session a moment ago, so this shows that the row depends on there being a
  // session and not on the word.
  play.press(Key::I);
  play.word("menu");
  play.frame();
  EXPECT_EQ(play.row_statuses(), "['stopped']") << "the guide has no session to end";
  EXPECT_EQ(play.query("[v['menuVisible'], v['modalVisible']]"), "[True, False]");
}

// --- Frames of any length ---

// The browser's animation frames, as the entry runs them: the clock says how
// many steps a frame owes, and the game runs one frame for them.
struct FramesOf {
  OverlaidGame& game;
  double frame_ms;
  tellavo::FixedStepClock clock;
  double now_ms = 1000;

  void frame() {
    // The clock turns the time since the last frame into steps, and the game takes them all in a
    // single call. Late frames therefore mean more steps in a call and not more calls.
    game.game().frame(std::vector<InputEvent>{}, clock.steps_for_frame(now_ms));
    now_ms += frame_ms;
  }
};

struct QueuedWordsCase {
  std::vector<std::string> words;    // queued on the menu before the first frame
  // Has one entry for each frame to run; its length sets the number of frames, and states has to
  // be just as long.
  std::vector<int> taken;            // words taken by each frame
  std::vector<GameState> states;     // the state after each frame
};

TEST(WebOverlayFrames, ALateFrameTakesOnePageWordAtMost) {
  using S = GameState;
  const std::vector<QueuedWordsCase> cases = {
      {{}, {0, 0, 0, 0}, {S::MENU, S::MENU, S::MENU, S::MENU}},
      {{"guide"}, {1, 0, 0, 0}, {S::LICENSE, S::LICENSE, S::LICENSE, S::LICENSE}},
      {{"guide", "menu"}, {1, 1, 0, 0}, {S::LICENSE, S::MENU, S::MENU, S::MENU}},
      {{"guide", "menu", "guide"}, {1, 1, 1, 0}, {S::LICENSE, S::MENU, S::LICENSE, S::LICENSE}},
      // "menu" isn't taken up while a question is on show; it is used up all the same.
      {{"start", "menu", "start"}, {1, 1, 1, 0}, {S::PLAYING, S::PLAYING, S::PLAYING, S::PLAYING}},
  };
  // The lengths go from a smooth 60 frames a second down to four a second. The expected words and
  // states are the same for all of them, because words are counted by frame and not by step.
  for (const double frame_ms : {1000.0 / 60, 50.0, 1000.0 / 30, 250.0}) {
    for (const QueuedWordsCase& c : cases) {
      SCOPED_TRACE(std::to_string(frame_ms) + " ms frames, " + std::to_string(c.words.size()) + " words");
      OverlaidGame overlaid;
      FramesOf frames{.game = overlaid, .frame_ms = frame_ms};
      // This frame sends the menu's payload and gives the clock its first reading, so the frames
      // measured below start from a settled screen and only changes add to the count.
      frames.frame();  // the first frame, with nothing queued
      overlaid.page().words.assign(c.words.begin(), c.words.end());
      std::vector<int> taken;
      std::vector<GameState> states;
      for (std::size_t i = 0; i < c.taken.size(); ++i) {
        const std::size_t queued = overlaid.page().words.size();
        const std::size_t sent = overlaid.page().states.size();
        frames.frame();
        // The words taken are the difference in the queue's length across the frame. It counts
        // refused words too, which the state alone wouldn't show.
        taken.push_back(static_cast<int>(queued - overlaid.page().words.size()));
        states.push_back(overlaid.game().state());
        // The guide's dialog reaches the page before the next word closes it.
        if (states.back() == GameState::LICENSE && (i == 0 || states[i - 1] != GameState::LICENSE)) {
          // Opening the guide sends exactly one payload in its own frame. Were a second word taken
          // in the same frame, the guide could close again without the page ever having shown it.
          ASSERT_EQ(overlaid.page().states.size(), sent + 1);
          EXPECT_EQ(overlaid.query("[v['modalVisible'], v['modalTitle']]"), "[True, '게임 안내']");
        }
      }
      EXPECT_EQ(taken, c.taken);
      EXPECT_EQ(states, c.states);
    }
  }
}

TEST(WebOverlayFrames, AFramesWordFollowsItsEventsAndItsOwedStepsOnlyCountTheTimers) {
  OverlaidGame overlaid;
  // I opens the guide from the menu, and then the word closes it.
  overlaid.page().words.push_back("menu");
  // Events come first: the key opens the guide and the word, valid there, closes it. The other way
  // round, "menu" would be refused in the menu and the guide would be left open.
  overlaid.game().frame({InputEvent::key_down(Key::I)});
  EXPECT_EQ(overlaid.game().state(), GameState::MENU);
  EXPECT_TRUE(overlaid.page().words.empty());

  overlaid.start();
  overlaid.press(Key::Space);
  const tellavo::Trial& trial = overlaid.game().content().get_current_trial();
  overlaid.answer_with_click(trial.correct_index);
  ASSERT_EQ(overlaid.game().state(), GameState::FEEDBACK);
  const int left = overlaid.game().feedback_frames_left();
  // Both words are refused during feedback, so they can't disturb the countdown. One frame owing
  // fifteen steps lowers the countdown by fifteen but takes one word, which leaves the other in
  // the queue.
  overlaid.page().words.assign({"start", "start"});
  overlaid.game().frame(std::vector<InputEvent>{}, 15);  // a quarter second late
  EXPECT_EQ(overlaid.game().feedback_frames_left(), left - 15);
  EXPECT_EQ(overlaid.page().words.size(), 1u);
  EXPECT_EQ(overlaid.game().total_trials(), 1);

  // The owed time passed before the frame's input: a toast it starts keeps its full time.
  overlaid.page().words.clear();
  overlaid.finish_feedback();
  overlaid.press(Key::Space);
  const shared::Rect option = overlaid.game().layout().option_rects.at(0);
  // The click comes in a frame that owes fifteen steps. Were they counted after it, the toast
  // would be fifteen frames shorter than the earlier one, whose length is kept in left.
  overlaid.game().frame({InputEvent::mouse_press(option.centerx(), option.centery())}, 15);
  ASSERT_EQ(overlaid.game().state(), GameState::FEEDBACK);
  EXPECT_EQ(overlaid.game().feedback_frames_left(), left);
}

// --- The canvas under the page ---

std::vector<shared::DrawCommand> recorded_frame(OverlaidGame& play) {
  std::vector<shared::DrawCommand> log;
  play.game().canvas().record_into(&log);
  play.frame();
  // Recording is stopped before the function returns, because the canvas holds the address of this
  // local list and would go on writing to it in later frames.
  play.game().canvas().record_into(nullptr);
  return log;
}

bool only_clears(const std::vector<shared::DrawCommand>& log) {
  for (const auto& command : log) {
    if (command.kind != shared::DrawCommand::Kind::Clear) return false;
  }
  // An empty log is not accepted: the canvas has to be cleared in each of these states, or the
  // picture of the state before would remain under the page's screen.
  return !log.empty();
}

TEST(WebOverlayCanvas, TheCanvasShowsNoTextAndNoneOfThePagesScreens) {
  OverlaidGame play;
  EXPECT_TRUE(only_clears(recorded_frame(play))) << "menu";
  play.press(Key::I);
  EXPECT_TRUE(only_clears(recorded_frame(play))) << "guide";
  play.press(Key::Escape);
  play.start();
  play.play_level();
  EXPECT_TRUE(only_clears(recorded_frame(play))) << "level summary";

  play.word("next");
  play.press(Key::Space);
  // The same question is recorded before and after its answer. Equal kinds and rectangles show
  // that the feedback adds no shapes of its own; colours are not compared, so the options may
  // change theirs.
  const auto answering = recorded_frame(play);
  play.answer_with_click(0);
  const auto feedback = recorded_frame(play);
  ASSERT_EQ(feedback.size(), answering.size()) << "no toast over the feedback";
  for (std::size_t i = 0; i < feedback.size(); ++i) {
    EXPECT_EQ(feedback[i].kind, answering[i].kind);
    EXPECT_EQ(feedback[i].rect, answering[i].rect);
  }
  for (const auto& command : feedback) {
    EXPECT_NE(command.kind, shared::DrawCommand::Kind::Text);
    if (command.kind != shared::DrawCommand::Kind::Clear) {
      // The native bar starts at y = 16 and would fail here. Clears are left out because they are
      // not shapes placed below the bar.
      EXPECT_GE(command.rect.y, 130) << "no status bar";
    }
  }
}

TEST(WebOverlayCanvas, AGameBuiltForTheCanvasIsLeftAsItIs) {
  test_support::TempDir dir;
  // With web_mode off the call hands back the same game and changes nothing, even without a page
  // being given. The drawing is called directly, so no frame or event is needed to see the title.
  Game game(tellavo::EngineOptions{.display = {}, .web_mode = false, .log_dir = (dir / "logs").string()});
  EXPECT_EQ(&tellavo::apply_web_dom_overlay(game, "selvaro_37"), &game);
  std::vector<shared::DrawCommand> log;
  game.canvas().record_into(&log);
  game.draw();
  game.canvas().record_into(nullptr);
  const bool drew_the_title = std::any_of(log.begin(), log.end(), [](const shared::DrawCommand& command) {
    return command.kind == shared::DrawCommand::Kind::Text && command.text == "Tellavo";
  });
  EXPECT_TRUE(drew_the_title) << "the canvas still draws its own menu";
}

// --- Small operations ---

TEST(WebOverlayParts, SafeTextAndActiveStates) {
  // A missing text becomes an empty one, so the page gets a text in any case, and a number is
  // written in decimal with its sign.
  EXPECT_EQ(tellavo::_safe_text(std::optional<std::string>()), "");
  EXPECT_EQ(tellavo::_safe_text(std::string("단계")), "단계");
  EXPECT_EQ(tellavo::_safe_text(-42), "-42");
  for (const char* state : {"playing", "feedback"}) EXPECT_TRUE(tellavo::is_active_state(state)) << state;
  for (const char* state : {"menu", "level_complete", "game_complete", "game_over", "license"}) {
    EXPECT_FALSE(tellavo::is_active_state(state)) << state;
  }
}

TEST(WebOverlayParts, APayloadWithoutCapturesTakesTheStatesDefaultDialog) {
  test_support::TempDir dir;
  // Two levels of one question each reach both summaries in a few steps.
  using test_support::TinyContent;
  const tellavo::Trial question{.options = {"1", "2"}, .correct_index = 0, .prompt = "?"};
  tellavo::ChoiceGame game(Game::game_identity(),
                           std::make_unique<TinyContent>(std::vector<TinyContent::Level>{
                               {.trials = {question}}, {.trials = {question}}}),
                           tellavo::EngineOptions{.display = {}, .web_mode = true, .log_dir = (dir / "logs").string()});
  // Chooses the right option and counts the feedback down step by step, since this game is driven
  // through its own methods and not through frames. It stops on the summary, because a level here
  // has a single question.
  auto answer_and_wait = [&] {
    game.choose_option(0);
    while (game.state() == GameState::FEEDBACK) game.update();
  };
  // The steps share one game and each starts where the one before left off: menu, guide, first
  // summary, last summary. They can't be reordered or run alone; the third, for one, has to close
  // the guide that the second opened.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] {}, "[False, '', []]"},
      {[&] { game.open_guide(); }, "[True, '게임 안내', []]"},
      {[&] {
         game.leave_guide();
         game.start_game(tellavo::InputSource::Key);
         answer_and_wait();
       },
       "[True, '단계를 마쳤습니다', []]"},
      {[&] {
         game.next_level();
         answer_and_wait();
       },
       "[True, '모든 단계를 마쳤습니다', []]"},
  };
  for (const auto& [reach, expected] : cases) {
    reach();
    // Without captures there are no summary lines to show, so the list stays empty and the title
    // comes from the state alone. The text is made here directly, with no page and no frame in
    // between.
    const std::string text = tellavo::json::to_text(tellavo::_build_payload(game, nullptr));
    EXPECT_EQ(python_json(text, "[v['modalVisible'], v['modalTitle'], v['modalLines']]"), expected);
  }
}

}  // namespace
