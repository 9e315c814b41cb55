// The two record files' columns, by their header names and in file order.
#include "record_columns.hpp"

namespace tellavo::hub {

const RecordKind& session_record() {
  static const RecordKind kind{
      "sessions",
      {{"game"}, {"status"}, {"started_at", ColumnKind::LocalTime}, {"ended_at", ColumnKind::LocalTime},
       {"duration_seconds", ColumnKind::Integer}, {"language"}, {"levels_cleared", ColumnKind::Integer},
       {"correct_actions", ColumnKind::Integer}, {"wrong_actions", ColumnKind::Integer},
       {"hints_used", ColumnKind::Integer}, {"restarts", ColumnKind::Integer}, {"score", ColumnKind::Integer}}};
  return kind;
}

const RecordKind& trial_record() {
  static const RecordKind kind{
      "trials",
      {{"game"}, {"session_started_at", ColumnKind::LocalTime}, {"level", ColumnKind::Integer},
       {"question", ColumnKind::Integer}, {"digits"}, {"length", ColumnKind::Integer}, {"options"},
       {"chosen", ColumnKind::Integer}, {"chosen_kind"}, {"correct", ColumnKind::Integer},
       {"study_ms", ColumnKind::Integer}, {"answer_ms", ColumnKind::Integer}, {"input"},
       {"answered_at", ColumnKind::LocalTime}}};
  return kind;
}

}  // namespace tellavo::hub
