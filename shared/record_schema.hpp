// The columns of the family's two record files: the session log (one row a
// session) and the trial file (one row an answer). The games write them, the
// progress view and the recovery read them back, and the centre hub names its
// columns after them, all from these lists. Plain C++.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace shared {

// The longest text, in bytes, the hub stores in any field of a record.
inline constexpr std::size_t MAX_FIELD_BYTES = 256;

// The six counts of a session, in the order they are written.
inline constexpr std::array<std::string_view, 6> SESSION_COUNTS{
    "levels_cleared", "correct_actions", "wrong_actions", "hints_used", "restarts", "score"};

inline constexpr std::array<std::string_view, 12> SESSION_COLUMNS{
    "game",           "status",          "started_at",    "ended_at",   "duration_seconds", "language",
    "levels_cleared", "correct_actions", "wrong_actions", "hints_used", "restarts",         "score"};

// Where each column stands in a session row.
namespace session_column {
enum : std::size_t {
  game,
  status,
  started_at,
  ended_at,
  duration_seconds,
  language,
  levels_cleared,
  correct_actions,
  wrong_actions,
  hints_used,
  restarts,
  score,
};
inline constexpr std::size_t first_count = levels_cleared;  // SESSION_COUNTS follow in their order
}  // namespace session_column

inline constexpr std::array<std::string_view, 14> TRIAL_COLUMNS{
    "game",   "session_started_at", "level",   "question", "digits",    "length", "options",
    "chosen", "chosen_kind",        "correct", "study_ms", "answer_ms", "input",  "answered_at"};

// Where each column stands in a trial row. The game's own values are those
// from `level` to `input`; the recorder adds the first two and the last.
namespace trial_column {
enum : std::size_t {
  game,
  session_started_at,
  level,
  question,
  digits,
  length,
  options,
  chosen,
  chosen_kind,
  correct,
  study_ms,
  answer_ms,
  input,
  answered_at,
};
inline constexpr std::size_t first_game_value = level;
inline constexpr std::size_t game_values = answered_at - level;
}  // namespace trial_column

// Whether a column holds a whole number (a count, a level, a time in ms),
// as the hub stores it and a device sends it.
bool is_integer_column(std::string_view name);

// The two files, side by side in the log folder.
std::string sessions_file_name(std::string_view game_key);
std::string trials_file_name(std::string_view game_key);

// The header records, as csv_record writes them.
std::string session_header_record();
std::string trial_header_record();

}  // namespace shared
