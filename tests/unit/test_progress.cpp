// The progress summary against small session logs and trial records, written
// here by hand the way the game and its neighbours write them, and damaged
// the ways a file really gets damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "constants.hpp"
#include "progress.hpp"
#include "progress_fixture.hpp"
#include "python_peer.hpp"
#include "temp_files.hpp"

namespace {

using namespace tellavo::progress;
using namespace progress_fixture;
using tellavo::LanguageManager;

// Reads both texts from memory, with no files involved, and summarises them. The default today is
// the date of the constant second, so a session started then counts as today's unless a test
// passes another date.
Summary summary_of(const std::string& sessions, const std::string& trials, const LocalDateTime& today = at(2026, 12, 18)) {
  return summarize(read_sessions(sessions, game), read_trials(trials, game), today);
}

// --- Reading the files ---

struct ReadCase {
  // Also becomes the last part of the test's name, so it may hold only letters and digits.
  const char* name;
  std::string text;
  int kept;
  // Compared as a whole, so a row put under the wrong heading fails the case even when the number
  // of kept rows is right. An empty {} expects nothing skipped at all.
  Skipped skipped;
};

class SessionFileCase : public testing::TestWithParam<ReadCase> {};

// The rows that are kept and the rows that are counted are checked together, so a line can't
// vanish without a trace.
TEST_P(SessionFileCase, KeepsOurRowsAndCountsTheRest) {
  const ReadCase& c = GetParam();
  const SessionsRead read = read_sessions(c.text, game);
  EXPECT_EQ(static_cast<int>(read.rows.size()), c.kept);
  EXPECT_EQ(read.skipped, c.skipped);
}

const LocalDateTime first = at(2026, 12, 17, 9);
// An hour and a day after first, on the date that summary_of takes as today. Tests that need a
// session of today use this one.
const LocalDateTime second = at(2026, 12, 18, 10);

// Each line is judged by itself, so one bad line costs only itself: the unclosed quote loses one
// row and keeps the two after it. In the merged case two rows share one line and both are lost,
// yet the count is 1, as it counts lines. The foreign file counts its header and the kim row, not
// the blank lines at the end, and still yields the row of ours below a header that isn't. Another
// game's row is whole, so it counts apart from the damaged ones.
INSTANTIATE_TEST_SUITE_P(
    Files, SessionFileCase,
    testing::Values(
        ReadCase{"Empty", "", 0, {}},
        ReadCase{"HeaderOnly", session_header, 0, {}},
        ReadCase{"HeaderWithoutLineEnd", session_header.substr(0, session_header.size() - 2), 0, {}},
        ReadCase{"TwoRows", session_header + session_line(first, 90, 10) + session_line(second, 3, 2), 2, {}},
        ReadCase{"ByteOrderMarkAndBareLineFeeds",
                 "\xEF\xBB\xBFgame,status,started_at,ended_at,duration_seconds,language,levels_cleared,"
                 "correct_actions,wrong_actions,hints_used,restarts,score\n" +
                     std::string(game) + ",stopped,2026-12-18T10:00:00,2026-12-18T10:01:00,60,ko,0,3,1,0,0,3\n",
                 1, {}},
        // A power cut mid-row, then the next session on a line of its own.
        ReadCase{"TornRow",
                 session_header + std::string(game) + ",completed,2026-12-17T09:00:00,2026-12-1\r\n" +
                     session_line(second, 3, 2),
                 1, {.damaged = 1}},
        // A torn row with the next row appended straight onto it.
        ReadCase{"MergedRow",
                 session_header + std::string(game) + ",completed,2026-12-17T09:00:00,2026-12-1" +
                     session_line(second, 3, 2),
                 0, {.damaged = 1}},
        // An opening quote that never closes must not swallow the rows after it.
        ReadCase{"UnclosedQuote",
                 session_header + std::string(game) + ",\"completed,2026-12-17T09:00:00\r\n" +
                     session_line(second, 3, 2) + session_line(second, 4, 1),
                 2, {.damaged = 1}},
        ReadCase{"ValuesThatDontRead",
                 session_header + session_line(at(2026, 2, 29), 1, 1) +  // no 29 February in 2026
                     std::string(game) + ",completed,2026-13-01T09:00:00,2026-12-17T09:10:00,600,ko,0,1,1,0,0,1\r\n" +
                     std::string(game) + ",completed,2026-12-17T09:00:00,2026-12-17T09:10:00,600,ko,0,9x,1,0,0,9\r\n" +
                     std::string(game) + ",completed,2026-12-17T09:00:00,2026-12-17T09:10:00,600,ko,0,-1,1,0,0,1\r\n" +
                     session_line(second, 3, 2),
                 1, {.damaged = 4}},
        ReadCase{"AnotherGame",
                 session_header + session_line(first, 5, 0, "selvaro_12_word_pairs") + session_line(second, 3, 2),
                 1, {.other_game = 1}},
        ReadCase{"ForeignFile",
                 "name,date,points\r\nkim,2026-12-17,40\r\n" + session_line(second, 3, 2) + "\r\n\r\n", 1,
                 {.foreign = 2}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(TrialFile, SkipsRowsThatContradictThemselves) {
  // Two sound answers, one right and one swapped, ahead of the bad rows: they have to be kept
  // whatever follows them. They are questions 1 and 2, so the bad rows of level 1 start at
  // question 3.
  const std::string good = level_lines(second, 1, 3, "RS");
  const std::string text =
      trial_header + good +
      // Marked right, yet the option chosen was a swap.
      std::string(game) + "," + stamp(second) + ",1,3,1-2-3,3,a | b | c | d,1,swapped,1,3000,900,key," + stamp(second) +
      "\r\n" +
      // Four digits shown, length 3.
      std::string(game) + "," + stamp(second) + ",1,4,1-2-3-4,3,a | b | c | d,1,reversed,1,3000,900,key," +
      stamp(second) + "\r\n" +
      // Three options.
      std::string(game) + "," + stamp(second) + ",1,5,1-2-3,3,a | b | c,1,reversed,1,3000,900,key," + stamp(second) +
      "\r\n" +
      // Question 6 of a five-question level.
      std::string(game) + "," + stamp(second) + ",2,6,1-2-3,3,a | b | c | d,1,reversed,1,3000,900,key," +
      stamp(second) + "\r\n" + "selvaro_12_word_pairs," + stamp(second) +
      ",1,1,1-2-3,3,a | b | c | d,1,reversed,1,3000,900,key," + stamp(second) + "\r\n";
  const TrialsRead read = read_trials(text, game);
  EXPECT_EQ(read.rows.size(), 2u);
  // The four contradictions count as damaged. The last row is sound but belongs to another game,
  // so it is counted apart.
  EXPECT_EQ(read.skipped, (Skipped{.damaged = 4, .other_game = 1}));
}

// One value of a trial row in place of a good one, after a good row of the
// same day: whether the row still reads.
struct TrialValueCase {
  const char* name;
  // A position among the fields as split at the commas, taken from shared::trial_column, so the
  // cases follow the column order that the reader uses.
  std::size_t column;
  std::string value;
  // Whether the changed row is kept. If not, it must be counted as damaged, and the good row
  // before it is kept either way.
  bool reads;
};

class TrialValue : public testing::TestWithParam<TrialValueCase> {};

TEST_P(TrialValue, ReadsOrIsDamaged) {
  const TrialValueCase& c = GetParam();
  const std::string good = level_lines(second, 1, 3, "R");
  std::vector<std::string> fields;
  // Splits the row at its commas. comma starts at 0 only to let the loop begin. The last field has
  // no comma after it, so its length is what remains less the two bytes of the line end: in
  // "a,b\r\n", 5 - 2 - 2 = 1 leaves "b". This holds as long as no field is quoted or has a comma
  // inside.
  for (std::size_t at = 0, comma = 0; comma != std::string::npos; at = comma + 1) {
    comma = good.find(',', at);
    fields.push_back(good.substr(at, comma == std::string::npos ? good.size() - 2 - at : comma - at));
  }
  fields[c.column] = c.value;
  std::string changed;
  // The comma is left out only while nothing has been joined yet. The first field is the game's
  // name and not empty, so an empty value in a later column still gets its comma and the number of
  // fields stays the same.
  for (const std::string& field : fields) changed += (changed.empty() ? "" : ",") + field;
  const TrialsRead read = read_trials(trial_header + good + changed + "\r\n", game);
  // The changed row answers the same question as the good one, and still both are kept here. The
  // reader doesn't look for repeats; summarize() does that later.
  EXPECT_EQ(read.rows.size(), c.reads ? 2u : 1u);
  EXPECT_EQ(read.skipped.damaged, c.reads ? 0 : 1);
}

namespace column = shared::trial_column;

// Bounds are tried on both sides: level 1000 reads and 1001 doesn't, and 24 * 60 * 60 * 1000 =
// 86400000 ms reads while one more doesn't. Twenty nines are more than 64 bits can hold, so they
// must be refused and not wrap round to a small level. "a|b | c | d" has only two separators with
// spaces on both sides, so it makes three options. An answer just after midnight is fine for a
// session begun the day before.
INSTANTIATE_TEST_SUITE_P(
    Values, TrialValue,
    testing::Values(TrialValueCase{"LevelWithALeadingZero", column::level, "07", true},
                    TrialValueCase{"LevelAtItsTop", column::level, "1000", true},
                    TrialValueCase{"LevelPastItsTop", column::level, "1001", false},
                    TrialValueCase{"LevelOfTwentyDigits", column::level, "99999999999999999999", false},
                    TrialValueCase{"LevelWithASign", column::level, "+1", false},
                    TrialValueCase{"NegativeLevel", column::level, "-1", false},
                    TrialValueCase{"EmptyLevel", column::level, "", false},
                    TrialValueCase{"AnswerTimeOfADay", column::answer_ms, "86400000", true},
                    TrialValueCase{"AnswerTimePastADay", column::answer_ms, "86400001", false},
                    TrialValueCase{"AnswerTimeWithAnExponent", column::answer_ms, "9e2", false},
                    TrialValueCase{"DigitsEndingInADash", column::digits, "1-2-", false},
                    TrialValueCase{"DigitsRunTogether", column::digits, "12-3", false},
                    TrialValueCase{"DigitsWithTwoDashes", column::digits, "1--3", false},
                    TrialValueCase{"NoDigits", column::digits, "", false},
                    TrialValueCase{"OptionsWithLongerTexts", column::options, "123 | 132 | 231 | 321", true},
                    // Separators that overlap count once: three options.
                    TrialValueCase{"OptionsWithBarsTogether", column::options, "a | | | d", false},
                    TrialValueCase{"OptionsWithABareBar", column::options, "a|b | c | d", false},
                    TrialValueCase{"KindOfAnotherLength", column::chosen_kind, "reverse", false},
                    TrialValueCase{"AnsweredAtTheDaysEnd", column::answered_at, "2026-12-18T23:59:59", true},
                    TrialValueCase{"AnsweredTheNextDay", column::answered_at, "2026-12-19T00:00:00", true},
                    TrialValueCase{"AnsweredAtHour24", column::answered_at, "2026-12-18T24:00:00", false},
                    TrialValueCase{"AnsweredAtMinute60", column::answered_at, "2026-12-18T10:60:00", false},
                    TrialValueCase{"AnsweredAtALetter", column::answered_at, "2026-12-18T10:00:5x", false},
                    TrialValueCase{"AnsweredWithASpace", column::answered_at, "2026-12-18T10 00:00", false},
                    TrialValueCase{"AnsweredOnADayThatIsNot", column::answered_at, "2026-02-30T10:00:00", false}),
    [](const testing::TestParamInfo<TrialValueCase>& info) { return std::string(info.param.name); });

// --- The summary ---

TEST(Summary, NothingPlayedYet) {
  // No text at all and a header without rows have to give the same empty summary.
  for (const std::string& sessions : {std::string(), session_header}) {
    const Summary summary = summary_of(sessions, trial_header);
    EXPECT_TRUE(summary.empty());
    EXPECT_TRUE(summary.recent.empty());
    EXPECT_FALSE(summary.today);
    EXPECT_FALSE(summary.best);
    EXPECT_EQ(summary.errors.total(), 0);
  }
}

TEST(Summary, AGameAllRightAndOneAllWrong) {
  std::string right_trials;
  std::string wrong_trials;
  for (int level = 1; level <= 20; ++level) {
    // The level's settings are looked up from 0, while the rows number the levels from 1.
    const int length = tellavo::get_level_config(level - 1).length;
    right_trials += level_lines(first, level, length, "RRRRR", 1000 + level);
    // An odd level has two shown as they were, two swapped and one rotated; an even level has one,
    // one and three. Over ten levels of each kind that makes 30, 30 and 40, the sums expected
    // below.
    wrong_trials += level_lines(second, level, length, level % 2 ? "AASST" : "ATTTS", 3000);
  }
  const Summary summary =
      summary_of(session_header + session_line(first, 100, 0) + session_line(second, 0, 100), trial_header + right_trials + wrong_trials);
  ASSERT_EQ(summary.recent.size(), 2u);
  const SessionFigures& all_right = summary.recent[0];
  EXPECT_EQ(all_right.score, 100);
  EXPECT_EQ(all_right.levels_cleared, 20);
  EXPECT_EQ(all_right.trials, 100);
  // The length of the longest digits among the game's levels, since every level was answered
  // without a mistake.
  EXPECT_EQ(all_right.span, 6);
  // 100 times 1001..1020, five each: the middle two are both 1010 and 1011 -> 1010.
  EXPECT_EQ(all_right.median_answer_ms, 1010);

  const SessionFigures& all_wrong = summary.recent[1];
  EXPECT_EQ(all_wrong.score, 0);
  // All answers were wrong, yet every level counts as cleared: a level is cleared by answering its
  // five questions, not by getting them right.
  EXPECT_EQ(all_wrong.levels_cleared, 20);
  EXPECT_EQ(all_wrong.span, std::nullopt);
  EXPECT_EQ(all_wrong.median_answer_ms, 3000);
  EXPECT_EQ(summary.errors.sessions, 2);
  EXPECT_EQ(summary.errors.as_shown, 20 + 10);
  EXPECT_EQ(summary.errors.swapped, 20 + 10);
  EXPECT_EQ(summary.errors.rotated, 10 + 30);
  EXPECT_EQ(summary.errors.unrecorded, 0);

  EXPECT_EQ(summary.best->started_at, first);
  EXPECT_EQ(summary.today->started_at, second);

  const LanguageManager texts;
  // Rotated leads with 40 against 30 and 30, so the sentence names that kind.
  EXPECT_EQ(error_sentence(summary.errors, texts), texts.get_text("progress_errors_rotated"));
  const std::vector<Figure> figures = session_figures(all_wrong, texts);
  ASSERT_EQ(figures.size(), 4u);
  EXPECT_EQ(figures[0].value, "0점");
  EXPECT_EQ(figures[1].value, "20단계");
  // The word for a session that has answers but no level good enough for a span. A session without
  // any recorded answers gets a different word, checked in a later test.
  EXPECT_EQ(figures[2].value, "없음");
  EXPECT_EQ(figures[3].value, "3.0초");
}

struct SpanCase {
  const char* name;
  std::vector<std::pair<int, std::string>> levels;  // (length, answers) for levels 1, 2, ...
  // No value means that no level was good enough, which is not the same as a span of 0.
  std::optional<int> span;
};

class SpanRule : public testing::TestWithParam<SpanCase> {};

TEST_P(SpanRule, LongestLengthWithFourOfFiveRight) {
  std::string trials = trial_header;
  for (std::size_t i = 0; i < GetParam().levels.size(); ++i) {
    // The place in the list gives the level number, from 1, so two entries of the same length are
    // still two levels.
    trials += level_lines(second, static_cast<int>(i) + 1, GetParam().levels[i].first, GetParam().levels[i].second);
  }
  // The session row itself reports no answers, so the span can come only from the trial rows.
  const Summary summary = summary_of(session_header + session_line(second, 0, 0), trials);
  ASSERT_EQ(summary.recent.size(), 1u);
  EXPECT_EQ(summary.recent[0].span, GetParam().span);
}

// Each level is judged alone. In LongerFailureAfter the two levels of length 5 have two right
// answers each; added up they would reach four and give 5, but the span stays 4. Four right are
// enough even without a fifth answer, whereas three of five at length 3 give no span at all.
INSTANTIATE_TEST_SUITE_P(
    Edges, SpanRule,
    testing::Values(SpanCase{"FourOfFiveCounts", {{3, "RRRRR"}, {4, "RARRR"}}, 4},
                    SpanCase{"ThreeOfFiveDoesNot", {{3, "RRRRR"}, {4, "RARSR"}}, 3},
                    SpanCase{"ThreeOfFiveAtTheFirstLevel", {{3, "RRSTR"}}, std::nullopt},
                    // A longer level that failed doesn't hide a shorter one that held.
                    SpanCase{"LongerFailureAfter", {{4, "RRRRA"}, {5, "ARRAA"}, {5, "RSSRA"}}, 4},
                    // The fifth question never answered: four right still count.
                    SpanCase{"AbandonedAfterFourRight", {{3, "RRRRR"}, {4, "RRRR"}}, 4},
                    SpanCase{"NoAnswersRecorded", {}, std::nullopt}),
    [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

TEST(Summary, ARowWrittenTwiceCountsOnce) {
  const std::string level = level_lines(second, 1, 3, "RRRAA");
  // Cuts out the first row with its line end. The length is measured on the other text, which
  // works because the first rows of both are equally long.
  const std::string repeated = level_lines(second, 1, 3, "RRRRR").substr(0, level.find("\r\n") + 2);
  // The first answer again, this time marked right: no fourth right answer.
  const Summary summary = summary_of(session_header + session_line(second, 3, 2), trial_header + level + repeated);
  EXPECT_EQ(summary.recent[0].trials, 5);
  // Three of five right is no span. Had the repeated row counted, there would be four right and a
  // span of 3.
  EXPECT_EQ(summary.recent[0].span, std::nullopt);
}

TEST(Summary, WindowsTodayAndBest) {
  std::string sessions = session_header;
  std::string trials = trial_header;
  // 35 sessions on 35 days, each with one wrong answer, kept in file order
  // except the last two, which finished in the other order.
  std::vector<LocalDateTime> starts;
  // The first thirty fall on 1 to 30 November. The last five would wrap round to 1 to 5 November,
  // so the next line gives them dates in December.
  for (int i = 0; i < 35; ++i) starts.push_back(at(2026, 11, 1 + i % 30, 8));
  for (int i = 30; i < 35; ++i) starts[i] = at(2026, 12, i - 16, 8);  // 12/14 .. 12/18
  // Row 33 now starts on 18 December and row 34 on the 17th, so the order of the file is no longer
  // the order in time.
  std::swap(starts[33], starts[34]);
  for (int i = 0; i < 35; ++i) {
    // The best score comes twice, on 6 and on 21 November.
    const int score = i == 5 ? 77 : i == 20 ? 77 : 40;
    sessions += session_line(starts[i], score, 1);
    trials += level_lines(starts[i], 1, 3, "RRRRS");
  }
  // The last row of the file, but not the latest session: it starts an hour before the other one
  // of 18 December. It has no trial rows.
  sessions += session_line(at(2026, 12, 18, 7), 12, 0, game, "stopped");  // earlier the same day
  const Summary summary = summary_of(sessions, trials);
  // The count covers every session read, while recent holds only the latest thirty of them.
  EXPECT_EQ(summary.session_count, 36);
  ASSERT_EQ(summary.recent.size(), 30u);
  for (std::size_t i = 1; i < summary.recent.size(); ++i) {
    // Stamps have a fixed width and run from year to second, so comparing them as text compares
    // the times. Strictly less also rules out a session listed twice.
    EXPECT_TRUE(stamp(summary.recent[i - 1].started_at) < stamp(summary.recent[i].started_at)) << i;
  }
  EXPECT_EQ(summary.recent.back().started_at, at(2026, 12, 18, 8));
  EXPECT_EQ(summary.today->started_at, at(2026, 12, 18, 8));
  // Of the two 77s, the later one.
  EXPECT_EQ(summary.best->started_at, starts[20]);
  // The last ten sessions, one swap each; the stopped one has no answers.
  EXPECT_EQ(summary.errors.sessions, 10);
  // The last ten by time are the two of 18 December, those of the 14th to the 17th and those of 27
  // to 30 November. Nine of them have one swap each.
  EXPECT_EQ(summary.errors.swapped, 9);
  EXPECT_EQ(summary.unmatched_trials, 0);
}

TEST(Summary, NoTodayAndAnswersWithoutASessionRow) {
  const std::string trials = trial_header + level_lines(first, 1, 3, "RRRRR") + level_lines(second, 1, 3, "RRR");
  const Summary summary = summary_of(session_header + session_line(first, 5, 0), trials, at(2026, 12, 19));
  EXPECT_FALSE(summary.today);
  // The three answers of second have no session row to belong to. They are counted here and not
  // dropped in silence.
  EXPECT_EQ(summary.unmatched_trials, 3);
  // A session the trial record doesn't know: levels cleared from its counts.
  const Summary old = summary_of(session_header + session_line(first, 13, 4), "");
  // 13 right and 4 wrong make 17 answers, and 17 / 5 gives three full levels.
  EXPECT_EQ(old.recent[0].levels_cleared, 3);
  EXPECT_EQ(old.recent[0].trials, 0);
  EXPECT_EQ(old.errors.total(), 0);
  // The session row tells how many answers were wrong but not of which kind, so the four go here
  // and the total of the known kinds stays 0.
  EXPECT_EQ(old.errors.unrecorded, 4);
  EXPECT_EQ(session_figures(old.recent[0], LanguageManager{})[2].value, "기록 없음");
}

TEST(DateLabels, OneADayAndNeverCloserThanTheGap) {
  std::vector<SessionFigures> recent;
  // Three sessions a day for ten days.
  for (int day = 1; day <= 10; ++day) {
    // Day d takes the places 3 * (d - 1) to 3 * (d - 1) + 2, so a label for every day would put
    // them only three places apart.
    for (int hour : {9, 13, 18}) recent.push_back({.started_at = at(2026, 12, day, hour)});
  }
  const std::vector<std::string> labels = date_labels(recent);
  ASSERT_EQ(labels.size(), recent.size());
  std::optional<std::size_t> last;
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].empty()) continue;
    if (last) {
      // Measured in sessions and not in days, because the chart gives each session a place of its
      // own.
      EXPECT_GE(i - *last, static_cast<std::size_t>(DATE_LABEL_GAP)) << i;
    }
    last = i;
    shown.push_back(labels[i]);
  }
  // Going back from the last session seven at a time gives the places 29, 22, 15, 8 and 1, which
  // fall on exactly these days.
  EXPECT_EQ(shown, (std::vector<std::string>{"12/1", "12/3", "12/6", "12/8", "12/10"}));
}

TEST(ErrorSentence, NamesTheCommonestKindOrNone) {
  const LanguageManager texts;
  // A kind is named only if it is ahead of the others; 2, 2 and 1 make a tie at the top and so a
  // mixed pattern. Unrecorded answers decide the sentence only when no kind is known: one answer
  // as shown outweighs two unrecorded ones.
  const struct {
    ErrorPattern errors;
    const char* key;
  } cases[] = {
      {{.sessions = 3}, "progress_errors_none"},
      // Wrong answers from before the trial record: their kind is unknown, not absent.
      {{.sessions = 3, .unrecorded = 2}, "progress_errors_unrecorded"},
      {{.sessions = 3, .as_shown = 1, .unrecorded = 2}, "progress_errors_as_shown"},
      {{.sessions = 3, .as_shown = 4, .swapped = 1, .rotated = 1}, "progress_errors_as_shown"},
      {{.sessions = 3, .as_shown = 0, .swapped = 2, .rotated = 1}, "progress_errors_swapped"},
      {{.sessions = 3, .as_shown = 2, .swapped = 2, .rotated = 1}, "progress_errors_mixed"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_sentence(c.errors, texts), texts.get_text(c.key)) << c.key;
}

// --- The files on disk and the page's JSON ---

TEST(LoadSummary, MissingFilesAreNoRecordsAndAnUnreadableOneIsNamed) {
  test_support::TempDir dir;
  // A folder without either file is how a first start looks, so it must give an empty summary and
  // no error.
  const Loaded nothing = load_summary(dir.path().string(), game, second);
  EXPECT_TRUE(nothing.summary.empty());
  EXPECT_FALSE(nothing.error);

  // The stream is a temporary and closes at the end of the statement, so the rows are on disk
  // before load_summary reads them.
  std::ofstream(dir / shared::sessions_file_name(game), std::ios::binary) << session_header << session_line(second, 3, 2);
  std::filesystem::create_directory(dir / shared::trials_file_name(game));  // in the file's place
  const Loaded partly = load_summary(dir.path().string(), game, second);
  // The sessions file is fine, so its row still counts although the trial record beside it failed.
  EXPECT_EQ(partly.summary.session_count, 1);
  ASSERT_TRUE(partly.error);
  EXPECT_NE(partly.error->find(shared::trials_file_name(game)), std::string::npos) << *partly.error;
}

// A start left by Escape before any answer: on the chart and in the count,
// but it neither becomes today's session nor the best, whichever it follows.
TEST(Summary, ASessionWithoutAnAnswerIsNoDaysOrBestSession) {
  const LocalDateTime morning = at(2026, 12, 18, 9);
  const LocalDateTime later = at(2026, 12, 18, 11);
  // The unanswered session is the latest and the last in the file, so picking today's session by
  // time alone would take it.
  const std::string sessions = session_header + session_line(first, 0, 3) + session_line(morning, 4, 1) +
                               session_line(later, 0, 0, game, "stopped");
  // With no trial text, whether a session has answers must be told from the right and wrong counts
  // in its row.
  const Summary summary = summary_of(sessions, "");
  EXPECT_EQ(summary.session_count, 3);
  EXPECT_EQ(summary.recent.size(), 3u);
  ASSERT_TRUE(summary.today);
  EXPECT_EQ(summary.today->started_at, morning);
  ASSERT_TRUE(summary.best);
  EXPECT_EQ(summary.best->started_at, morning);
  // Only unanswered sessions: nothing to show for today or as the best.
  const Summary none = summary_of(session_header + session_line(later, 0, 0, game, "stopped"), "");
  // The session was played, so the summary isn't empty, even though it has nothing to show for
  // today or as the best.
  EXPECT_FALSE(none.empty());
  EXPECT_FALSE(none.today);
  EXPECT_FALSE(none.best);
  // A session of only wrong answers has answers: it can be the best of zeros.
  const Summary wrong_only = summary_of(session_header + session_line(first, 0, 2), "");
  ASSERT_TRUE(wrong_only.best);
  EXPECT_EQ(wrong_only.best->started_at, first);
}

TEST(Summary, ChartAxesScaleToTheSessionsShown) {
  struct Case {
    std::vector<std::pair<int, int>> sessions;  // score, levels cleared
    tellavo::progress::ChartAxes axes;
  };
  // The score axis goes up to the next ten, at least 10 and at most 100: 11 needs 20, and 47 needs
  // 50. In each case the levels axis is a fifth of it, as a level has five questions, so both
  // scales share their grid lines.
  const std::vector<Case> cases{
      {{}, {10, 2}},
      {{{0, 0}}, {10, 2}},
      {{{3, 1}, {6, 1}}, {10, 2}},
      {{{10, 2}}, {10, 2}},
      {{{11, 3}}, {20, 4}},
      {{{47, 9}, {5, 1}}, {50, 10}},
      {{{100, 20}}, {100, 20}},
      {{{250, 40}}, {100, 20}},  // a hand-edited row above the game's own top
  };
  for (const Case& c : cases) {
    std::vector<SessionFigures> shown;
    for (const auto& [score, levels] : c.sessions) shown.push_back({.score = score, .levels_cleared = levels});
    const auto axes = tellavo::progress::chart_axes(shown);
    // Prints -1 where the case has no sessions, because there is no first score to read.
    EXPECT_EQ(axes, c.axes) << c.sessions.size() << " sessions, first score "
                            << (c.sessions.empty() ? -1 : c.sessions[0].first);
  }
}

TEST(SummaryJson, ReadsBackInPython) {
  // Five answers of 1500 ms and five of 2500 ms: the middle two differ, and their mean is the 2000
  // expected below. The only wrong answer is one left as shown, which gives the counts 1, 0 and 0.
  const std::string trials = trial_header + level_lines(first, 1, 3, "RRRRA", 1500) + level_lines(first, 2, 3, "RRRRR", 2500);
  // The second session starts on the default today but has no answers, so today comes out as None,
  // while the session keeps its place on the chart and its date label.
  const Summary summary = summary_of(session_header + session_line(first, 9, 1) + session_line(second, 0, 0), trials);
  const std::string text = tellavo::json::to_text(summary_json(summary, LanguageManager{}));
  const std::string out = test_support::python_json(
      text,
      "[v['empty'], v['chart']['slots'], v['chart']['scoreMax'], v['chart']['levelsMax'], len(v['sessions']), "
      "v['sessions'][0]['title'], v['sessions'][0]['dateLabel'], v['sessions'][1]['dateLabel'], "
      "v['sessions'][0]['span'], v['sessions'][0]['medianAnswerMs'], v['sessions'][1]['span'], "
      "[f['value'] for f in v['sessions'][0]['figures']], v['today'], v['best']['score'], "
      "[c['count'] for c in v['errors']['counts']], v['errors']['sentence'], v['texts']['title']]");
  EXPECT_EQ(out,
            "[False, 30, 10, 2, 2, '12월 17일 9:00', '', '12/18', 3, 2000, None, "
            "['9점', '2단계', '3자리', '2.0초'], None, 9, [1, 0, 0], "
            "'틀린 답은 주로 숫자를 뒤집지 않고 그대로 고른 것입니다.', '지난 기록']");
}

}  // namespace
