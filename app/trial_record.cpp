// The trial file's values for one answer.
#include "trial_record.hpp"

namespace tellavo {

namespace {

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes before each part but the first: one part stands alone, and no parts give
    // an empty text.
    if (i > 0) text += between;
    text += parts[i];
  }
  return text;
}

}  // namespace

std::vector<std::string> trial_fields(const AnsweredTrial& answer) {
  const Trial& trial = answer.trial;
  std::vector<std::string> digits;
  for (int digit : trial.digits) digits.push_back(std::to_string(digit));
  // A negative index turns into a huge one here, so the single bounds check below covers both ends
  // and leaves the kind empty.
  const auto chosen = static_cast<std::size_t>(answer.chosen_index);
  // The order is that of the trial columns, so a value moved here lands under another column's
  // name.
  return {std::to_string(answer.info.level),
          std::to_string(answer.info.question),
          joined(digits, "-"),
          std::to_string(trial.digits.size()),
          joined(trial.options, " | "),
          std::to_string(answer.chosen_index + 1),
          chosen < trial.option_kinds.size() ? trial.option_kinds[chosen] : std::string(),
          answer.correct ? "1" : "0",
          std::to_string(answer.study_ms),
          std::to_string(answer.answer_ms),
          answer.input};
}

std::string browser_journal_key(const std::string& game_key, const std::string& player_id) {
  // The guest has the bare game key; player "7" of game "g" gets "g:player:7". Journals already
  // stored are found only while this form stays the same.
  return player_id.empty() ? game_key : game_key + ":player:" + player_id;
}

std::unique_ptr<shared::JournalStore> journal_store_for(const std::string& log_dir, const std::string& game_key,
                                                        const std::string& player_id) {
#ifdef __EMSCRIPTEN__
  (void)log_dir;
  return shared::make_browser_journal_store(browser_journal_key(game_key, player_id));
#else
  // The player's own folder keeps the journals apart.
  (void)player_id;
  return shared::make_file_journal_store(log_dir, game_key);
#endif
}

}  // namespace tellavo
