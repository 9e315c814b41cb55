// Where a joined device stands with sending, and the one calm line the
// progress view says of it. Plain C++: the sending thread fills the state,
// the view only reads it.
#pragma once

#include <optional>
#include <string>

#include "language.hpp"
#include "local_time.hpp"

namespace tellavo {

struct SendingState {
  bool reached = false;          // the hub answered the last round
  bool token_refused = false;    // the device must join again
  bool certificate_refused = false;
  long long waiting = 0;         // rows not sent yet
  long long kept_back = 0;       // rows the hub refused, kept here
  std::string last_taken_at;     // local time stamp of the last round the hub took rows in, or ""
};

// The hub's answer when the progress view asked for a player's record: the
// centre's sessions as a session log's text, or nullopt when it couldn't say.
// Kept in memory only, for the view that asked.
struct CentreRecord {
  std::string player_id;
  std::optional<std::string> session_log;
};

// "오늘 HH:MM", "어제 HH:MM" or "M월 D일 HH:MM" of `at`, seen at `now`.
std::string centre_when(const shared::LocalDateTime& at, const shared::LocalDateTime& now, const LanguageManager& texts);

// The line, or "" while there is nothing to say (nothing sent or waiting yet).
std::string centre_line(const SendingState& state, const shared::LocalDateTime& now, const LanguageManager& texts);

}  // namespace tellavo
