// The backward-digit content: level settings, the rendering of digits, the
// distractor rule over every possible sequence, the uniformity of the draws
// and shuffles, and the level manager's walk through a level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "constants.hpp"
#include "levels.hpp"
#include "question_set.hpp"

namespace {

using tellavo::LevelInfo;
using tellavo::LevelManager;
using tellavo::RandomEngine;
using tellavo::Trial;

// Takes its argument by value, so the caller's sequence keeps its order.
std::vector<int> reversed(std::vector<int> digits) {
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// The chi-square value a correct program exceeds with probability about 1e-6
// (Wilson-Hilferty approximation, z = 4.753).
double chi_square_limit(int degrees_of_freedom) {
  // With 3 degrees of freedom the term is about 2.22 and the limit about 32.8. The seeded tests
  // compare their statistic with this bound, which leaves room for ordinary random spread.
  const double k = degrees_of_freedom;
  const double z = 4.753;
  const double term = 1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k));
  return k * term * term * term;
}

// Counts against one common expected count per cell; every cell must be listed.
double chi_square(const std::vector<long>& observed, double expected) {
  // Equal counts give 0, and the sum grows with the square of each deviation. A cell that was
  // never hit adds a full `expected`, but only if the caller passes it as 0; leaving it out would
  // hide the gap.
  double sum = 0;
  for (long count : observed) sum += (count - expected) * (count - expected) / expected;
  return sum;
}

// Every sequence of `length` distinct digits from 1 to 9.
void for_each_sequence(int length, std::vector<int>& prefix, const std::function<void(const std::vector<int>&)>& visit) {
  // The visitor gets the working vector itself, which changes again after the call, so it must
  // copy whatever it wants to keep.
  if (static_cast<int>(prefix.size()) == length) {
    visit(prefix);
    return;
  }
  for (int digit = 1; digit <= 9; ++digit) {
    // Skipping digits already in the prefix keeps them distinct. With length 3 that leaves 9 x 8 x
    // 7 = 504 sequences.
    if (std::find(prefix.begin(), prefix.end(), digit) != prefix.end()) continue;
    prefix.push_back(digit);
    for_each_sequence(length, prefix, visit);
    // Undoes the push before the next digit is tried, so the caller's prefix is back to its
    // starting content when the recursion returns.
    prefix.pop_back();
  }
}

void expect_valid_digits(const std::vector<int>& digits, int length) {
  // A failed ASSERT leaves only this helper; the calling test goes on with its next sequence.
  ASSERT_EQ(static_cast<int>(digits.size()), length);
  // The set drops repeats, so an equal size means that all digits differ.
  std::set<int> distinct(digits.begin(), digits.end());
  EXPECT_EQ(distinct.size(), digits.size()) << tellavo::render(digits);
  for (int digit : digits) {
    EXPECT_GE(digit, 1) << tellavo::render(digits);
    EXPECT_LE(digit, 9) << tellavo::render(digits);
  }
}

TEST(LevelSettings, Constants) {
  EXPECT_EQ(tellavo::TOTAL_LEVELS, 20);
  EXPECT_EQ(tellavo::TRIALS_PER_LEVEL, 5);
  EXPECT_EQ(tellavo::OPTION_COUNT, 4);
}

TEST(LevelSettings, LengthGrowsAtTheBoundaries) {
  // Each pair sits at an edge of a five-level band. Index 25 lies beyond the last level and still
  // expects 6, where 3 + 25 / 5 would give 8, so the length has a ceiling.
  const std::vector<std::pair<int, int>> cases{
      {0, 3}, {4, 3}, {5, 4}, {9, 4}, {10, 5}, {14, 5}, {15, 6}, {19, 6}, {25, 6}};
  for (const auto& [level_index, length] : cases) {
    EXPECT_EQ(tellavo::get_level_config(level_index).length, length) << "level index " << level_index;
  }
  // Within the real levels the plain formula holds, with integer division: index 14 gives 3 + 2 =
  // 5 and index 15 gives 3 + 3 = 6.
  for (int level_index = 0; level_index < tellavo::TOTAL_LEVELS; ++level_index) {
    EXPECT_EQ(tellavo::get_level_config(level_index).length, 3 + level_index / 5) << "level index " << level_index;
  }
}

// The separator stands only between digits, so one digit has none and an empty list gives an empty
// string. The trials compare options as these strings, which makes the exact spacing matter.
TEST(DigitRender, JoinsDigitsWithSpacedHyphens) {
  EXPECT_EQ(tellavo::render({5, 2, 8}), "5 - 2 - 8");
  EXPECT_EQ(tellavo::render({1, 2, 3, 4, 5, 6}), "1 - 2 - 3 - 4 - 5 - 6");
  EXPECT_EQ(tellavo::render({7}), "7");
  EXPECT_EQ(tellavo::render({}), "");
}

// For 5 2 8 the reversal is 8 2 5. Exchanging its first two digits gives 2 8 5, rotating it left
// gives 2 5 8, and the sequence as shown is the fourth option.
TEST(DigitTrial, TheGuideExample) {
  RandomEngine rng(1);
  const Trial trial = tellavo::make_trial({5, 2, 8}, tellavo::_make_options({5, 2, 8}, rng));
  EXPECT_EQ(trial.answer, "8 - 2 - 5");
  EXPECT_EQ(trial.study_text, "5 - 2 - 8");
  EXPECT_EQ(trial.prompt, "이 숫자를 거꾸로 하면?");
  EXPECT_EQ(trial.image, "");
  EXPECT_TRUE(trial.option_images.empty());
  EXPECT_EQ(trial.digits, (std::vector<int>{5, 2, 8}));
  // The options come back shuffled, so a sorted copy is compared and the trial keeps its own order
  // for the index check below.
  std::vector<std::string> options = trial.options;
  std::sort(options.begin(), options.end());
  EXPECT_EQ(options, (std::vector<std::string>{"2 - 5 - 8", "2 - 8 - 5", "5 - 2 - 8", "8 - 2 - 5"}));
  ASSERT_GE(trial.correct_index, 0);
  ASSERT_LT(trial.correct_index, 4);
  EXPECT_EQ(trial.options[trial.correct_index], "8 - 2 - 5");
}

// Here the options are handed in, so no shuffle is involved: make_trial must keep their order and
// find the answer, "3 - 2 - 1", at index 2. The kinds run parallel to the options.
TEST(DigitTrial, CorrectIndexFollowsTheAnswer) {
  const Trial trial = tellavo::make_trial({1, 2, 3}, {"1 - 2 - 3", "2 - 1 - 3", "3 - 2 - 1", "2 - 3 - 1"});
  EXPECT_EQ(trial.correct_index, 2);
  EXPECT_EQ(trial.options, (std::vector<std::string>{"1 - 2 - 3", "2 - 1 - 3", "3 - 2 - 1", "2 - 3 - 1"}));
  EXPECT_EQ(trial.option_kinds, (std::vector<std::string>{"as_shown", "rotated", "reversed", "swapped"}));
  // A text that matches none of the four constructions gets the kind "other" and no error.
  EXPECT_EQ(tellavo::option_kind({1, 2, 3}, "1 - 3 - 2"), "other");
}

// The wrong options are exactly: as shown, reversed with the first two
// exchanged, reversed rotated left by one. Checked for all 79,128 sequences.
TEST(DigitOptions, DistractorRuleHoldsForEverySequence) {
  // The fixed seed starts each run of the test from the same engine state.
  RandomEngine rng(20240531);
  std::vector<long> answer_positions(4, 0);
  long sequences = 0;
  for (int length = 3; length <= 6; ++length) {
    long of_length = 0;
    std::vector<int> prefix;
    for_each_sequence(length, prefix, [&](const std::vector<int>& digits) {
      // Counted before the assertions, because a failed ASSERT returns from this one call of the
      // lambda only and the walk continues.
      ++of_length;
      const std::vector<int> back = reversed(digits);
      // The wrong options are built here independently of the code under test. For 5 2 8, back is
      // 8 2 5, swapped 2 8 5 and rotated 2 5 8.
      std::vector<int> swapped = back;
      std::swap(swapped[0], swapped[1]);
      std::vector<int> rotated(back.begin() + 1, back.end());
      rotated.push_back(back.front());
      const std::string answer = tellavo::render(back);
      std::set<std::string> wrong{tellavo::render(digits), tellavo::render(swapped), tellavo::render(rotated)};
      // Three entries in the set prove that the wrong options differ from each other, and the next
      // line that none equals the answer. This needs at least three digits: with two, the
      // exchanged reversal would be the sequence as shown.
      ASSERT_EQ(wrong.size(), 3u) << tellavo::render(digits);
      ASSERT_EQ(wrong.count(answer), 0u) << tellavo::render(digits);

      const std::vector<std::string> options = tellavo::_make_options(digits, rng);
      ASSERT_EQ(options.size(), 4u) << tellavo::render(digits);
      const Trial trial = tellavo::make_trial(digits, options);
      ASSERT_GE(trial.correct_index, 0);
      ASSERT_LT(trial.correct_index, 4);
      ASSERT_EQ(trial.options[trial.correct_index], answer);
      ASSERT_EQ(trial.answer, answer);
      ASSERT_EQ(trial.study_text, tellavo::render(digits));
      // Collecting the other three into a set ignores their shuffled order, while a duplicate
      // would make the set too small to equal `wrong`.
      std::set<std::string> others;
      for (int i = 0; i < 4; ++i) {
        if (i != trial.correct_index) others.insert(trial.options[i]);
      }
      ASSERT_EQ(others, wrong) << tellavo::render(digits);
      // Ties each kind name to the text it must label, so a label on the wrong option fails even
      // when the options themselves are right.
      const std::map<std::string, std::string> built{{"reversed", answer},
                                                     {"as_shown", tellavo::render(digits)},
                                                     {"swapped", tellavo::render(swapped)},
                                                     {"rotated", tellavo::render(rotated)}};
      ASSERT_EQ(trial.option_kinds.size(), 4u);
      ASSERT_EQ(std::set<std::string>(trial.option_kinds.begin(), trial.option_kinds.end()).size(), 4u);
      // at() throws on a kind outside these four, so "other" cannot pass unnoticed.
      for (int i = 0; i < 4; ++i) ASSERT_EQ(built.at(trial.option_kinds[i]), trial.options[i]);
      ++answer_positions[trial.correct_index];
    });
    // The products 9 x 8 x 7, then x 6, x 5 and x 4, stored from length 3 upwards. They confirm
    // that the walk reached every sequence.
    const long expected[] = {504, 3024, 15120, 60480};
    EXPECT_EQ(of_length, expected[length - 3]);
    sequences += of_length;
  }
  EXPECT_EQ(sequences, 79128);
  // With 79,128 sequences each of the four positions expects 19,782 answers. The counts add up to
  // a fixed total, so three of them are free.
  EXPECT_LT(chi_square(answer_positions, sequences / 4.0), chi_square_limit(3));
}

// Four different options have 4! = 24 orders, and 24,000 runs expect 1,000 of each. Testing whole
// orders also catches a shuffle that spreads the answer evenly but favours some arrangements of
// the rest.
TEST(DigitOptions, FinalOrderIsAUniformPermutation) {
  RandomEngine rng(7);
  const std::vector<int> digits{5, 2, 8};
  std::map<std::vector<std::string>, long> seen;
  const long runs = 24 * 1000;
  for (long i = 0; i < runs; ++i) ++seen[tellavo::_make_options(digits, rng)];
  // The map holds only orders that came up, so all 24 must be present before the counts go to
  // chi_square.
  ASSERT_EQ(seen.size(), 24u);
  std::vector<long> counts;
  for (const auto& [order, count] : seen) counts.push_back(count);
  EXPECT_LT(chi_square(counts, runs / 24.0), chi_square_limit(23));
}

TEST(DigitDraw, DigitsAreDistinctAndNeverZero) {
  RandomEngine rng(3);
  for (int length = 3; length <= 6; ++length) {
    for (int i = 0; i < 2000; ++i) expect_valid_digits(tellavo::draw_digits(length, rng), length);
  }
}

TEST(DigitDraw, EveryDigitAndEveryPositionIsUniform) {
  RandomEngine rng(11);
  for (int length = 3; length <= 6; ++length) {
    const long draws = 18000;
    std::vector<long> per_digit(9, 0);
    // One flat table with nine cells per position: digit 4 at position 2 is counted in cell 2 * 9
    // + 3 = 21.
    std::vector<long> per_position_digit(9 * length, 0);
    for (long i = 0; i < draws; ++i) {
      const std::vector<int> digits = tellavo::draw_digits(length, rng);
      for (int position = 0; position < length; ++position) {
        ++per_digit[digits[position] - 1];
        ++per_position_digit[position * 9 + digits[position] - 1];
      }
    }
    // At length 3 the 18,000 draws give 54,000 digits, so 6,000 per digit. Digits within a draw
    // cannot repeat, so these counts spread less than independent ones would, and the limit is on
    // the generous side.
    EXPECT_LT(chi_square(per_digit, draws * length / 9.0), chi_square_limit(8)) << "length " << length;
    // Each position expects 18,000 / 9 = 2,000 per digit. Its nine counts sum to the number of
    // draws, which leaves eight free per position.
    EXPECT_LT(chi_square(per_position_digit, draws / 9.0), chi_square_limit(8 * length)) << "length " << length;
  }
}

// Even digits and even positions could still hide a link between positions, so this test counts
// whole sequences: 504 possible ones at 100 expected draws each.
TEST(DigitDraw, EveryOrderedSelectionIsEquallyLikely) {
  RandomEngine rng(5);
  std::map<std::vector<int>, long> seen;
  const long draws = 504 * 100;
  for (long i = 0; i < draws; ++i) ++seen[tellavo::draw_digits(3, rng)];
  ASSERT_EQ(seen.size(), 504u);
  std::vector<long> counts;
  for (const auto& [digits, count] : seen) counts.push_back(count);
  EXPECT_LT(chi_square(counts, draws / 504.0), chi_square_limit(503));
}

// Before start_level there are no questions, yet the current trial can be read and an answer
// checked: the trial has no options and the answer is wrong. The info counts level and question
// from 1, although current_level() starts at 0.
TEST(LevelManager, StartsEmpty) {
  LevelManager manager{RandomEngine(1)};
  EXPECT_EQ(manager.current_level(), 0);
  EXPECT_TRUE(manager.trials().empty());
  EXPECT_TRUE(manager.study_screens().empty());
  EXPECT_TRUE(manager.get_current_trial().options.empty());
  EXPECT_FALSE(manager.check_answer(0));
  EXPECT_EQ(manager.get_level_info(), (LevelInfo{.level = 1, .question = 1, .total_questions = 0, .score = 0}));
}

// One manager runs through all the levels, so each start must replace the questions of the level
// before it and not add to them.
TEST(LevelManager, EveryLevelStartsWithFiveFreshQuestions) {
  LevelManager manager{RandomEngine(2)};
  for (int level = 0; level < tellavo::TOTAL_LEVELS; ++level) {
    manager.start_level(level);
    EXPECT_EQ(manager.current_level(), level);
    EXPECT_EQ(manager.get_level_info(), (LevelInfo{.level = level + 1, .question = 1, .total_questions = 5, .score = 0}));
    EXPECT_TRUE(manager.study_screens().empty());
    ASSERT_EQ(manager.trials().size(), 5u);
    const int length = tellavo::get_level_config(level).length;
    for (const Trial& trial : manager.trials()) {
      expect_valid_digits(trial.digits, length);
      EXPECT_EQ(trial.study_text, tellavo::render(trial.digits));
      EXPECT_EQ(trial.answer, tellavo::render(reversed(trial.digits)));
      EXPECT_EQ(trial.prompt, tellavo::PROMPT_TEXT);
      EXPECT_EQ(trial.image, "");
      ASSERT_EQ(trial.options.size(), 4u);
      EXPECT_EQ(trial.options[trial.correct_index], trial.answer);
    }
    EXPECT_EQ(manager.get_current_trial().study_text, manager.trials().front().study_text);
  }
}

TEST(LevelManager, RestartingALevelDrawsNewQuestions) {
  LevelManager manager{RandomEngine(4)};
  manager.start_level(3);
  std::vector<std::vector<int>> first;
  for (const Trial& trial : manager.trials()) first.push_back(trial.digits);
  // A right answer and a step forward move the score and the question off their starting values,
  // so the last check shows that the restart resets them.
  manager.check_answer(manager.get_current_trial().correct_index);
  manager.next_trial();
  manager.start_level(3);
  std::vector<std::vector<int>> second;
  for (const Trial& trial : manager.trials()) second.push_back(trial.digits);
  // Level index 3 uses three digits, so two sets of five questions would be equal by chance with
  // probability (1/504)^5.
  EXPECT_NE(first, second);
  EXPECT_EQ(manager.get_level_info(), (LevelInfo{.level = 4, .question = 1, .total_questions = 5, .score = 0}));
}

TEST(LevelManager, WalksThroughALevel) {
  LevelManager manager{RandomEngine(6)};
  manager.start_level(7);
  int expected_score = 0;
  for (int question = 1; question <= 5; ++question) {
    EXPECT_EQ(manager.get_level_info().question, question);
    const Trial& trial = manager.get_current_trial();
    // Compares addresses: the current trial is a reference into the manager's own list and not a
    // copy.
    EXPECT_EQ(&trial, &manager.trials()[question - 1]);
    // Odd questions are answered right and even ones with the next option, where % 4 wraps index 3
    // to 0.
    const int pick = question % 2 == 1 ? trial.correct_index : (trial.correct_index + 1) % 4;
    EXPECT_EQ(manager.check_answer(pick), question % 2 == 1);
    if (question % 2 == 1) ++expected_score;
    EXPECT_EQ(manager.get_level_info().score, expected_score);
    // next_trial() returns true while another question follows, so the call after the fifth
    // returns false.
    EXPECT_EQ(manager.next_trial(), question < 5);
  }
  // The question number runs one past the total after the last step, and the score of 3 comes from
  // questions 1, 3 and 5.
  EXPECT_EQ(manager.get_level_info(), (LevelInfo{.level = 8, .question = 6, .total_questions = 5, .score = 3}));
  // Past the end the current trial stays on the last question, so it can still be read.
  EXPECT_EQ(&manager.get_current_trial(), &manager.trials().back());
}

// check_answer neither moves on nor remembers that a question was answered: two right calls on one
// question score 2. A caller that wants one point per question must call it once. Indexes outside
// the options count as wrong and leave the score alone.
TEST(LevelManager, CheckAnswerCountsEveryCall) {
  LevelManager manager{RandomEngine(8)};
  manager.start_level(0);
  const int right = manager.get_current_trial().correct_index;
  EXPECT_TRUE(manager.check_answer(right));
  EXPECT_TRUE(manager.check_answer(right));
  EXPECT_EQ(manager.get_level_info().score, 2);
  EXPECT_EQ(manager.get_level_info().question, 1);
  EXPECT_FALSE(manager.check_answer(-1));
  EXPECT_FALSE(manager.check_answer(4));
  EXPECT_FALSE(manager.check_answer(99));
  EXPECT_EQ(manager.get_level_info().score, 2);
}

TEST(LevelManager, LastLevelIsTheTwentieth) {
  LevelManager manager{RandomEngine(9)};
  for (int level = 0; level < tellavo::TOTAL_LEVELS; ++level) {
    manager.start_level(level);
    EXPECT_EQ(manager.is_last_level(), level == 19) << "level index " << level;
  }
}

TEST(LevelManager, NextLevelMovesOnlyTheIndex) {
  LevelManager manager{RandomEngine(10)};
  manager.start_level(0);
  manager.check_answer(manager.get_current_trial().correct_index);
  for (int i = 0; i < 5; ++i) manager.next_trial();
  // A copy, so that the later comparison is made with the old questions and not with the manager's
  // current list.
  const std::vector<Trial> before = manager.trials();
  // Only the index changes here. The old questions, the score and question number 6 remain until
  // start_level() is called, so showing the level info between the two calls would mix both
  // levels.
  manager.next_level();
  EXPECT_EQ(manager.current_level(), 1);
  EXPECT_EQ(manager.get_level_info(), (LevelInfo{.level = 2, .question = 6, .total_questions = 5, .score = 1}));
  ASSERT_EQ(manager.trials().size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(manager.trials()[i].study_text, before[i].study_text);
  manager.start_level(manager.current_level());
  EXPECT_EQ(manager.get_level_info(), (LevelInfo{.level = 2, .question = 1, .total_questions = 5, .score = 0}));
  // Walking level by level, as the engine does, reaches the last level at index 19.
  while (!manager.is_last_level()) {
    manager.next_level();
    manager.start_level(manager.current_level());
  }
  EXPECT_EQ(manager.current_level(), 19);
  // Index 19 gives 3 + 19 / 5 = 6 digits.
  EXPECT_EQ(manager.trials().front().digits.size(), 6u);
}

// Through the engine's contract, as ChoiceGame holds it.
TEST(LevelManager, AnswersPositionsAreUniformThroughTheContract) {
  LevelManager concrete{RandomEngine(12)};
  // The loop below uses only this reference, so start_level, get_current_trial and next_trial are
  // reached through the QuestionSet interface.
  tellavo::QuestionSet& questions = concrete;
  std::vector<long> positions(4, 0);
  std::vector<long> per_position_digit(9 * 6, 0);
  const int levels = 4000;
  for (int i = 0; i < levels; ++i) {
    // Cycles through indexes 15 to 19, which all have six digits, so the 9 x 6 table fits each
    // trial.
    questions.start_level(15 + i % 5);
    // The body runs before next_trial() is asked, so the fifth question is counted even though the
    // call after it returns false.
    do {
      const Trial& trial = questions.get_current_trial();
      ++positions[trial.correct_index];
      for (int p = 0; p < 6; ++p) ++per_position_digit[p * 9 + trial.digits[p] - 1];
    } while (questions.next_trial());
  }
  // 4,000 levels of five questions make 20,000 trials: 5,000 per answer position and about 2,222
  // per digit at each place. Six places with eight free counts each give the 48 below.
  const double trials = levels * 5.0;
  EXPECT_LT(chi_square(positions, trials / 4), chi_square_limit(3));
  EXPECT_LT(chi_square(per_position_digit, trials / 9), chi_square_limit(48));
  EXPECT_TRUE(questions.study_screens().empty());
}

// Neither manager gets an engine, so equal questions would mean that both began from the same
// state. The last level is used because its six-digit sequences make a chance match least likely.
TEST(LevelManager, DefaultConstructionSeedsFromTheDevice) {
  LevelManager first;
  LevelManager second;
  first.start_level(19);
  second.start_level(19);
  std::vector<std::vector<int>> a, b;
  for (const Trial& trial : first.trials()) a.push_back(trial.digits);
  for (const Trial& trial : second.trials()) b.push_back(trial.digits);
  EXPECT_NE(a, b);  // equal by chance with probability (1/60480)^5
}

}  // namespace
