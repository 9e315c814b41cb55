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
  explicit TinyContent(std::vector<Level> levels) : _levels(std::move(levels)) {}

  void start_level(int level_index) override {
    _level = level_index;
    _trial = 0;
    _score = 0;
  }
  const tellavo::Trial& get_current_trial() const override { return _levels[_level].trials[_trial]; }
  bool check_answer(int option_index) override {
    const bool right = option_index == get_current_trial().correct_index;
    if (right) ++_score;
    return right;
  }
  bool next_trial() override {
    if (_trial + 1 >= static_cast<int>(_levels[_level].trials.size())) return false;
    ++_trial;
    return true;
  }
  bool is_last_level() const override { return _level + 1 >= static_cast<int>(_levels.size()); }
  void next_level() override { ++_level; }
  tellavo::LevelInfo get_level_info() const override {
    return {_level + 1, _trial + 1, static_cast<int>(_levels[_level].trials.size()), _score};
  }
  int current_level() const override { return _level; }
  std::vector<tellavo::StudyScreen> study_screens() const override { return _levels[_level].study; }

 private:
  std::vector<Level> _levels;
  int _level = 0;
  int _trial = 0;
  int _score = 0;
};

}  // namespace test_support
