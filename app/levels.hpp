// Tellavo's questions: five backward-digit trials per level, with three
// confusable wrong options (as shown, first two swapped, rotated left).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "question_set.hpp"

namespace tellavo {

inline constexpr const char* PROMPT_TEXT = "이 숫자를 거꾸로 하면?";

using RandomEngine = std::mt19937_64;

// "5 - 2 - 8"
std::string render(const std::vector<int>& digits);

// Four option texts in a uniformly random order, exactly one the reversed rendering.
std::vector<std::string> _make_options(const std::vector<int>& digits, RandomEngine& rng);

// How `option` was built from `digits`: "reversed" (the answer), "as_shown",
// "swapped" (reversed, first two exchanged), "rotated" (reversed, rotated
// left by one), or "other".
std::string option_kind(const std::vector<int>& digits, const std::string& option);

// correct_index is where the reversed rendering stands in `options`;
// option_kinds says how each option was built.
Trial make_trial(const std::vector<int>& digits, std::vector<std::string> options);

// `length` distinct digits from 1 to 9, every ordered selection equally likely.
std::vector<int> draw_digits(int length, RandomEngine& rng);

class LevelManager : public QuestionSet {
 public:
  // Seeded from std::random_device.
  LevelManager();
  explicit LevelManager(RandomEngine rng);

  void start_level(int level_index) override;
  // Before the first start_level: an empty Trial with no options.
  const Trial& get_current_trial() const override;
  bool check_answer(int option_index) override;
  bool next_trial() override;
  bool is_last_level() const override;
  void next_level() override;
  LevelInfo get_level_info() const override;
  int current_level() const override { return _current_level; }
  std::vector<StudyScreen> study_screens() const override { return _study_screens; }

  const std::vector<Trial>& trials() const { return _trials; }

 private:
  RandomEngine _rng;
  int _current_level = 0;
  int _current_trial_index = 0;
  int _score = 0;
  std::vector<Trial> _trials;
  std::vector<StudyScreen> _study_screens;
};

}  // namespace tellavo
