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

  // No count of one session can exceed `count_limit` (the answers a game
  // holds). The logger must outlive the recorder.
  SessionRecorder(SessionLogger& logger, std::unique_ptr<JournalStore> journals, Report report,
                  int count_limit = 1'000'000);

  // Writes the rows that sessions left open by ended programs are owed, each
  // once, and removes their journals. A journal that can't be read, or whose
  // counts can't be true, writes no row and is set aside. A recovered row
  // counts no fewer answers than the trial file holds for it. Returns the
  // number of rows written.
  int recover_left_sessions();

  // Call after logger.start(): the session's first journal.
  void session_started();
  // Call after the logger has counted an answer. `fields` are the game's
  // values of the trial columns, from "level" to "input". A trial row that
  // can't be written waits, listed in the journal, and is tried again with
  // the next answer, the next finish and save_pending().
  void answered(const std::vector<std::string>& fields);
  // Finishes the logger's session, ended now. On failure the session is kept
  // here with this end and status, for save_pending(), and its journal keeps
  // it for the next program should this one never manage. A journal stays
  // until every trial row it lists is in the trial file.
  [[nodiscard]] std::optional<LogError> finish(const std::string& status);
  // Tries again to write what earlier calls could not: the waiting trial
  // rows, then each unsaved session's row with its own end time. Returns the
  // first failure.
  [[nodiscard]] std::optional<LogError> save_pending();
  // Rows wait to be written: a trial row, or a session whose save failed.
  bool holds_unsaved_records() const { return !_unwritten_trials.empty() || !_unsaved.empty(); }

  std::string trial_file_path() const;

  // Called at each step of recovering one journal ("claimed", "written",
  // "removed"): the kill test stops the program there.
  std::function<void(const char* step)> on_recovery_step;

 private:
  // A finished session whose row could not be appended yet.
  struct Unsaved {
    SessionRow row;
    std::string journal_name;
    std::vector<std::string> trial_records;
  };

  SessionRow open_session_row(const std::string& status, const LocalDateTime& ended_at) const;
  std::vector<std::string> journal_trial_records() const;
  void write_journal(const std::string& status, const LocalDateTime& ended_at,
                     std::optional<long long> row_after = std::nullopt);
  bool write_unwritten_trials();
  void forget_journal_once_trials_are_in(const std::string& name);
  std::optional<LogError> save_unsaved(const Unsaved& unsaved);
  bool recover_one(const JournalStore::Leftover& leftover);
  void step(const char* name) const;

  SessionLogger& _logger;
  std::unique_ptr<JournalStore> _journals;
  Report _report;
  int _count_limit;
  std::string _journal_name;               // of the open session; empty when none
  bool _journal_failure_reported = false;  // once per session is enough
  LocalDateTime _last_answer_at;
  std::vector<std::string> _session_trials;    // the open session's records
  std::vector<std::string> _unwritten_trials;  // records of any session not yet in the trial file, oldest first
  std::vector<std::string> _journals_awaiting_trials;  // finished sessions' journals, kept for those records
  std::vector<Unsaved> _unsaved;
};

}  // namespace shared
