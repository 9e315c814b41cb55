// The hub's view of the family's record columns: their names and order come
// from shared/record_schema.hpp; what the hub adds is which hold a count and
// which a time stamp, to check a device's values before they are stored.
#include "record_columns.hpp"

#include <algorithm>

#include "record_schema.hpp"

namespace tellavo::hub {
namespace {

constexpr std::string_view TIME_COLUMNS[] = {"started_at", "ended_at", "session_started_at", "answered_at"};

ColumnKind kind_of(std::string_view name) {
  auto among = [name](const auto& names) { return std::find(std::begin(names), std::end(names), name) != std::end(names); };
  if (among(TIME_COLUMNS)) return ColumnKind::LocalTime;
  if (shared::is_integer_column(name)) return ColumnKind::Integer;
  return ColumnKind::Text;
}

template <std::size_t N>
RecordKind record_of(std::string table, const std::array<std::string_view, N>& names) {
  RecordKind kind{std::move(table), {}};
  for (std::string_view name : names) kind.columns.push_back(RecordColumn{std::string(name), kind_of(name)});
  return kind;
}

}  // namespace

const RecordKind& session_record() {
  static const RecordKind kind = record_of("sessions", shared::SESSION_COLUMNS);
  return kind;
}

const RecordKind& trial_record() {
  static const RecordKind kind = record_of("trials", shared::TRIAL_COLUMNS);
  return kind;
}

}  // namespace tellavo::hub
