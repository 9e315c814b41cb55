// The family's session log: one CSV row per finished play session, appended
// to "<game_key>_sessions.csv". Counting is in memory; the file is touched
// once per session, in finish().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "csv.hpp"
#include "local_time.hpp"
#include "record_schema.hpp"

namespace shared {

// A failure the caller must handle; the message names the path and the OS reason.
struct LogError {
  std::string message;
};

class SessionLogger {
 public:
  using Clock = std::function<LocalDateTime()>;

  SessionLogger(std::string game_key, std::string log_dir, Clock clock = local_now);

  // Begins a session and creates log_dir with its parents. A folder that
  // can't be made is reported, but the session still runs in memory and
  // finish() tries the folder again.
  [[nodiscard]] std::optional<LogError> start(const std::string& language = "ko");
  void increment(const std::string& key, int amount = 1);
  void set_metric(const std::string& key, int value);
  void set_metadata(const std::string& key, const std::string& value);
  // Appends the session's row (creating log_dir if it is missing), with the
  // header when this call creates the file.
  // Does nothing while no session runs. On failure the session stays active
  // with its counts and start time, so a later finish() writes it whole.
  // `ended_at` stands for the moment of the call, for a caller that has
  // already recorded when the session ended.
  [[nodiscard]] std::optional<LogError> finish(const std::string& status,
                                               std::optional<LocalDateTime> ended_at = std::nullopt);

  bool active() const { return _active; }
  const std::optional<LocalDateTime>& started_at() const { return _started_at; }
  // The "language" metadata, "ko" when unset.
  std::string language() const;
  const Clock& clock() const { return _clock; }
  const std::string& game_key() const { return _game_key; }
  const std::string& log_dir() const { return _log_dir; }
  std::string file_path() const;
  // The running counts, in the order they were first set.
  const std::vector<std::pair<std::string, int>>& metrics() const { return _metrics; }

 private:
  std::string _game_key;
  std::string _log_dir;
  Clock _clock;
  bool _active = false;
  std::optional<LocalDateTime> _started_at;
  std::vector<std::pair<std::string, int>> _metrics;
  std::vector<std::pair<std::string, std::string>> _metadata;
};

// Everything one row of the session log says.
struct SessionRow {
  std::string game_key;
  std::string status;
  LocalDateTime started_at;
  LocalDateTime ended_at;
  std::string language = "ko";
  std::vector<std::pair<std::string, int>> metrics;  // the six counts by name; missing ones are 0
};
// The row's values in column order, and the row as a record.
std::vector<std::string> session_row_fields(const SessionRow& session);
std::string session_row_record(const SessionRow& session);

// The one writer of the family's logs. Appends `record` to the file at `path`
// in a single write(), or creates the file holding `header` and `record`.
// When the file's last line was torn short, a line end goes in before the
// record, in that same write(): a new record always starts on a line of its own.
[[nodiscard]] std::optional<LogError> append_record(const std::string& path, const std::string& header,
                                                    const std::string& record);

// Replaces the file at `path` by `content` in one step, through a temporary
// file beside it that is renamed into place: a reader finds the old content
// or the new, never a part. `mode` is the new file's (before the umask), as
// for a file only its user may read.
[[nodiscard]] std::optional<LogError> replace_file(const std::string& path, const std::string& content,
                                                   int mode = 0666);

}  // namespace shared
