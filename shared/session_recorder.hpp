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

class SessionRecorder {
 public:
  using Report = std::function<void(const std::string& line)>;

  // The logger must outlive the recorder.
  SessionRecorder(SessionLogger& logger, std::unique_ptr<JournalStore> journals, Report report);

  // Writes the rows that sessions left open by ended programs are owed, each
  // once, and removes their journals. A journal that can't be read writes no
  // row and is set aside. Returns the number of rows written.
  int recover_left_sessions();

  // Call after logger.start(): the session's first journal.
  void session_started();
  // Call after the logger has counted an answer. `fields` are the game's
  // values of the trial columns, from "level" to "input". A trial row that can't be written is reported and tried again
  // with the next one.
  void answered(const std::vector<std::string>& fields);
  // Finishes the logger's session. On failure the journal keeps the session
  // (with this status), so the next program writes it if this one can't.
  [[nodiscard]] std::optional<LogError> finish(const std::string& status);

  std::string trial_file_path() const;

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

  SessionLogger& _logger;
  std::unique_ptr<JournalStore> _journals;
  Report _report;
  std::string _journal_name;               // of the open session; empty when none
  bool _journal_failure_reported = false;  // once per session is enough
  LocalDateTime _last_answer_at;
  std::vector<std::string> _unwritten_trials;  // records, oldest first
};

}  // namespace shared
