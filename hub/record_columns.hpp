// The session log's and the trial file's columns as the hub checks and stores
// them: the batch's keys, the inserts and the rows' digests all come from here.
#pragma once

#include <string>
#include <vector>

namespace tellavo::hub {

enum class ColumnKind {
  Text,       // at most 256 bytes
  Integer,    // a JSON integer, stored as BIGINT
  LocalTime,  // "YYYY-MM-DDTHH:MM:SS", local wall-clock time as the device wrote it
};

struct RecordColumn {
  std::string name;
  ColumnKind kind = ColumnKind::Text;
};

struct RecordKind {
  std::string table;  // "sessions" or "trials"
  std::vector<RecordColumn> columns;  // in file order
};

const RecordKind& session_record();
const RecordKind& trial_record();

}  // namespace tellavo::hub
