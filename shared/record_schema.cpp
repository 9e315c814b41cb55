// The record files' names and header records.
#include "record_schema.hpp"

#include <algorithm>
#include <vector>

#include "csv.hpp"

namespace shared {

namespace {

// Ties the column-name lists to the position enums at compile time and builds file names, header
// records and the whole-number test from the same lists. The asserts compare chosen positions and
// the list sizes, so a name added to a list without its enum entry stops the build. Both header
// functions go through header_of, which hands the list to csv_record in order.
static_assert(SESSION_COLUMNS[session_column::game] == "game" && SESSION_COLUMNS[session_column::language] == "language" &&
              SESSION_COLUMNS[session_column::score] == "score" && SESSION_COLUMNS.size() == session_column::score + 1);
// The counts begin at position 6 and 6 + 6 = 12, so they fill the session row to its end.
static_assert(SESSION_COLUMNS[session_column::first_count] == SESSION_COUNTS[0] &&
              session_column::first_count + SESSION_COUNTS.size() == SESSION_COLUMNS.size());
static_assert(TRIAL_COLUMNS[trial_column::session_started_at] == "session_started_at" &&
              TRIAL_COLUMNS[trial_column::chosen_kind] == "chosen_kind" &&
              TRIAL_COLUMNS[trial_column::input] == "input" &&
              TRIAL_COLUMNS.size() == trial_column::answered_at + 1);

template <std::size_t N>
std::string header_of(const std::array<std::string_view, N>& columns) {
  return csv_record(std::vector<std::string>(columns.begin(), columns.end()));
}

constexpr std::string_view INTEGER_COLUMNS[] = {"duration_seconds", "level",    "question",  "length",
                                                "chosen",           "correct",  "study_ms",  "answer_ms"};

}  // namespace

bool is_integer_column(std::string_view name) {
  auto among = [name](const auto& names) { return std::find(std::begin(names), std::end(names), name) != std::end(names); };
  // "score" is found through SESSION_COUNTS; "digits" and "options" stand in neither list and so
  // count as text.
  return among(INTEGER_COLUMNS) || among(SESSION_COUNTS);
}

std::string sessions_file_name(std::string_view game_key) { return std::string(game_key) + "_sessions.csv"; }
std::string trials_file_name(std::string_view game_key) { return std::string(game_key) + "_trials.csv"; }

std::string session_header_record() { return header_of(SESSION_COLUMNS); }
std::string trial_header_record() { return header_of(TRIAL_COLUMNS); }

}  // namespace shared
