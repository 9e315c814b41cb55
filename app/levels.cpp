// Tellavo's question source: draws the digits of each level, builds the four
// options of each question and walks the five questions of a level.
#include "levels.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <numeric>

#include "constants.hpp"

namespace tellavo {

LevelConfig get_level_config(int level_index) {
  if (level_index <= 4) return {.length = 3};
  if (level_index <= 9) return {.length = 4};
  if (level_index <= 14) return {.length = 5};
  return {.length = 6};
}

std::string render(const std::vector<int>& digits) {
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0) text += " - ";
    text += std::to_string(digits[i]);
  }
  return text;
}

std::vector<int> draw_digits(int length, RandomEngine& rng) {
  std::array<int, 9> pool{};
  std::iota(pool.begin(), pool.end(), 1);
  const int count = std::clamp(length, 0, static_cast<int>(pool.size()));
  // A partial Fisher-Yates shuffle: position i takes a uniform pick among the
  // digits not yet used, so every ordered selection is equally likely.
  for (int i = 0; i < count; ++i) {
    std::uniform_int_distribution<int> pick(i, static_cast<int>(pool.size()) - 1);
    std::swap(pool[i], pool[pick(rng)]);
  }
  return {pool.begin(), pool.begin() + count};
}

std::vector<std::string> _make_options(const std::vector<int>& digits, RandomEngine& rng) {
  const std::vector<int> reversed(digits.rbegin(), digits.rend());
  const std::string answer = render(reversed);

  std::vector<std::vector<int>> candidates;
  candidates.push_back(digits);
  if (reversed.size() >= 2) {
    std::vector<int> swapped = reversed;
    std::swap(swapped[0], swapped[1]);
    candidates.push_back(swapped);
  }
  if (!reversed.empty()) {
    std::vector<int> rotated = reversed;
    std::rotate(rotated.begin(), rotated.begin() + 1, rotated.end());
    candidates.push_back(rotated);
  }
  for (int i = 0; i < 6; ++i) {
    std::vector<int> shuffled = digits;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    candidates.push_back(shuffled);
  }

  // First occurrences only, the answer left out, the first three kept.
  std::vector<std::string> options;
  std::vector<std::string> seen;
  for (const auto& candidate : candidates) {
    std::string text = render(candidate);
    if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
    seen.push_back(text);
    if (text == answer) continue;
    if (static_cast<int>(options.size()) < OPTION_COUNT - 1) options.push_back(std::move(text));
  }
  options.push_back(answer);
  std::shuffle(options.begin(), options.end(), rng);
  return options;
}

std::string option_kind(const std::vector<int>& digits, const std::string& option) {
  std::vector<int> reversed(digits.rbegin(), digits.rend());
  if (option == render(reversed)) return "reversed";
  if (option == render(digits)) return "as_shown";
  if (reversed.size() >= 2) {
    std::vector<int> swapped = reversed;
    std::swap(swapped[0], swapped[1]);
    if (option == render(swapped)) return "swapped";
  }
  if (!reversed.empty()) {
    std::rotate(reversed.begin(), reversed.begin() + 1, reversed.end());
    if (option == render(reversed)) return "rotated";
  }
  return "other";
}

Trial make_trial(const std::vector<int>& digits, std::vector<std::string> options) {
  const std::string answer = render(std::vector<int>(digits.rbegin(), digits.rend()));
  const auto at = std::find(options.begin(), options.end(), answer);
  // -1 only for options that lack the answer, which _make_options never builds.
  const int correct_index = at == options.end() ? -1 : static_cast<int>(std::distance(options.begin(), at));
  std::vector<std::string> kinds;
  for (const std::string& option : options) kinds.push_back(option_kind(digits, option));
  return Trial{
      .digits = digits,
      .answer = answer,
      .options = std::move(options),
      .correct_index = correct_index,
      .image = "",
      .prompt = PROMPT_TEXT,
      .study_text = render(digits),
      .option_images = {},
      .option_kinds = std::move(kinds),
  };
}

namespace {

RandomEngine seeded_from_device() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
  return RandomEngine(seed);
}

// What get_current_trial() gives before the first start_level: no question.
const Trial no_trial{};

}  // namespace

LevelManager::LevelManager() : _rng(seeded_from_device()) {}

LevelManager::LevelManager(RandomEngine rng) : _rng(std::move(rng)) {}

void LevelManager::start_level(int level_index) {
  _current_level = level_index;
  _current_trial_index = 0;
  _score = 0;
  const LevelConfig config = get_level_config(level_index);
  _trials.clear();
  for (int i = 0; i < TRIALS_PER_LEVEL; ++i) {
    std::vector<int> digits = draw_digits(config.length, _rng);
    std::vector<std::string> options = _make_options(digits, _rng);
    _trials.push_back(make_trial(digits, std::move(options)));
  }
  _study_screens.clear();
}

const Trial& LevelManager::get_current_trial() const {
  if (_trials.empty()) return no_trial;
  // After the level's last next_trial() the index is one past the end and the
  // last question stays current.
  const auto last = _trials.size() - 1;
  return _trials[std::min(static_cast<std::size_t>(_current_trial_index), last)];
}

bool LevelManager::check_answer(int option_index) {
  if (_trials.empty()) return false;
  const bool correct = option_index == get_current_trial().correct_index;
  if (correct) ++_score;
  return correct;
}

bool LevelManager::next_trial() {
  ++_current_trial_index;
  return _current_trial_index < static_cast<int>(_trials.size());
}

bool LevelManager::is_last_level() const { return _current_level >= TOTAL_LEVELS - 1; }

void LevelManager::next_level() { ++_current_level; }

LevelInfo LevelManager::get_level_info() const {
  return LevelInfo{
      .level = _current_level + 1,
      .question = _current_trial_index + 1,
      .total_questions = static_cast<int>(_trials.size()),
      .score = _score,
  };
}

}  // namespace tellavo
