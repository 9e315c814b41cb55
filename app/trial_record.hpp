// One row of the trial file per answer: what was shown, what was chosen and
// how long it took. The engine hands the values over; the session recorder
// (shared/session_recorder.hpp) writes them with the game and session columns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "question_set.hpp"
#include "session_journal.hpp"

namespace tellavo {

struct AnsweredTrial {
  LevelInfo info;          // level and question (1 to 5) of the answer
  const Trial& trial;
  int chosen_index = 0;    // 0-based, in screen order
  bool correct = false;
  long long study_ms = 0;  // digits shown to the study phase ended
  long long answer_ms = 0; // options shown to the choice
  std::string input;       // "key", "mouse", "touch" or "page"
};

// The game's values of the trial columns, from "level" to "input"
// (shared/record_schema.hpp): digits as "5-2-8", the options joined by " | ",
// the choice counted from 1.
std::vector<std::string> trial_fields(const AnsweredTrial& answer);

// Where this build keeps its session journals: files beside the log, or the
// browser's localStorage, where a player's (`player_id` not empty) are kept
// apart from the guest's.
std::unique_ptr<shared::JournalStore> journal_store_for(const std::string& log_dir, const std::string& game_key,
                                                        const std::string& player_id = {});

// The key the browser's storage files a player's journals under.
std::string browser_journal_key(const std::string& game_key, const std::string& player_id);

}  // namespace tellavo
