// The open session's trial rows and journal, and the recovery of journals
// that ended programs left behind.
//
// A journal is a small CSV text:
//   game,status,started_at,ended_at,language,<the six counts>,row_after   (a header)
//   the session's values, its times to the microsecond
//   the trial records not yet known to be in the trial file, as they go there
//   end
// The last record tells a whole journal from a cut one. row_after is empty
// until the row is about to be appended; then it is the log's size before
// the append, so whoever recovers the journal knows where to look for a row
// that may already be in.
#include "session_recorder.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string_view>
#include <variant>

#include "csv.hpp"
#include "file_text.hpp"
#include "local_time.hpp"
#include "record_schema.hpp"
#include "utf8_path.hpp"

namespace shared {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> journal_header() {
  std::vector<std::string> names{"game", "status", "started_at", "ended_at", "language"};
  names.insert(names.end(), SESSION_COUNTS.begin(), SESSION_COUNTS.end());
  names.push_back("row_after");
  return names;
}

std::optional<int> parse_int(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

using Fields = std::vector<std::string>;

int metric_of(const SessionRow& session, std::string_view wanted) {
  for (const auto& [name, value] : session.metrics) {
    if (name == wanted) return value;
  }
  return 0;
}

void set_metric_of(SessionRow& session, std::string_view wanted, int count) {
  for (auto& [name, value] : session.metrics) {
    if (name == wanted) value = count;
  }
}

struct Journal {
  SessionRow session;
  std::optional<long long> row_after;
  std::vector<Fields> trials;
};

long long size_of_file(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path_from_utf8(path), error);
  return error ? 0 : static_cast<long long>(size);
}

// Every record of a whole journal, or nothing when it was cut short.
std::optional<std::vector<Fields>> journal_records(const std::string& text) {
  std::vector<Fields> records;
  CsvReader reader(bytes_of_text(text));
  CsvRecord record;
  while (reader.next(record)) {
    if (record.broken || !record.ended) return std::nullopt;
    records.push_back(std::move(record.fields));
  }
  if (records.empty() || records.back() != Fields{"end"}) return std::nullopt;
  return records;
}

// A journal as journal_text wrote it, or why it is not one.
std::variant<Journal, std::string> parse_journal(const std::string& text, const std::string& game_key, int count_limit) {
  const std::optional<std::vector<Fields>> read = journal_records(text);
  if (!read) return "cut short";
  const std::vector<Fields>& records = *read;
  if (records.size() < 3 || records[0] != journal_header()) return "not a session journal";
  const Fields& values = records[1];
  if (values.size() != journal_header().size()) return "a wrong number of fields";
  if (values[0] != game_key) return "another game's journal (" + values[0] + ")";
  Journal journal;
  journal.session.game_key = values[0];
  journal.session.status = values[1];
  const auto started = parse_precise_timestamp(values[2]);
  const auto ended = parse_precise_timestamp(values[3]);
  if (!started || !ended) return "a time that can't be read";
  journal.session.started_at = *started;
  journal.session.ended_at = *ended;
  journal.session.language = values[4];
  for (std::size_t i = 0; i < SESSION_COUNTS.size(); ++i) {
    const auto count = parse_int(values[5 + i]);
    if (!count) return "a count that can't be read";
    if (*count < 0 || *count > count_limit) return "a count that can't be true";
    journal.session.metrics.emplace_back(SESSION_COUNTS[i], *count);
  }
  if (metric_of(journal.session, "correct_actions") + metric_of(journal.session, "wrong_actions") > count_limit) {
    return "more answers than a game holds";
  }
  if (!values.back().empty()) {
    long long offset = 0;
    const auto [end, error] = std::from_chars(values.back().data(), values.back().data() + values.back().size(), offset);
    if (error != std::errc() || end != values.back().data() + values.back().size() || offset < 0) {
      return "a log position that can't be read";
    }
    journal.row_after = offset;
  }
  for (std::size_t r = 2; r + 1 < records.size(); ++r) {
    if (records[r].size() != TRIAL_COLUMNS.size() || records[r][0] != game_key) return "a trial row that can't be read";
    journal.trials.push_back(records[r]);
  }
  return journal;
}

// Which of `wanted` the file at `path` holds, read from byte `from` on.
// A file that can't be read holds none of them.
std::vector<bool> file_holds(const std::string& path, long long from, const std::vector<Fields>& wanted) {
  std::vector<bool> held(wanted.size(), false);
  OpenedFile opened = open_for_reading(path);
  if (!opened.file || wanted.empty()) return held;
  if (from > 0 && std::fseek(opened.file.get(), static_cast<long>(from), SEEK_SET) != 0) return held;
  CsvReader reader(bytes_of_file(opened.file.get()));
  CsvRecord record;
  while (reader.next(record)) {
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (!held[i] && record.fields == wanted[i]) held[i] = true;
    }
  }
  return held;
}

// The trial rows of one session, each taken once however often it stands.
// Those answered after the journal's last answer are the ones it missed.
// Rows of an earlier session that started in the same second (a program
// killed at once, and the next one started) are never counted so: they
// were answered before this session's journal was.
struct SessionTrials {
  explicit SessionTrials(const LocalDateTime& journal_end) : journal_end(journal_end) {}

  LocalDateTime journal_end;
  std::set<Fields> rows;
  int later_right = 0;
  int later_wrong = 0;
  std::optional<LocalDateTime> last_answer;

  void take(const Fields& row) {
    if (!rows.insert(row).second) return;
    const auto answered = parse_timestamp(row[trial_column::answered_at]);
    LocalDateTime journal_second = journal_end;
    journal_second.microsecond = 0;
    if (!answered || whole_seconds_between(journal_second, *answered) <= 0) return;
    later_right += row[trial_column::correct] == "1" ? 1 : 0;
    later_wrong += row[trial_column::correct] == "0" ? 1 : 0;
    if (!last_answer || whole_seconds_between(*last_answer, *answered) > 0) last_answer = answered;
  }
};

// What the trial file at `path` holds of the session that started at
// `started`, or why it can't be read.
std::optional<std::string> read_session_trials(const std::string& path, const std::string& game_key,
                                               const LocalDateTime& started, SessionTrials& out) {
  OpenedFile opened = open_for_reading(path);
  if (!opened.file) return opened.error;
  const std::string stamp = format_timestamp(started);
  return for_each_csv_record(bytes_of_file(opened.file.get()), [&](const CsvRecord& record) {
    const Fields& row = record.fields;
    if (record.broken || row.size() != TRIAL_COLUMNS.size()) return;
    if (row[trial_column::game] == game_key && row[trial_column::session_started_at] == stamp) out.take(row);
  });
}

// A journal written before its last answers (one that could not be replaced
// for a while) counts fewer than the trial file holds: the row adds the
// answers it missed, and ends at the last of them.
SessionRow with_answers_counted(SessionRow session, const SessionTrials& trials) {
  set_metric_of(session, "correct_actions", metric_of(session, "correct_actions") + trials.later_right);
  set_metric_of(session, "score", metric_of(session, "score") + trials.later_right);
  set_metric_of(session, "wrong_actions", metric_of(session, "wrong_actions") + trials.later_wrong);
  if (trials.last_answer) session.ended_at = *trials.last_answer;
  return session;
}

std::string format_journal(const SessionRow& session, std::optional<long long> row_after,
                           const std::vector<std::string>& trial_records) {
  std::vector<std::string> values{session.game_key, session.status, format_precise_timestamp(session.started_at),
                                  format_precise_timestamp(session.ended_at), session.language};
  for (std::string_view wanted : SESSION_COUNTS) {
    int count = 0;
    for (const auto& [name, value] : session.metrics) {
      if (name == wanted) count = value;
    }
    values.push_back(std::to_string(count));
  }
  values.push_back(row_after ? std::to_string(*row_after) : "");
  std::string text = csv_record(journal_header()) + csv_record(values);
  for (const std::string& record : trial_records) text += record;
  return text + "end\r\n";
}

std::vector<std::string> records_of(const std::vector<Fields>& rows) {
  std::vector<std::string> records;
  for (const Fields& row : rows) records.push_back(csv_record(row));
  return records;
}

}  // namespace

SessionRecorder::SessionRecorder(SessionLogger& logger, std::unique_ptr<JournalStore> journals, Report report,
                                 int count_limit)
    : _logger(logger), _journals(std::move(journals)), _report(std::move(report)), _count_limit(count_limit) {}

std::string SessionRecorder::trial_file_path() const {
  return utf8_of(path_from_utf8(_logger.log_dir()) / path_from_utf8(trials_file_name(_logger.game_key())));
}

void SessionRecorder::step(const char* name) const {
  if (on_recovery_step) on_recovery_step(name);
}

SessionRow SessionRecorder::open_session_row(const std::string& status, const LocalDateTime& ended_at) const {
  return {.game_key = _logger.game_key(),
          .status = status,
          .started_at = *_logger.started_at(),
          .ended_at = ended_at,
          .language = _logger.language(),
          .metrics = _logger.metrics()};
}

// Natively a record leaves the journal once it is in the trial file; in the
// browser only with the journal itself, once the storage has taken the files.
std::vector<std::string> SessionRecorder::journal_trial_records() const {
  if (_journals->keeps_appended_rows()) return _unwritten_trials;
  std::vector<std::string> records = _session_trials;
  for (const std::string& record : _unwritten_trials) {
    if (std::find(records.begin(), records.end(), record) == records.end()) records.push_back(record);
  }
  return records;
}

void SessionRecorder::write_journal(const std::string& status, const LocalDateTime& ended_at,
                                    std::optional<long long> row_after) {
  if (_journal_name.empty() || !_logger.started_at()) return;
  const std::string text = format_journal(open_session_row(status, ended_at), row_after, journal_trial_records());
  if (auto error = _journals->write(_journal_name, text)) {
    if (!_journal_failure_reported) _report("the open session could not be journaled: " + error->message);
    _journal_failure_reported = true;
  }
}

void SessionRecorder::session_started() {
  if (!_logger.active() || !_logger.started_at()) return;
  _journal_name = _journals->new_name();
  _journal_failure_reported = false;
  _session_trials.clear();
  _last_answer_at = *_logger.started_at();
  write_journal("stopped", _last_answer_at);
}

void SessionRecorder::answered(const std::vector<std::string>& fields) {
  if (!_logger.active() || !_logger.started_at()) return;
  _last_answer_at = _logger.clock()();
  std::vector<std::string> row{_logger.game_key(), format_timestamp(*_logger.started_at())};
  row.insert(row.end(), fields.begin(), fields.end());
  row.push_back(format_timestamp(_last_answer_at));
  _unwritten_trials.push_back(csv_record(row));
  _session_trials.push_back(_unwritten_trials.back());
  // The journal first: a program stopped in between leaves the trial row in
  // the journal, and the next start adds it if the trial file lacks it.
  write_journal("stopped", _last_answer_at);
  if (write_unwritten_trials()) _journals->keep_logs();
}

bool SessionRecorder::write_unwritten_trials() {
  const std::string header = trial_header_record();
  while (!_unwritten_trials.empty()) {
    if (auto error = append_record(trial_file_path(), header, _unwritten_trials.front())) {
      _report("the answer could not be saved; it stays in the journal and is tried again: " + error->message);
      return false;
    }
    _unwritten_trials.erase(_unwritten_trials.begin());
  }
  for (const std::string& name : _journals_awaiting_trials) _journals->remove_once_logs_are_kept(name);
  _journals_awaiting_trials.clear();
  return true;
}

void SessionRecorder::forget_journal_once_trials_are_in(const std::string& name) {
  if (name.empty()) {
    _journals->keep_logs();
  } else if (_unwritten_trials.empty()) {
    _journals->remove_once_logs_are_kept(name);
  } else {
    _journals_awaiting_trials.push_back(name);
  }
}

std::optional<LogError> SessionRecorder::finish(const std::string& status) {
  if (!_logger.active() || !_logger.started_at()) return std::nullopt;
  // The final status goes into the journal first: in the browser the row is
  // kept only once the storage has taken it, and a tab closed before then
  // leaves the journal to write the row as it was meant.
  const LocalDateTime ended_at = _logger.clock()();
  write_journal(status, ended_at, size_of_file(_logger.file_path()));
  write_unwritten_trials();
  if (auto error = _logger.finish(status, ended_at)) {
    // Kept with the moment it ended: a save that succeeds minutes later must
    // not stretch the session to then.
    _unsaved.push_back({open_session_row(status, ended_at), _journal_name, journal_trial_records()});
    _journal_name.clear();
    _session_trials.clear();
    return error;
  }
  forget_journal_once_trials_are_in(_journal_name);
  _journal_name.clear();
  _session_trials.clear();
  return std::nullopt;
}

std::optional<LogError> SessionRecorder::save_unsaved(const Unsaved& unsaved) {
  std::error_code ignored;  // a folder that can't be made fails the append, which says why
  fs::create_directories(path_from_utf8(_logger.log_dir()), ignored);
  // As in recovery: where the row goes is noted first, so that a program
  // stopped right after the append leaves the next one able to tell. A
  // journal that can't take the note must not keep the row from its file.
  if (!unsaved.journal_name.empty()) {
    (void)_journals->write(unsaved.journal_name,
                           format_journal(unsaved.row, size_of_file(_logger.file_path()), unsaved.trial_records));
  }
  return append_record(_logger.file_path(), session_header_record(), session_row_record(unsaved.row));
}

std::optional<LogError> SessionRecorder::save_pending() {
  if (!_unwritten_trials.empty() && write_unwritten_trials()) _journals->keep_logs();
  while (!_unsaved.empty()) {
    if (auto error = save_unsaved(_unsaved.front())) return error;
    forget_journal_once_trials_are_in(_unsaved.front().journal_name);
    _unsaved.erase(_unsaved.begin());
  }
  return std::nullopt;
}

int SessionRecorder::recover_left_sessions() {
  int written = 0;
  for (const JournalStore::Leftover& leftover : _journals->begin_recovery()) {
    if (recover_one(leftover)) written += 1;
  }
  _journals->end_recovery();
  return written;
}

bool SessionRecorder::recover_one(const JournalStore::Leftover& leftover) {
  if (leftover.read_error) {
    const std::string aside = _journals->set_aside(leftover.name);
    _report("session journal " + _journals->where(leftover.name) + " could not be read (" + *leftover.read_error +
            "); no row written, set aside as " + aside);
    return false;
  }
  const auto parsed = parse_journal(leftover.text, _logger.game_key(), _count_limit);
  if (const auto* why = std::get_if<std::string>(&parsed)) {
    const std::string aside = _journals->set_aside(leftover.name);
    _report("session journal " + _journals->where(leftover.name) + " is damaged (" + *why +
            "); no row written, set aside as " + aside);
    return false;
  }
  const Journal& journal = std::get<Journal>(parsed);
  step("claimed");

  SessionTrials answers(journal.session.ended_at);
  if (auto error = read_session_trials(trial_file_path(), _logger.game_key(), journal.session.started_at, answers)) {
    _report("session journal " + _journals->where(leftover.name) + " waits: " + *error);
    return false;  // the journal stays for the next start
  }
  for (const Fields& trial : journal.trials) {
    if (answers.rows.contains(trial)) continue;
    if (auto error = append_record(trial_file_path(), trial_header_record(), csv_record(trial))) {
      _report(error->message);
      return false;
    }
    if (trial[trial_column::session_started_at] == format_timestamp(journal.session.started_at)) answers.take(trial);
  }
  const SessionRow session = with_answers_counted(journal.session, answers);
  // The row as counted here, or as the journal had it when its program appended it.
  const std::vector<bool> held =
      journal.row_after ? file_holds(_logger.file_path(), *journal.row_after,
                                     {session_row_fields(session), session_row_fields(journal.session)})
                        : std::vector<bool>{false, false};
  const bool already_in = held[0] || held[1];
  if (!already_in) {
    // Where the row goes is noted first, so that a program stopped right
    // after the append leaves the next one able to tell.
    if (auto error = _journals->write(leftover.name, format_journal(session, size_of_file(_logger.file_path()),
                                                                    records_of(journal.trials)))) {
      _report(error->message);
      return false;
    }
    if (auto error = append_record(_logger.file_path(), session_header_record(), session_row_record(session))) {
      _report(error->message);
      return false;
    }
  }
  step("written");
  _journals->remove_once_logs_are_kept(leftover.name);
  step("removed");
  return !already_in;
}

}  // namespace shared
