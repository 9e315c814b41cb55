// A small content of the tests' own, for the engine's branches the digit game
// never takes: level study screens, a picture as the prompt, pictures as options.
#pragma once

#include <utility>
#include <vector>

#include "question_set.hpp"

namespace test_support {

class TinyContent : public tellavo::QuestionSet {
 public:
  struct Level {
    std::vector<tellavo::StudyScreen> study;
    std::vector<tellavo::Trial> trials;
  };
  explicit TinyContent(std::vector<Level> levels) : levels_(std::move(levels)) {}

  void start_level(int level_index) override {
    level_ = level_index;
    trial_ = 0;
    score_ = 0;
  }
  const tellavo::Trial& get_current_trial() const override { return levels_[level_].trials[trial_]; }
  bool check_answer(int option_index) override {
    const bool right = option_index == get_current_trial().correct_index;
    if (right) ++score_;
    return right;
  }
  bool next_trial() override {
    if (trial_ + 1 >= static_cast<int>(levels_[level_].trials.size())) return false;
    ++trial_;
    return true;
  }
  bool is_last_level() const override { return level_ + 1 >= static_cast<int>(levels_.size()); }
  void next_level() override { ++level_; }
  tellavo::LevelInfo get_level_info() const override {
    return {level_ + 1, trial_ + 1, static_cast<int>(levels_[level_].trials.size()), score_};
  }
  int current_level() const override { return level_; }
  std::vector<tellavo::StudyScreen> study_screens() const override { return levels_[level_].study; }

 private:
  std::vector<Level> levels_;
  int level_ = 0;
  int trial_ = 0;
  int score_ = 0;
};

}  // namespace test_support
