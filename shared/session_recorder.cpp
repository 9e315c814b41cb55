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
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>
#include <variant>

#include "file_text.hpp"
#include "utf8_path.hpp"

namespace shared {

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 6> count_names{"levels_cleared", "correct_actions", "wrong_actions",
                                                 "hints_used",     "restarts",        "score"};

std::vector<std::string> journal_header() {
  std::vector<std::string> names{"game", "status", "started_at", "ended_at", "language"};
  names.insert(names.end(), count_names.begin(), count_names.end());
  names.push_back("row_after");
  return names;
}

std::optional<int> parse_int(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

int metric_of(const SessionRow& session, const char* wanted) {
  for (const auto& [name, value] : session.metrics) {
    if (name == wanted) return value;
  }
  return 0;
}

void set_metric_of(SessionRow& session, const char* wanted, int count) {
  for (auto& [name, value] : session.metrics) {
    if (name == wanted) value = count;
  }
}

struct Journal {
  SessionRow session;
  std::optional<long long> row_after;
  std::vector<std::string> trial_records;
};

long long size_of_file(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path_from_utf8(path), error);
  return error ? 0 : static_cast<long long>(size);
}

// A journal as journal_text wrote it, or why it is not one.
std::variant<Journal, std::string> parse_journal(const std::string& text, const std::string& game_key,
                                                 std::size_t trial_fields, int count_limit) {
  bool complete = false;
  const auto records = parse_csv_records(text, &complete);
  if (!complete || records.empty() || records.back() != std::vector<std::string>{"end"}) return "cut short";
  if (records.size() < 3 || records[0] != journal_header()) return "not a session journal";
  const std::vector<std::string>& values = records[1];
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
  for (std::size_t i = 0; i < count_names.size(); ++i) {
    const auto count = parse_int(values[5 + i]);
    if (!count) return "a count that can't be read";
    if (*count < 0 || *count > count_limit) return "a count that can't be true";
    journal.session.metrics.emplace_back(count_names[i], *count);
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
    if (records[r].size() != trial_fields || records[r][0] != game_key) return "a trial row that can't be read";
    journal.trial_records.push_back(csv_record(records[r]));
  }
  return journal;
}

// Hands `line` each whole line of the file from byte `from` on, its line end
// left off, in bounded memory; a line longer than any record is skipped.
std::optional<std::string> for_each_line(const std::string& path, long long from,
                                         const std::function<void(std::string_view line)>& line) {
  constexpr std::size_t longest = 64 * 1024;
  std::string pending;
  bool skipping = false;
  auto error = read_file_in_chunks(path, from, [&](std::string_view chunk) {
    for (std::size_t end; !chunk.empty(); chunk.remove_prefix(end + 1)) {
      end = chunk.find('\n');
      if (end == std::string_view::npos) {
        if (!skipping) pending.append(chunk);
        if (pending.size() > longest) {
          pending.clear();
          skipping = true;
        }
        break;
      }
      if (!skipping) {
        pending.append(chunk.substr(0, end));
        if (!pending.empty() && pending.back() == '\r') pending.pop_back();
        line(pending);
      }
      pending.clear();
      skipping = false;
    }
    return true;
  });
  if (!error && !skipping && !pending.empty()) line(pending);
  return error;
}

// A record without its line end, as for_each_line hands it over.
std::string_view without_line_end(std::string_view record) {
  while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) record.remove_suffix(1);
  return record;
}

// The row was appended after `row_after` by a program that stopped before
// it could remove the journal.
bool log_holds_row(const std::string& log_path, long long row_after, const std::vector<std::string>& records) {
  bool found = false;
  if (row_after > size_of_file(log_path)) return false;
  const auto error = for_each_line(log_path, row_after, [&](std::string_view line) {
    for (const std::string& record : records) found = found || line == without_line_end(record);
  });
  return found && !error;
}

std::string format_journal(const SessionRow& session, std::optional<long long> row_after,
                           const std::vector<std::string>& trial_records) {
  std::vector<std::string> values{session.game_key, session.status, format_precise_timestamp(session.started_at),
                                  format_precise_timestamp(session.ended_at), session.language};
  for (const char* wanted : count_names) {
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

}  // namespace

std::vector<std::vector<std::string>> parse_csv_records(const std::string& text, bool* complete) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  bool in_record = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      in_record = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      in_record = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      in_record = false;
    } else {
      field += c;
      in_record = true;
    }
  }
  const bool torn = in_record || quoted;
  if (torn) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  if (complete) *complete = !torn;
  return records;
}

std::string format_precise_timestamp(const LocalDateTime& t) {
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%06d", t.microsecond);
  return format_timestamp(t) + fraction;
}

std::optional<LocalDateTime> parse_precise_timestamp(const std::string& text) {
  // 2025-03-05T14:03:07.250000
  if (text.size() != 26 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.') {
    return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) { return parse_int(text.substr(at, length)); };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
             minute = number(14, 2), second = number(17, 2), micro = number(20, 6);
  if (!year || !month || !day || !hour || !minute || !second || !micro) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  return LocalDateTime{.year = *year, .month = *month, .day = *day, .hour = *hour, .minute = *minute,
                       .second = *second, .microsecond = *micro};
}

void report_to_stderr(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

SessionRecorder::SessionRecorder(SessionLogger& logger, std::vector<std::string> trial_columns,
                                 std::unique_ptr<JournalStore> journals, Report report, int count_limit)
    : logger_(logger), journals_(std::move(journals)), report_(std::move(report)), count_limit_(count_limit) {
  trial_header_ = {"game", "session_started_at"};
  trial_header_.insert(trial_header_.end(), trial_columns.begin(), trial_columns.end());
  trial_header_.push_back("answered_at");
}

std::string SessionRecorder::trial_file_path() const {
  return utf8_of(path_from_utf8(logger_.log_dir()) / path_from_utf8(logger_.game_key() + "_trials.csv"));
}

void SessionRecorder::step(const char* name) const {
  if (on_recovery_step) on_recovery_step(name);
}

SessionRow SessionRecorder::open_session_row(const std::string& status, const LocalDateTime& ended_at) const {
  return {.game_key = logger_.game_key(),
          .status = status,
          .started_at = *logger_.started_at(),
          .ended_at = ended_at,
          .language = logger_.language(),
          .metrics = logger_.metrics()};
}

// Natively a record leaves the journal once it is in the trial file; in the
// browser only with the journal itself, once the storage has taken the files.
std::vector<std::string> SessionRecorder::journal_trial_records() const {
  if (journals_->keeps_appended_rows()) return unwritten_trials_;
  std::vector<std::string> records = session_trials_;
  for (const std::string& record : unwritten_trials_) {
    if (std::find(records.begin(), records.end(), record) == records.end()) records.push_back(record);
  }
  return records;
}

void SessionRecorder::write_journal(const std::string& status, const LocalDateTime& ended_at,
                                    std::optional<long long> row_after) {
  if (journal_name_.empty() || !logger_.started_at()) return;
  const std::string text = format_journal(open_session_row(status, ended_at), row_after, journal_trial_records());
  if (auto error = journals_->write(journal_name_, text)) {
    if (!journal_failure_reported_) report_("the open session could not be journaled: " + error->message);
    journal_failure_reported_ = true;
  }
}

void SessionRecorder::session_started() {
  if (!logger_.active() || !logger_.started_at()) return;
  journal_name_ = journals_->new_name();
  journal_failure_reported_ = false;
  session_trials_.clear();
  last_answer_at_ = *logger_.started_at();
  write_journal("stopped", last_answer_at_);
}

void SessionRecorder::answered(const std::vector<std::string>& fields) {
  if (!logger_.active() || !logger_.started_at()) return;
  last_answer_at_ = logger_.clock()();
  std::vector<std::string> row{logger_.game_key(), format_timestamp(*logger_.started_at())};
  row.insert(row.end(), fields.begin(), fields.end());
  row.push_back(format_timestamp(last_answer_at_));
  unwritten_trials_.push_back(csv_record(row));
  session_trials_.push_back(unwritten_trials_.back());
  // The journal first: a program stopped in between leaves the trial row in
  // the journal, and the next start adds it if the trial file lacks it.
  write_journal("stopped", last_answer_at_);
  if (write_unwritten_trials()) journals_->keep_logs();
}

bool SessionRecorder::write_unwritten_trials() {
  const std::string header = csv_record(trial_header_);
  while (!unwritten_trials_.empty()) {
    if (auto error = append_record(trial_file_path(), header, unwritten_trials_.front())) {
      report_("the answer could not be saved; it stays in the journal and is tried again: " + error->message);
      return false;
    }
    unwritten_trials_.erase(unwritten_trials_.begin());
  }
  for (const std::string& name : journals_awaiting_trials_) journals_->remove_once_logs_are_kept(name);
  journals_awaiting_trials_.clear();
  return true;
}

void SessionRecorder::forget_journal_once_trials_are_in(const std::string& name) {
  if (name.empty()) {
    journals_->keep_logs();
  } else if (unwritten_trials_.empty()) {
    journals_->remove_once_logs_are_kept(name);
  } else {
    journals_awaiting_trials_.push_back(name);
  }
}

std::optional<LogError> SessionRecorder::finish(const std::string& status) {
  if (!logger_.active() || !logger_.started_at()) return std::nullopt;
  // The final status goes into the journal first: in the browser the row is
  // kept only once the storage has taken it, and a tab closed before then
  // leaves the journal to write the row as it was meant.
  const LocalDateTime ended_at = logger_.clock()();
  write_journal(status, ended_at, size_of_file(logger_.file_path()));
  write_unwritten_trials();
  if (auto error = logger_.finish(status, ended_at)) {
    // Kept with the moment it ended: a save that succeeds minutes later must
    // not stretch the session to then.
    unsaved_.push_back({open_session_row(status, ended_at), journal_name_, journal_trial_records()});
    journal_name_.clear();
    session_trials_.clear();
    return error;
  }
  forget_journal_once_trials_are_in(journal_name_);
  journal_name_.clear();
  session_trials_.clear();
  return std::nullopt;
}

std::optional<LogError> SessionRecorder::save_unsaved(const Unsaved& unsaved) {
  std::error_code ignored;  // a folder that can't be made fails the append, which says why
  fs::create_directories(path_from_utf8(logger_.log_dir()), ignored);
  // As in recovery: where the row goes is noted first, so that a program
  // stopped right after the append leaves the next one able to tell. A
  // journal that can't take the note must not keep the row from its file.
  if (!unsaved.journal_name.empty()) {
    (void)journals_->write(unsaved.journal_name,
                           format_journal(unsaved.row, size_of_file(logger_.file_path()), unsaved.trial_records));
  }
  return append_record(logger_.file_path(), session_header_record(), session_row_record(unsaved.row));
}

std::optional<LogError> SessionRecorder::save_pending() {
  if (!unwritten_trials_.empty() && write_unwritten_trials()) journals_->keep_logs();
  while (!unsaved_.empty()) {
    if (auto error = save_unsaved(unsaved_.front())) return error;
    forget_journal_once_trials_are_in(unsaved_.front().journal_name);
    unsaved_.erase(unsaved_.begin());
  }
  return std::nullopt;
}

int SessionRecorder::recover_left_sessions() {
  int written = 0;
  for (const JournalStore::Leftover& leftover : journals_->begin_recovery()) {
    if (recover_one(leftover)) written += 1;
  }
  journals_->end_recovery();
  return written;
}

namespace {

// The trial records of one session (the one that started at `started`, to
// the second), each counted once however often it stands.
class SessionTrials {
 public:
  SessionTrials(const std::string& game_key, const std::string& started, std::optional<std::size_t> correct_column)
      : marker_(game_key + "," + started + ","), correct_column_(correct_column) {}

  // One record, without its line end; another session's is passed over.
  void take(std::string_view line) {
    if (line.substr(0, marker_.size()) != marker_ || records_.contains(line)) return;
    records_.emplace(line);
    const auto parsed = parse_csv_records(std::string(line));
    if (parsed.size() != 1 || parsed[0].empty()) return;
    const std::vector<std::string>& fields = parsed[0];
    if (correct_column_ && *correct_column_ < fields.size()) {
      right += fields[*correct_column_] == "1" ? 1 : 0;
      wrong += fields[*correct_column_] == "0" ? 1 : 0;
    }
    const auto answered = parse_precise_timestamp(fields.back() + ".000000");
    if (answered && (!last_answer || whole_seconds_between(*last_answer, *answered) > 0)) last_answer = answered;
  }
  bool holds(std::string_view record) const { return records_.contains(without_line_end(record)); }

  int right = 0;
  int wrong = 0;
  std::optional<LocalDateTime> last_answer;

 private:
  std::string marker_;
  std::optional<std::size_t> correct_column_;
  std::set<std::string, std::less<>> records_;
};

// A journal written before its last answers (one that could not be replaced
// for a while) counts fewer than the trial file holds: the row takes the
// higher counts, and ends no earlier than its last answer.
SessionRow with_answers_counted(SessionRow session, const SessionTrials& trials) {
  const int correct = metric_of(session, "correct_actions");
  const int wrong = metric_of(session, "wrong_actions");
  if (trials.right > correct) {
    set_metric_of(session, "score", metric_of(session, "score") + trials.right - correct);
    set_metric_of(session, "correct_actions", trials.right);
  }
  if (trials.wrong > wrong) set_metric_of(session, "wrong_actions", trials.wrong);
  if (trials.last_answer && whole_seconds_between(session.ended_at, *trials.last_answer) > 0) {
    session.ended_at = *trials.last_answer;
  }
  return session;
}

}  // namespace

bool SessionRecorder::recover_one(const JournalStore::Leftover& leftover) {
  if (leftover.read_error) {
    const std::string aside = journals_->set_aside(leftover.name);
    report_("session journal " + journals_->where(leftover.name) + " could not be read (" + *leftover.read_error +
            "); no row written, set aside as " + aside);
    return false;
  }
  const auto parsed = parse_journal(leftover.text, logger_.game_key(), trial_header_.size(), count_limit_);
  if (const auto* why = std::get_if<std::string>(&parsed)) {
    const std::string aside = journals_->set_aside(leftover.name);
    report_("session journal " + journals_->where(leftover.name) + " is damaged (" + *why +
            "); no row written, set aside as " + aside);
    return false;
  }
  const Journal& journal = std::get<Journal>(parsed);
  step("claimed");

  const auto correct_at = std::find(trial_header_.begin(), trial_header_.end(), "correct");
  const std::optional<std::size_t> correct_column =
      correct_at == trial_header_.end() ? std::nullopt
                                        : std::optional<std::size_t>(static_cast<std::size_t>(correct_at - trial_header_.begin()));
  SessionTrials answers(logger_.game_key(), format_timestamp(journal.session.started_at), correct_column);
  if (auto error = for_each_line(trial_file_path(), 0, [&answers](std::string_view line) { answers.take(line); })) {
    report_("session journal " + journals_->where(leftover.name) + " waits: " + *error);
    return false;  // the journal stays for the next start
  }
  for (const std::string& record : journal.trial_records) {
    if (answers.holds(record)) continue;
    if (auto error = append_record(trial_file_path(), csv_record(trial_header_), record)) {
      report_(error->message);
      return false;
    }
    answers.take(without_line_end(record));
  }
  const SessionRow session = with_answers_counted(journal.session, answers);
  const std::string row = session_row_record(session);
  const bool already_in =
      journal.row_after &&
      log_holds_row(logger_.file_path(), *journal.row_after, {row, session_row_record(journal.session)});
  if (!already_in) {
    // Where the row goes is noted first, so that a program stopped right
    // after the append leaves the next one able to tell.
    if (auto error = journals_->write(leftover.name, format_journal(session, size_of_file(logger_.file_path()), journal.trial_records))) {
      report_(error->message);
      return false;
    }
    if (auto error = append_record(logger_.file_path(), session_header_record(), row)) {
      report_(error->message);
      return false;
    }
  }
  step("written");
  journals_->remove_once_logs_are_kept(leftover.name);
  step("removed");
  return !already_in;
}

}  // namespace shared
