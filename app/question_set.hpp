// The contract between the multiple-choice engine and a game's content.
//
// Every game that reuses ChoiceGame supplies a QuestionSet:
//   start_level(i)      builds level i's questions afresh; study_screens() may then be read
//   get_current_trial() the question on show (only after a level has begun)
//   check_answer(i)     true when option i is right; counts the level score
//   next_trial()        moves on; false when the level is over
//   is_last_level()     true from the last level on
//   next_level()        moves the level index only; start_level begins it
//   get_level_info()    level, question, total_questions and score, as of now
// A Trial must carry prompt, options and correct_index; image, study_text,
// option_images and option_kinds are optional and count as empty when left
// at their defaults.
#pragma once

#include <string>
#include <vector>

namespace tellavo {

struct Trial {
  std::vector<int> digits;       // this game's own: the digits in the order shown
  std::string answer;            // this game's own: the right option's text
  std::vector<std::string> options;
  int correct_index = 0;
  std::string image;             // a picture in assets/icons instead of the prompt
  std::string prompt;
  std::string study_text;        // when set, the question opens with a study phase
  std::vector<std::string> option_images;  // one picture per option, when set
  // How each option was built, for the trial record ("reversed", "as_shown", ...), when set.
  std::vector<std::string> option_kinds;
};

struct StudyScreen {
  std::string title;
  std::vector<std::string> lines;
  std::string image;
};

struct LevelInfo {
  int level = 1;
  int question = 1;
  int total_questions = 0;
  int score = 0;
  friend bool operator==(const LevelInfo&, const LevelInfo&) = default;
};

class QuestionSet {
 public:
  virtual ~QuestionSet() = default;

  virtual void start_level(int level_index) = 0;
  virtual const Trial& get_current_trial() const = 0;
  virtual bool check_answer(int option_index) = 0;
  virtual bool next_trial() = 0;
  virtual bool is_last_level() const = 0;
  virtual void next_level() = 0;
  virtual LevelInfo get_level_info() const = 0;

  virtual int current_level() const = 0;
  // Content without study screens keeps the default.
  virtual std::vector<StudyScreen> study_screens() const { return {}; }
};

}  // namespace tellavo
