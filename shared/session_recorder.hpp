// The record of the open session, kept as it is played. After each answer
// its trial row is appended to "<game_key>_trials.csv" and its journal is
// rewritten with the counts so far, so a session that ends without a clean
// finish (a killed program, a closed tab, a save that failed) still leaves
// exactly one row: the next program to start writes it from the journal.
// Counting stays with the SessionLogger; the recorder only writes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session_journal.hpp"
#include "shared_session_logger.hpp"

namespace shared {

// RFC 4180 records as csv_record writes them. A last record that lacks its
// line end is returned too, and `complete` says whether the text ended in one.
std::vector<std::vector<std::string>> parse_csv_records(const std::string& text, bool* complete = nullptr);

// YYYY-MM-DDTHH:MM:SS.ffffff, the journal's own precise form, and back.
std::string format_precise_timestamp(const LocalDateTime& t);
std::optional<LocalDateTime> parse_precise_timestamp(const std::string& text);

class SessionRecorder {
 public:
  using Report = std::function<void(const std::string& line)>;

  // `trial_columns` are the game's own columns of the trial file, between
  // "game", "session_started_at" and the last, "answered_at". The logger
  // must outlive the recorder.
  SessionRecorder(SessionLogger& logger, std::vector<std::string> trial_columns, std::unique_ptr<JournalStore> journals,
                  Report report);

  // Writes the rows that sessions left open by ended programs are owed, each
  // once, and removes their journals. A journal that can't be read writes no
  // row and is set aside. Returns the number of rows written.
  int recover_left_sessions();

  // Call after logger.start(): the session's first journal.
  void session_started();
  // Call after the logger has counted an answer. `fields` follow the trial
  // columns. A trial row that can't be written is reported and tried again
  // with the next one.
  void answered(const std::vector<std::string>& fields);
  // Finishes the logger's session. On failure the journal keeps the session
  // (with this status), so the next program writes it if this one can't.
  [[nodiscard]] std::optional<LogError> finish(const std::string& status);

  std::string trial_file_path() const;
  const std::vector<std::string>& trial_header() const { return trial_header_; }

  // Called at each step of recovering one journal ("claimed", "written",
  // "removed"): the kill test stops the program there.
  std::function<void(const char* step)> on_recovery_step;

 private:
  std::string journal_text(const std::string& status, const LocalDateTime& ended_at,
                           std::optional<long long> row_after) const;
  void write_journal(const std::string& status, const LocalDateTime& ended_at,
                     std::optional<long long> row_after = std::nullopt);
  bool write_unwritten_trials();
  bool recover_one(const JournalStore::Leftover& leftover);
  void step(const char* name) const;

  SessionLogger& logger_;
  std::vector<std::string> trial_header_;
  std::unique_ptr<JournalStore> journals_;
  Report report_;
  std::string journal_name_;               // of the open session; empty when none
  bool journal_failure_reported_ = false;  // once per session is enough
  LocalDateTime last_answer_at_;
  std::vector<std::string> unwritten_trials_;  // records, oldest first
};

// One line on standard error (the browser's console).
void report_to_stderr(const std::string& line);

}  // namespace shared
