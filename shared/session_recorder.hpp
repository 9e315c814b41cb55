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
  // "game", "session_started_at" and the last, "answered_at"; a "correct"
  // column of 1 and 0 lets a recovered row count the answers its trial rows
  // hold. No count of one session can exceed `count_limit` (the answers a
  // game holds). The logger must outlive the recorder.
  SessionRecorder(SessionLogger& logger, std::vector<std::string> trial_columns, std::unique_ptr<JournalStore> journals,
                  Report report, int count_limit = 1'000'000);

  // Writes the rows that sessions left open by ended programs are owed, each
  // once, and removes their journals. A journal that can't be read, or whose
  // counts can't be true, writes no row and is set aside. Returns the number
  // of rows written.
  int recover_left_sessions();

  // Call after logger.start(): the session's first journal.
  void session_started();
  // Call after the logger has counted an answer. `fields` follow the trial
  // columns. A trial row that can't be written waits, listed in the journal,
  // and is tried again with the next answer, the next finish and save_pending().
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
  bool holds_unsaved_records() const { return !unwritten_trials_.empty() || !unsaved_.empty(); }

  std::string trial_file_path() const;
  const std::vector<std::string>& trial_header() const { return trial_header_; }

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

  SessionLogger& logger_;
  std::vector<std::string> trial_header_;
  std::unique_ptr<JournalStore> journals_;
  Report report_;
  int count_limit_;
  std::string journal_name_;               // of the open session; empty when none
  bool journal_failure_reported_ = false;  // once per session is enough
  LocalDateTime last_answer_at_;
  std::vector<std::string> session_trials_;    // the open session's records
  std::vector<std::string> unwritten_trials_;  // records of any session not yet in the trial file, oldest first
  std::vector<std::string> journals_awaiting_trials_;  // finished sessions' journals, kept for those records
  std::vector<Unsaved> unsaved_;
};

// One line on standard error (the browser's console).
void report_to_stderr(const std::string& line);

}  // namespace shared
