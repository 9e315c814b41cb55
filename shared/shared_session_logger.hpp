// The family's session log: one CSV row per finished play session, appended
// to "<game_key>_sessions.csv". Counting is in memory; the file is touched
// once per session, in finish().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shared {

// A local wall-clock reading, kept to the microsecond.
struct LocalDateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The current local time, as the game reads it.
LocalDateTime local_now();

// YYYY-MM-DDTHH:MM:SS, the fraction dropped.
std::string format_timestamp(const LocalDateTime& t);

// Whole seconds from `start` to `end`, truncated toward zero (-2.7 s gives -2).
// Both are wall-clock readings, so a clock change in between shifts the result.
long long whole_seconds_between(const LocalDateTime& start, const LocalDateTime& end);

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

  bool active() const { return active_; }
  const std::optional<LocalDateTime>& started_at() const { return started_at_; }
  // The "language" metadata, "ko" when unset.
  std::string language() const;
  const Clock& clock() const { return clock_; }
  const std::string& game_key() const { return game_key_; }
  const std::string& log_dir() const { return log_dir_; }
  std::string file_path() const;
  // The running counts, in the order they were first set.
  const std::vector<std::pair<std::string, int>>& metrics() const { return metrics_; }

 private:
  std::string game_key_;
  std::string log_dir_;
  Clock clock_;
  bool active_ = false;
  std::optional<LocalDateTime> started_at_;
  std::vector<std::pair<std::string, int>> metrics_;
  std::vector<std::pair<std::string, std::string>> metadata_;
};

// One RFC 4180 record, CR LF included; a field is quoted only where it must be.
std::string csv_record(const std::vector<std::string>& fields);

// Everything one row of the session log says.
struct SessionRow {
  std::string game_key;
  std::string status;
  LocalDateTime started_at;
  LocalDateTime ended_at;
  std::string language = "ko";
  std::vector<std::pair<std::string, int>> metrics;  // the six counts by name; missing ones are 0
};
std::string session_header_record();
std::string session_row_record(const SessionRow& session);

// The one writer of the family's logs. Appends `record` to the file at `path`
// in a single write(), or creates the file holding `header` and `record`.
// When the file's last line was torn short, a line end goes in before the
// record, in that same write(): a new record always starts on a line of its own.
[[nodiscard]] std::optional<LogError> append_record(const std::string& path, const std::string& header,
                                                    const std::string& record);

// Replaces the file at `path` by `content` in one step, through a temporary
// file beside it that is renamed into place: a reader finds the old content
// or the new, never a part.
[[nodiscard]] std::optional<LogError> replace_file(const std::string& path, const std::string& content);

}  // namespace shared
