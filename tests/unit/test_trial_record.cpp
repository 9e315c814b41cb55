// The trial file as the engine writes it: one row per answer with what was
// shown, chosen and how, and the journal that lets the next start write the
// row of a session that never finished.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "game_fixture.hpp"
#include "python_peer.hpp"
#include "trial_record.hpp"

namespace {

namespace fs = std::filesystem;
using tellavo::InputEvent;
using tellavo::Key;
using test_support::GameFixture;

// Converts a hand-made answer with no game running. The digits' count becomes a field of its own,
// while the total questions and score passed in reach none. The zero-based chosen_index 1 is
// written as 2, and its option, 2 - 8 - 5, gives the kind swapped.
TEST(TrialFields, OneAnswerInTheFilesForms) {
  const tellavo::Trial trial = tellavo::make_trial({5, 2, 8}, {"5 - 2 - 8", "2 - 8 - 5", "8 - 2 - 5", "2 - 5 - 8"});
  const auto fields = tellavo::trial_fields({.info = {.level = 3, .question = 4, .total_questions = 5, .score = 2},
                                             .trial = trial,
                                             .chosen_index = 1,
                                             .correct = false,
                                             .study_ms = 2150,
                                             .answer_ms = 980,
                                             .input = "touch"});
  EXPECT_EQ(fields, (std::vector<std::string>{"3", "4", "5-2-8", "3", "5 - 2 - 8 | 2 - 8 - 5 | 8 - 2 - 5 | 2 - 5 - 8", "2",
                                              "swapped", "0", "2150", "980", "touch"}));
  EXPECT_EQ(fields.size(), shared::trial_column::game_values);
}

// "<level>.<question> <correct> <chosen_kind> <input> <session_started_at>" per trial row, read by Python's csv.
std::string trial_lines(const fs::path& file) {
  // The measured times differ from run to run, so the script only checks that both parse as whole
  // numbers and aren't negative, and prints the result as True or False.
  return test_support::run_python_on(
      file, "rows = list(csv.DictReader(open(path, newline='', encoding='utf-8'), strict=True))\n"
            "for r in rows: print(r['level'] + '.' + r['question'], r['correct'], r['chosen_kind'], r['input'],"
            " r['session_started_at'], int(r['study_ms']) >= 0 and int(r['answer_ms']) >= 0)");
}

int journals_in(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Adds 0 or 1. The .csv ending keeps out a journal that was set aside with .damaged after its
    // name.
    count += name.find("_open_session_") != std::string::npos && name.ends_with(".csv");
  }
  return count;
}

TEST(EngineRecord, EachAnswerLeavesATrialRowByKeyMouseOrTouch) {
  GameFixture f;
  const fs::path folder = f.logs.path() / "session_logs";
  f.press(Key::Space);
  f.answer_with_keys(f.trial().correct_index);
  EXPECT_EQ(journals_in(folder), 1);
  f.wait_for_feedback();

  f.press(Key::Space);
  // Read before the click, while f.trial() is still the question being answered; the expected
  // mouse row reuses this kind.
  const std::string wrong_kind = f.trial().option_kinds[f.wrong_index()];
  const shared::Rect wrong = f.game.layout().option_rects[f.wrong_index()];
  f.frame({InputEvent::mouse_press(wrong.centerx(), wrong.centery())});
  f.wait_for_feedback();

  f.press(Key::Space);
  const shared::Rect right = f.game.layout().option_rects[f.trial().correct_index];
  // Touch positions are fractions of the window, here 1440 by 900. The added half aims at the
  // middle of the pixel, so scaling back can't slip to its neighbour: x 720 gives 720.5 / 1440,
  // which scales to 720.5 and truncates to 720.
  f.frame({InputEvent::finger_press((right.centerx() + 0.5) / 1440.0, (right.centery() + 0.5) / 900.0)});
  f.press(Key::Escape);
  EXPECT_EQ(journals_in(folder), 0);

  const std::string session = test_support::run_python_on(
      folder / "selvaro_37_digit_span_backward_sessions.csv",
      "rows = list(csv.DictReader(open(path, newline='', encoding='utf-8')))\n"
      "print(len(rows), rows[0]['started_at'], rows[0]['correct_actions'], rows[0]['wrong_actions'])");
  // One digit for the row count, a space, 19 characters of start time, a space and "2 1" make 25.
  // That fixes the offsets below: the time starts at 2 and the two counts at 22.
  ASSERT_EQ(session.size(), 25u) << session;
  EXPECT_EQ(session.substr(22), "2 1");
  const std::string at = session.substr(2, 19);
  EXPECT_EQ(trial_lines(folder / "selvaro_37_digit_span_backward_trials.csv"),
            "1.1 1 reversed key " + at + " True\n" +
            "1.2 0 " + wrong_kind + " mouse " + at + " True\n" +
            "1.3 1 reversed touch " + at + " True");
}

// The program dies in the middle of a game; the next game to start writes
// its row before anything else.
TEST(EngineRecord, ASessionCutOffIsWrittenWhenTheGameStartsAgain) {
  test_support::TempDir logs;
  const std::string folder = (logs.path() / "session_logs").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so neither its game nor its copy of logs is destroyed: the
  // journal stays on disk and the folder is still there for the parent.
  if (child == 0) {
    GameFixture f(false, {1440, 900}, folder);
    f.press(Key::Space);
    f.answer_with_keys(f.wrong_index());
    f.wait_for_feedback();
    f.answer_with_keys(f.trial().correct_index);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(journals_in(folder), 1);

  // No key is pressed on this second game: constructing it must be enough to write the row and
  // remove the journal.
  GameFixture again(false, {1440, 900}, folder);
  EXPECT_EQ(journals_in(folder), 0);
  EXPECT_EQ(test_support::run_python_on(
                fs::path(folder) / "selvaro_37_digit_span_backward_sessions.csv",
                "rows = list(csv.DictReader(open(path, newline='', encoding='utf-8')))\n"
                "print([(r['status'], r['correct_actions'], r['wrong_actions']) for r in rows])"),
            "[('stopped', '1', '1')]");
}

}  // namespace
