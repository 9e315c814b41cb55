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

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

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

std::string read_whole(const std::string& path) {
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<int> parse_int(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The bytes of `record` stand as a whole record in `text`.
bool holds_record(const std::string& text, const std::string& record) {
  for (std::size_t at = text.find(record); at != std::string::npos; at = text.find(record, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') return true;
  }
  return false;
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
                                                 std::size_t trial_fields) {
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
    journal.session.metrics.emplace_back(count_names[i], *count);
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

// The row was appended after `row_after` by a program that stopped before
// it could remove the journal.
bool log_holds_row(const std::string& log_text, long long row_after, const std::string& record) {
  if (row_after > static_cast<long long>(log_text.size())) return false;
  return holds_record(log_text.substr(static_cast<std::size_t>(row_after)), record);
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
                                 std::unique_ptr<JournalStore> journals, Report report)
    : logger_(logger), journals_(std::move(journals)), report_(std::move(report)) {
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

std::string SessionRecorder::journal_text(const std::string& status, const LocalDateTime& ended_at,
                                          std::optional<long long> row_after) const {
  return format_journal({.game_key = logger_.game_key(),
                         .status = status,
                         .started_at = *logger_.started_at(),
                         .ended_at = ended_at,
                         .language = logger_.language(),
                         .metrics = logger_.metrics()},
                        row_after, unwritten_trials_);
}

void SessionRecorder::write_journal(const std::string& status, const LocalDateTime& ended_at,
                                    std::optional<long long> row_after) {
  if (journal_name_.empty() || !logger_.started_at()) return;
  if (auto error = journals_->write(journal_name_, journal_text(status, ended_at, row_after))) {
    if (!journal_failure_reported_) report_("the open session could not be journaled: " + error->message);
    journal_failure_reported_ = true;
  }
}

void SessionRecorder::session_started() {
  if (!logger_.active() || !logger_.started_at()) return;
  journal_name_ = journals_->new_name();
  journal_failure_reported_ = false;
  unwritten_trials_.clear();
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
  // The journal first: a program stopped in between leaves the trial row in
  // the journal, and the next start adds it if the trial file lacks it.
  write_journal("stopped", last_answer_at_);
  if (write_unwritten_trials()) journals_->keep_logs();
}

bool SessionRecorder::write_unwritten_trials() {
  const std::string header = csv_record(trial_header_);
  while (!unwritten_trials_.empty()) {
    if (auto error = append_record(trial_file_path(), header, unwritten_trials_.front())) {
      report_("the answer could not be saved, it is tried again with the next one: " + error->message);
      return false;
    }
    unwritten_trials_.erase(unwritten_trials_.begin());
  }
  return true;
}

std::optional<LogError> SessionRecorder::finish(const std::string& status) {
  if (!logger_.active() || !logger_.started_at()) return std::nullopt;
  // The final status goes into the journal first: in the browser the row is
  // kept only once the storage has taken it, and a tab closed before then
  // leaves the journal to write the row as it was meant.
  const LocalDateTime ended_at = logger_.clock()();
  write_journal(status, ended_at, size_of_file(logger_.file_path()));
  write_unwritten_trials();
  if (auto error = logger_.finish(status, ended_at)) return error;
  if (!journal_name_.empty()) {
    journals_->remove_once_logs_are_kept(journal_name_);
  } else {
    journals_->keep_logs();
  }
  journal_name_.clear();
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

bool SessionRecorder::recover_one(const JournalStore::Leftover& leftover) {
  const auto parsed = parse_journal(leftover.text, logger_.game_key(), trial_header_.size());
  if (const auto* why = std::get_if<std::string>(&parsed)) {
    const std::string aside = journals_->set_aside(leftover.name);
    report_("session journal " + journals_->where(leftover.name) + " is damaged (" + *why +
            "); no row written, set aside as " + aside);
    return false;
  }
  const Journal& journal = std::get<Journal>(parsed);
  step("claimed");

  const std::string trial_text = read_whole(trial_file_path());
  for (const std::string& record : journal.trial_records) {
    if (holds_record(trial_text, record)) continue;
    if (auto error = append_record(trial_file_path(), csv_record(trial_header_), record)) {
      report_(error->message);
      return false;  // the journal stays for the next start
    }
  }
  const std::string row = session_row_record(journal.session);
  const bool already_in = journal.row_after && log_holds_row(read_whole(logger_.file_path()), *journal.row_after, row);
  if (!already_in) {
    // Where the row goes is noted first, so that a program stopped right
    // after the append leaves the next one able to tell.
    if (auto error = journals_->write(leftover.name, format_journal(journal.session, size_of_file(logger_.file_path()), journal.trial_records))) {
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
