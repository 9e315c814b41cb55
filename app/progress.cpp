// Reading the session log and the trial record back, and the summary the
// progress view shows. The files are written by other code (and may have been
// edited by hand, cut short by a power cut, or filled by another program), so
// every row is checked and a row that doesn't read is skipped and counted.
#include "progress.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "constants.hpp"
#include "csv.hpp"
#include "file_text.hpp"
#include "record_schema.hpp"
#include "utf8_path.hpp"

namespace tellavo::progress {

namespace {

// --- Values ---

// Decimal digits, with a '-' where `lowest` is below 0, from `lowest` to
// `highest`. By hand rather than with from_chars: it is read some ten times
// a trial row, and the bounds let it stop at the first digit too many.
template <class Int>
[[gnu::always_inline]] inline std::optional<Int> read_int(std::string_view text, Int lowest, Int highest) {
  const bool negative = !text.empty() && text[0] == '-' && lowest < 0;
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const auto limit = static_cast<unsigned long long>(negative ? -static_cast<long long>(lowest) : highest);
  unsigned long long magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<unsigned long long>(c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  const auto value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (value < lowest || value > highest) return std::nullopt;
  return static_cast<Int>(value);
}

std::optional<int> read_count(std::string_view text) { return read_int<int>(text, 0, 1'000'000); }

// Whether `text` is `word`: its length known when compiled, the comparison
// needs no call, and this is done for every trial row.
template <std::size_t N>
bool is_word(std::string_view text, const char (&word)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

std::optional<OptionKind> read_kind(std::string_view text) {
  if (is_word(text, "reversed")) return OptionKind::Reversed;
  if (is_word(text, "as_shown")) return OptionKind::AsShown;
  if (is_word(text, "swapped")) return OptionKind::Swapped;
  if (is_word(text, "rotated")) return OptionKind::Rotated;
  return std::nullopt;
}

// "5-2-8": single digits joined by '-'; their count, or nothing. Every byte
// is looked at, with no early way out, so that lengths that vary from row
// to row cost no mispredicted branches.
std::optional<int> digit_count(std::string_view text) {
  bool well_formed = text.size() % 2 == 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    well_formed &= i % 2 == 0 ? static_cast<unsigned char>(c - '0') <= 9 : c == '-';
  }
  if (!well_formed) return std::nullopt;
  return static_cast<int>(text.size() / 2 + 1);
}

// The options of "8-2-5 | 5-2-8 | 2-8-5": one more than the separators,
// found left to right without overlapping, as a search for " | " would. A
// third byte that is neither ' ' nor '|' rules out a separator beginning at
// any of the three, so that most steps pass over three bytes.
int option_count(std::string_view text) {
  int count = 1;
  for (std::size_t at = 0; at + 3 <= text.size();) {
    const char third = text[at + 2];
    if (third != ' ' && third != '|') {
      at += 3;
    } else if (text[at] == ' ' && text[at + 1] == '|' && third == ' ') {
      ++count;
      at += 3;
    } else {
      ++at;
    }
  }
  return count;
}

// --- Rows ---

namespace session_column = shared::session_column;
namespace trial_column = shared::trial_column;

std::optional<SessionRow> session_row(const std::vector<std::string_view>& f) {
  using namespace session_column;
  SessionRow row;
  row.status = std::string(f[status]);
  const auto started = shared::parse_timestamp(f[started_at]);
  const auto ended = shared::parse_timestamp(f[ended_at]);
  const auto duration = read_int<long long>(f[duration_seconds], -1'000'000'000LL, 1'000'000'000LL);
  const auto levels = read_count(f[levels_cleared]);
  const auto correct = read_count(f[correct_actions]);
  const auto wrong = read_count(f[wrong_actions]);
  const auto hints = read_count(f[hints_used]);
  const auto restart_count = read_count(f[restarts]);
  const auto points = read_count(f[score]);
  if (row.status.empty() || !started || !ended || !duration || f[language].empty() || !levels || !correct || !wrong ||
      !hints || !restart_count || !points)
    return std::nullopt;
  row.started_at = *started;
  row.duration_seconds = *duration;
  row.levels_cleared = *levels;
  row.correct = *correct;
  row.wrong = *wrong;
  row.score = *points;
  return row;
}

// Whether the stamps of answers read. The answers of a session mostly share
// its date, which is checked once for them; the time of day is checked each time.
class AnswerStampCheck {
 public:
  bool operator()(std::string_view text) {
    if (text.size() == STAMP_BYTES && _date_known && std::memcmp(text.data(), _date_text.data(), DATE_BYTES) == 0) {
      return time_of_day_reads(text.substr(DATE_BYTES));
    }
    const bool reads = shared::parse_timestamp(text).has_value();
    if (reads) std::memcpy(_date_text.data(), text.data(), DATE_BYTES);
    _date_known = reads;
    return reads;
  }

 private:
  static constexpr std::size_t STAMP_BYTES = 19;  // "2025-03-05T14:03:07"
  static constexpr std::size_t DATE_BYTES = 11;   // "2025-03-05T"

  // "14:03:07"
  static bool time_of_day_reads(std::string_view text) {
    const auto two_digits = [text](std::size_t at, int highest) {
      const int tens = text[at] - '0';
      const int ones = text[at + 1] - '0';
      return tens >= 0 && tens <= 9 && ones >= 0 && ones <= 9 && tens * 10 + ones <= highest;
    };
    return text[2] == ':' && text[5] == ':' && two_digits(0, 23) && two_digits(3, 59) && two_digits(6, 59);
  }

  std::array<char, DATE_BYTES> _date_text{};
  bool _date_known = false;  // _date_text is the date of a stamp that read
};

// Reads trial rows; the start of the session is read once for each run of
// rows that share it, as a session's rows do.
class TrialParser {
 public:
  std::optional<TrialRow> operator()(const std::vector<std::string_view>& f);

 private:
  std::string _started_text;
  std::optional<shared::LocalDateTime> _started;
  AnswerStampCheck _answer_stamp_reads;
};

std::optional<TrialRow> TrialParser::operator()(const std::vector<std::string_view>& f) {
  using namespace trial_column;
  if (f[session_started_at] != _started_text) {
    _started_text = f[session_started_at];
    _started = shared::parse_timestamp(_started_text);
  }
  const auto& started = _started;
  const auto level_number = read_int<int>(f[level], 1, 1000);
  const auto question_number = read_int<int>(f[question], 1, TRIALS_PER_LEVEL);
  const auto digit_length = read_int<int>(f[length], 1, 10);
  const auto chosen_number = read_int<int>(f[chosen], 1, OPTION_COUNT);
  const auto kind = read_kind(f[chosen_kind]);
  const auto right = read_int<int>(f[correct], 0, 1);
  const auto study = read_int<long long>(f[study_ms], 0, 86'400'000LL);
  const auto answer = read_int<long long>(f[answer_ms], 0, 86'400'000LL);
  const bool answered = _answer_stamp_reads(f[answered_at]);
  if (!started || !level_number || !question_number || !digit_length || digit_count(f[digits]) != digit_length ||
      option_count(f[options]) != OPTION_COUNT || !chosen_number || !kind || !right || !study || !answer ||
      f[input].empty() || !answered)
    return std::nullopt;
  // A right answer is the reversed option and nothing else.
  if ((*right == 1) != (*kind == OptionKind::Reversed)) return std::nullopt;
  return TrialRow{.session_started_at = *started, .level = *level_number, .question = *question_number,
                  .length = *digit_length, .chosen_kind = *kind, .correct = *right == 1, .answer_ms = *answer};
}

bool blank(const shared::CsvRecordView& record) {
  return !record.broken && record.fields.size() == 1 && record.fields[0].empty();
}

template <std::size_t N>
bool is_header(const shared::CsvRecordView& record, const std::array<std::string_view, N>& columns) {
  return record.fields.size() == N && std::equal(columns.begin(), columns.end(), record.fields.begin());
}

// Sorts one record into a kept row, handed to `keep`, or a counted skip.
template <class Parse, std::size_t N, class Keep>
void sort_record(const shared::CsvRecordView& record, std::string_view game_key,
                 const std::array<std::string_view, N>& columns, Parse parse, Keep&& keep, Skipped& skipped) {
  if (blank(record) || is_header(record, columns)) return;
  if (record.broken) {
    ++skipped.damaged;
    return;
  }
  const bool ours = record.fields[0] == game_key;
  if (record.fields.size() != N) {
    ++(ours ? skipped.damaged : skipped.foreign);
    return;
  }
  auto row = parse(record.fields);
  if (ours && row) keep(std::move(*row));
  else if (ours) ++skipped.damaged;
  else if (row) ++skipped.other_game;
  else ++skipped.foreign;
}

// Sorts every record of `source` into kept rows and counted skips; returns
// the source's failure, if any.
template <class Row, std::size_t N, class Parse>
std::optional<std::string> read_rows(shared::ByteSource source, std::string_view game_key,
                                     const std::array<std::string_view, N>& columns, Parse parse, std::vector<Row>& rows,
                                     Skipped& skipped) {
  shared::CsvReader reader(std::move(source));
  shared::CsvRecordView record;
  while (reader.next(record)) {
    sort_record(record, game_key, columns, std::ref(parse), [&rows](Row row) { rows.push_back(std::move(row)); }, skipped);
  }
  return reader.error();
}

// --- The summary ---

using SessionKey = std::tuple<int, int, int, int, int, int>;
SessionKey key_of(const shared::LocalDateTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second}; }
bool same_date(const shared::LocalDateTime& a, const shared::LocalDateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The questions of one session that have an answer: a row written twice counts once.
class QuestionsAnswered {
 public:
  // False when the question had its answer already.
  bool add(int level, int question) {
    if (level >= 1 && level <= TOTAL_LEVELS) {
      const auto bit = static_cast<std::size_t>((level - 1) * TRIALS_PER_LEVEL + (question - 1));
      if (_in_game.test(bit)) return false;
      _in_game.set(bit);
      return true;
    }
    return _beyond.insert({level, question}).second;  // levels no game of ours has
  }

 private:
  std::bitset<TOTAL_LEVELS * TRIALS_PER_LEVEL> _in_game;
  std::set<std::pair<int, int>> _beyond;
};

// What the trial rows of one shown session add up to. A session holds at
// most a game's answers, so this stays small however long the file.
struct SessionAnswers {
  QuestionsAnswered answered;
  std::map<int, std::pair<int, int>> levels;  // level -> (length, right answers)
  std::vector<long long> answer_ms;
  int wrong = 0;
  int as_shown = 0;
  int swapped = 0;
  int rotated = 0;

  void add(const TrialRow& trial) {
    if (!answered.add(trial.level, trial.question)) return;
    auto& [length, right] = levels[trial.level];
    length = std::max(length, trial.length);
    right += trial.correct ? 1 : 0;
    answer_ms.push_back(trial.answer_ms);
    wrong += trial.correct ? 0 : 1;
    switch (trial.chosen_kind) {
      case OptionKind::AsShown: ++as_shown; break;
      case OptionKind::Swapped: ++swapped; break;
      case OptionKind::Rotated: ++rotated; break;
      case OptionKind::Reversed: break;
    }
  }

  // The longest length at which some level had at least SPAN_MIN_RIGHT right.
  std::optional<int> span() const {
    std::optional<int> span;
    for (const auto& [level, figures] : levels) {
      if (figures.second >= SPAN_MIN_RIGHT) span = std::max(span.value_or(0), figures.first);
    }
    return span;
  }

  std::optional<long long> median_answer_ms() const {
    if (answer_ms.empty()) return std::nullopt;
    std::vector<long long> times = answer_ms;
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    if (times.size() % 2 == 1) return times[middle];
    return (times[middle - 1] + times[middle]) / 2;
  }
};

SessionFigures figures_of(const SessionRow& row, const SessionAnswers* answers) {
  // The log's own column stays 0 in this game; a level is cleared once all
  // its questions are answered, and they are answered in order.
  const int levels = std::max(row.levels_cleared, (row.correct + row.wrong) / TRIALS_PER_LEVEL);
  SessionFigures figures{.status = row.status, .started_at = row.started_at, .score = row.score, .levels_cleared = levels,
                         .correct = row.correct, .wrong = row.wrong};
  if (answers) {
    figures.trials = static_cast<int>(answers->answer_ms.size());
    figures.span = answers->span();
    figures.median_answer_ms = answers->median_answer_ms();
  }
  return figures;
}

// The sessions come first and whole (a row a session); from them it is known
// which sessions the view shows, and the trial rows, taken one at a time,
// are added up for those alone.
class SummaryBuilder {
 public:
  SummaryBuilder(SessionsRead sessions, const shared::LocalDateTime& today)
      : _sessions(std::move(sessions)), _today(today) {
    // Two programs sharing the folder may finish out of order.
    std::stable_sort(_sessions.rows.begin(), _sessions.rows.end(), [](const SessionRow& a, const SessionRow& b) {
      return key_of(a.started_at) < key_of(b.started_at);
    });
    const std::size_t count = _sessions.rows.size();
    _first_recent = count > CHART_SESSIONS ? count - CHART_SESSIONS : 0;
    _first_pattern = count > PATTERN_SESSIONS ? count - PATTERN_SESSIONS : 0;
    for (std::size_t i = 0; i < count; ++i) {
      const SessionRow& row = _sessions.rows[i];
      _logged.insert(key_of(row.started_at));
      // A session left before its first answer is kept, but is nobody's day or best.
      if (row.correct + row.wrong == 0) continue;
      if (same_date(row.started_at, _today)) _today_at = i;
      if (!_best_at || row.score >= _sessions.rows[*_best_at].score) _best_at = i;
    }
    for (std::size_t i = std::min(_first_recent, _first_pattern); i < count; ++i) _shown[key_of(_sessions.rows[i].started_at)];
    if (_today_at) _shown[key_of(_sessions.rows[*_today_at].started_at)];
    if (_best_at) _shown[key_of(_sessions.rows[*_best_at].started_at)];
  }

  void add(const TrialRow& trial) {
    // A session's rows mostly follow each other: where they go is looked up once for them.
    const SessionKey key = key_of(trial.session_started_at);
    if (!_last || _last->key != key) _last = where_to(key);
    if (_last->shown) {
      _last->shown->add(trial);
    } else if (_last->unmatched && _last->unmatched->add(trial.level, trial.question)) {
      ++_unmatched_trials;
    }
  }

  Summary finish(const Skipped& trials_skipped) const {
    Summary summary;
    summary.sessions_skipped = _sessions.skipped;
    summary.trials_skipped = trials_skipped;
    summary.session_count = static_cast<int>(_sessions.rows.size());
    summary.unmatched_trials = _unmatched_trials;
    const auto figures_at = [this](std::size_t i) {
      const SessionRow& row = _sessions.rows[i];
      const auto found = _shown.find(key_of(row.started_at));
      return figures_of(row, found == _shown.end() ? nullptr : &found->second);
    };
    for (std::size_t i = _first_recent; i < _sessions.rows.size(); ++i) summary.recent.push_back(figures_at(i));
    if (_today_at) summary.today = figures_at(*_today_at);
    if (_best_at) summary.best = figures_at(*_best_at);
    for (std::size_t i = _first_pattern; i < _sessions.rows.size(); ++i) {
      const SessionRow& row = _sessions.rows[i];
      const SessionAnswers& answers = _shown.at(key_of(row.started_at));
      ++summary.errors.sessions;
      summary.errors.unrecorded += std::max(0, row.wrong - answers.wrong);
      summary.errors.as_shown += answers.as_shown;
      summary.errors.swapped += answers.swapped;
      summary.errors.rotated += answers.rotated;
    }
    return summary;
  }

 private:
  SessionsRead _sessions;  // sorted by start
  shared::LocalDateTime _today;
  std::size_t _first_recent = 0;
  std::size_t _first_pattern = 0;
  std::optional<std::size_t> _today_at;  // the latest session started today
  std::optional<std::size_t> _best_at;   // the highest score; of equals, the latest
  std::set<SessionKey> _logged;
  std::map<SessionKey, SessionAnswers> _shown;
  std::map<SessionKey, QuestionsAnswered> _unmatched;  // answers of sessions the log has no row for
  int _unmatched_trials = 0;

  // Where the rows of one session go: its figures, its unmatched answers, or
  // nowhere (a logged session the view doesn't show).
  struct Target {
    SessionKey key;
    SessionAnswers* shown = nullptr;
    QuestionsAnswered* unmatched = nullptr;
  };
  Target where_to(const SessionKey& key) {
    if (const auto shown = _shown.find(key); shown != _shown.end()) return {key, &shown->second, nullptr};
    if (_logged.contains(key)) return {key, nullptr, nullptr};
    return {key, nullptr, &_unmatched[key]};
  }
  std::optional<Target> _last;
};

}  // namespace

SessionsRead read_sessions(shared::ByteSource source, std::string_view game_key) {
  SessionsRead read;
  read.error = read_rows<SessionRow>(std::move(source), game_key, shared::SESSION_COLUMNS, session_row, read.rows,
                                     read.skipped);
  return read;
}

TrialsRead read_trials(shared::ByteSource source, std::string_view game_key) {
  TrialsRead read;
  read.error =
      read_rows<TrialRow>(std::move(source), game_key, shared::TRIAL_COLUMNS, TrialParser(), read.rows, read.skipped);
  return read;
}

SessionsRead read_sessions(std::string_view csv_text, std::string_view game_key) {
  return read_sessions(shared::bytes_of_text(csv_text), game_key);
}

TrialsRead read_trials(std::string_view csv_text, std::string_view game_key) {
  return read_trials(shared::bytes_of_text(csv_text), game_key);
}

Summary summarize(const SessionsRead& sessions, const TrialsRead& trials, const shared::LocalDateTime& today) {
  SummaryBuilder builder(sessions, today);
  for (const TrialRow& trial : trials.rows) builder.add(trial);
  return builder.finish(trials.skipped);
}

Summary summarize_session_log(std::string_view sessions_csv, std::string_view game_key,
                              const shared::LocalDateTime& today) {
  return summarize(read_sessions(sessions_csv, game_key), TrialsRead{}, today);
}

// The two files, one after the other, each through one reader and a few
// thousand records at a time.
struct SummaryLoader::Reading {
  std::filesystem::path folder;
  std::string game_key;
  shared::LocalDateTime today;
  int file = 0;  // 0: the session log, 1: the trial file, 2: done
  shared::OpenedFile opened;
  std::optional<shared::CsvReader> reader;
  std::string path;
  SessionsRead sessions;
  std::optional<SummaryBuilder> builder;
  Skipped trials_skipped;
  TrialParser parse_trial;
  Loaded loaded;

  void open_next() {
    reader.reset();
    opened = {};
    if (file == 1) builder.emplace(std::move(sessions), today);
    if (file == 2) {
      loaded.summary = builder->finish(trials_skipped);
      return;
    }
    const std::string name =
        file == 0 ? shared::sessions_file_name(game_key) : shared::trials_file_name(game_key);
    path = shared::utf8_of(folder / shared::path_from_utf8(name));
    opened = shared::open_for_reading(path);
    if (opened.file) {
      reader.emplace(shared::bytes_of_file(opened.file.get()));
    } else if (opened.error && !loaded.error) {
      loaded.error = opened.error;
    }
  }

  void take(const shared::CsvRecordView& record) {
    if (file == 0) {
      sort_record(record, game_key, shared::SESSION_COLUMNS, session_row,
                  [this](SessionRow row) { sessions.rows.push_back(std::move(row)); }, sessions.skipped);
    } else {
      sort_record(record, game_key, shared::TRIAL_COLUMNS, std::ref(parse_trial),
                  [this](const TrialRow& row) { builder->add(row); }, trials_skipped);
    }
  }
};

SummaryLoader::SummaryLoader(const std::string& log_dir, std::string_view game_key, const shared::LocalDateTime& today)
    : _reading(std::make_unique<Reading>()) {
  _reading->folder = shared::path_from_utf8(log_dir);
  _reading->game_key = std::string(game_key);
  _reading->today = today;
  _reading->open_next();
}

SummaryLoader::~SummaryLoader() = default;
SummaryLoader::SummaryLoader(SummaryLoader&&) noexcept = default;
SummaryLoader& SummaryLoader::operator=(SummaryLoader&&) noexcept = default;

bool SummaryLoader::done() const { return _reading->file == 2; }

bool SummaryLoader::step(std::chrono::steady_clock::duration budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  Reading& r = *_reading;
  shared::CsvRecordView record;
  while (r.file < 2) {
    if (!r.reader) {
      ++r.file;
      r.open_next();
      continue;
    }
    for (int i = 0; i < 2048; ++i) {
      if (!r.reader->next(record)) {
        if (r.reader->error() && !r.loaded.error) r.loaded.error = "\"" + r.path + "\": " + *r.reader->error();
        r.reader.reset();
        break;
      }
      r.take(record);
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
  return done();
}

Loaded SummaryLoader::take() { return std::move(_reading->loaded); }

ChartAxes chart_axes(const std::vector<SessionFigures>& shown) {
  constexpr int score_top = TOTAL_LEVELS * TRIALS_PER_LEVEL;
  const auto rounded_up = [](int value, int step, int lowest, int highest) {
    return std::clamp((value + step - 1) / step * step, lowest, highest);
  };
  int score = 0;
  int levels = 0;
  for (const SessionFigures& session : shown) {
    score = std::max(score, session.score);
    levels = std::max(levels, session.levels_cleared);
  }
  return {.score_max = rounded_up(score, 10, 10, score_top), .levels_max = rounded_up(levels, 2, 2, TOTAL_LEVELS)};
}

Loaded load_summary(const std::string& log_dir, std::string_view game_key, const shared::LocalDateTime& today) {
  SummaryLoader loader(log_dir, game_key, today);
  while (!loader.step(std::chrono::hours(1))) {
  }
  return loader.take();
}

// --- Texts ---

namespace {

std::string two(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

std::string seconds_text(long long ms) {
  const long long tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

json::Value figures_json(const std::vector<Figure>& figures) {
  json::Array items;
  for (const Figure& figure : figures) {
    items.push_back(json::Object{{"label", figure.label}, {"value", figure.value}});
  }
  return items;
}

json::Value session_json(const SessionFigures& session, const std::string& date_label, const LanguageManager& texts) {
  return json::Object{
      {"title", session_title(session, texts)},
      {"dateLabel", date_label},
      {"status", session.status},
      {"score", session.score},
      {"levelsCleared", session.levels_cleared},
      {"span", session.span ? json::Value(*session.span) : json::Value()},
      {"medianAnswerMs", session.median_answer_ms ? json::Value(static_cast<std::int64_t>(*session.median_answer_ms))
                                                  : json::Value()},
      {"figures", figures_json(session_figures(session, texts))},
  };
}

json::Value optional_session_json(const std::optional<SessionFigures>& session, const LanguageManager& texts) {
  if (!session) return nullptr;
  return session_json(*session, "", texts);
}

}  // namespace

std::string session_title(const SessionFigures& session, const LanguageManager& texts) {
  const shared::LocalDateTime& t = session.started_at;
  return texts.get_text_with("progress_date",
                             {std::to_string(t.month), std::to_string(t.day), std::to_string(t.hour), two(t.minute)});
}

std::vector<std::string> date_labels(const std::vector<SessionFigures>& recent) {
  // From the latest back, so the newest session always has its date.
  std::vector<std::string> labels(recent.size());
  std::optional<std::size_t> last;
  for (std::size_t i = recent.size(); i-- > 0;) {
    const shared::LocalDateTime& t = recent[i].started_at;
    if (last && (same_date(recent[*last].started_at, t) || *last - i < DATE_LABEL_GAP)) continue;
    labels[i] = std::to_string(t.month) + "/" + std::to_string(t.day);
    last = i;
  }
  return labels;
}

std::vector<Figure> session_figures(const SessionFigures& session, const LanguageManager& texts) {
  const std::string none = texts.get_text(session.trials == 0 ? "progress_not_recorded" : "progress_none");
  return {
      {texts.get_text("score"), texts.get_text_with("progress_points", {std::to_string(session.score)})},
      {texts.get_text("progress_levels"),
       texts.get_text_with("progress_levels_value", {std::to_string(session.levels_cleared)})},
      {texts.get_text("progress_span"),
       session.span ? texts.get_text_with("progress_span_value", {std::to_string(*session.span)}) : none},
      {texts.get_text("progress_answer_time"),
       session.median_answer_ms ? texts.get_text_with("progress_seconds", {seconds_text(*session.median_answer_ms)})
                                : none},
  };
}

std::vector<Figure> error_figures(const ErrorPattern& errors, const LanguageManager& texts) {
  const auto times = [&texts](int count) { return texts.get_text_with("progress_times", {std::to_string(count)}); };
  return {{texts.get_text("progress_as_shown"), times(errors.as_shown)},
          {texts.get_text("progress_swapped"), times(errors.swapped)},
          {texts.get_text("progress_rotated"), times(errors.rotated)}};
}

std::string error_sentence(const ErrorPattern& errors, const LanguageManager& texts) {
  if (errors.total() == 0) {
    return texts.get_text(errors.unrecorded > 0 ? "progress_errors_unrecorded" : "progress_errors_none");
  }
  const int most = std::max({errors.as_shown, errors.swapped, errors.rotated});
  const int leaders = (errors.as_shown == most) + (errors.swapped == most) + (errors.rotated == most);
  if (leaders > 1) return texts.get_text("progress_errors_mixed");
  if (errors.as_shown == most) return texts.get_text("progress_errors_as_shown");
  if (errors.swapped == most) return texts.get_text("progress_errors_swapped");
  return texts.get_text("progress_errors_rotated");
}

json::Value summary_json(const Summary& summary, const LanguageManager& texts, bool read_failed) {
  const auto text = [&texts](std::string_view key) { return json::Value(texts.get_text(key)); };
  json::Array sessions;
  const std::vector<std::string> labels = date_labels(summary.recent);
  for (std::size_t i = 0; i < summary.recent.size(); ++i) {
    sessions.push_back(session_json(summary.recent[i], labels[i], texts));
  }
  const std::vector<Figure> error_counts = error_figures(summary.errors, texts);
  const std::array<std::pair<const char*, int>, 3> kinds{
      {{"as_shown", summary.errors.as_shown}, {"swapped", summary.errors.swapped}, {"rotated", summary.errors.rotated}}};
  json::Array counts;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    counts.push_back(json::Object{{"kind", kinds[i].first}, {"label", error_counts[i].label},
                                  {"count", kinds[i].second}, {"countText", error_counts[i].value}});
  }
  const ChartAxes axes = chart_axes(summary.recent);
  return json::Object{
      {"empty", summary.empty()},
      {"readFailed", read_failed},
      {"sessionCount", summary.session_count},
      {"chart", json::Object{{"slots", CHART_SESSIONS},
                             {"scoreMax", axes.score_max},
                             {"levelsMax", axes.levels_max},
                             {"scoreTicks", json::Array{0, axes.score_max / 2, axes.score_max}},
                             {"levelTicks", json::Array{0, axes.levels_max / 2, axes.levels_max}}}},
      {"sessions", std::move(sessions)},
      {"today", optional_session_json(summary.today, texts)},
      {"best", optional_session_json(summary.best, texts)},
      {"errors", json::Object{{"sessions", summary.errors.sessions},
                              {"unrecorded", summary.errors.unrecorded},
                              {"counts", std::move(counts)},
                              {"sentence", error_sentence(summary.errors, texts)}}},
      {"skipped", json::Object{{"sessions", summary.sessions_skipped.total()},
                               {"trials", summary.trials_skipped.total()},
                               {"unmatchedTrials", summary.unmatched_trials}}},
      {"texts", json::Object{
                    {"title", text("progress_title")},
                    {"back", text("progress_back")},
                    {"empty", text("progress_empty")},
                    {"unreadable", text("progress_unreadable")},
                    {"start", text("progress_start")},
                    {"print", text("progress_print")},
                    {"chartLabel", text("progress_chart_label")},
                    {"score", text("score")},
                    {"levels", text("progress_levels")},
                    {"selected", text("progress_selected")},
                    {"today", text("progress_today")},
                    {"noToday", text("progress_no_today")},
                    {"best", text("progress_best")},
                    {"errorsTitle", text("progress_errors_title")},
                    {"spanNote", text("progress_span_note")},
                    {"tableCaption", text("progress_table_caption")},
                    {"date", text("progress_date_column")},
                }},
  };
}

}  // namespace tellavo::progress
