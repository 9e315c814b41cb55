// The player's course over past sessions, read back from the session log and
// the trial record. Both builds draw the progress view from this one summary,
// so every figure is worked out here and nowhere else. Plain C++: no SDL.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv.hpp"
#include "json_text.hpp"
#include "language.hpp"
#include "shared_session_logger.hpp"

namespace tellavo::progress {

inline constexpr int CHART_SESSIONS = 30;   // sessions on the chart
inline constexpr int PATTERN_SESSIONS = 10;  // sessions the error pattern looks back over
inline constexpr int SPAN_MIN_RIGHT = 4;     // right answers in a level that make its length count
// Fewest chart slots between two date labels, so they never touch at any width we draw.
inline constexpr int DATE_LABEL_GAP = 7;

// How the chosen option was built from the digits shown.
enum class OptionKind { Reversed, AsShown, Swapped, Rotated };

struct SessionRow {
  std::string status;
  shared::LocalDateTime started_at;
  long long duration_seconds = 0;
  int levels_cleared = 0;
  int correct = 0;
  int wrong = 0;
  int score = 0;
};

struct TrialRow {
  shared::LocalDateTime session_started_at;
  int level = 0;
  int question = 0;
  int length = 0;
  OptionKind chosen_kind = OptionKind::Reversed;
  bool correct = false;
  long long answer_ms = 0;
};

// Rows left out, by why.
struct Skipped {
  int damaged = 0;     // ours, but torn, merged or with a value that doesn't read
  int foreign = 0;     // not in our columns at all
  int other_game = 0;  // well formed, but another game's
  int total() const { return damaged + foreign + other_game; }
  friend bool operator==(const Skipped&, const Skipped&) = default;
};

struct SessionsRead {
  std::vector<SessionRow> rows;  // in file order
  Skipped skipped;
  std::optional<std::string> error;  // the source failed; the rows before it are kept
};
struct TrialsRead {
  std::vector<TrialRow> rows;
  Skipped skipped;
  std::optional<std::string> error;
};

// The records of a stream (CR LF or LF, an optional byte-order mark), read
// one at a time. A row that can't be read is skipped and counted.
SessionsRead read_sessions(shared::ByteSource source, std::string_view game_key);
TrialsRead read_trials(shared::ByteSource source, std::string_view game_key);
// The same over a whole text.
SessionsRead read_sessions(std::string_view csv_text, std::string_view game_key);
TrialsRead read_trials(std::string_view csv_text, std::string_view game_key);

// One session's figures.
struct SessionFigures {
  std::string status;
  shared::LocalDateTime started_at;
  int score = 0;
  int levels_cleared = 0;
  int correct = 0;
  int wrong = 0;
  int trials = 0;                          // answers found in the trial record
  std::optional<int> span;                 // absent: no level with SPAN_MIN_RIGHT right
  std::optional<long long> median_answer_ms;  // absent: no answers recorded
};

// Wrong answers by the kind of option chosen.
struct ErrorPattern {
  int sessions = 0;  // sessions looked at
  int as_shown = 0;
  int swapped = 0;
  int rotated = 0;
  int unrecorded = 0;  // wrong answers the session log counts but the trial record lacks
  int total() const { return as_shown + swapped + rotated; }
};

struct Summary {
  int session_count = 0;                // every session read
  std::vector<SessionFigures> recent;   // the last CHART_SESSIONS, oldest first
  // Of the sessions with at least one answer: a game left before its first
  // answer stays in the log and on the chart, but is no day's or best session.
  std::optional<SessionFigures> today;  // the latest session started today
  std::optional<SessionFigures> best;   // the highest score; of equals, the latest
  ErrorPattern errors;                  // over the last PATTERN_SESSIONS
  Skipped sessions_skipped;
  Skipped trials_skipped;
  int unmatched_trials = 0;             // answers of a session the log has no row for
  bool empty() const { return session_count == 0; }
};

// `today` is read for its date only.
Summary summarize(const SessionsRead& sessions, const TrialsRead& trials, const shared::LocalDateTime& today);

// The summary of a centre's record of a player, given as a session log's
// text: every device's sessions, but no answers, so the error pattern only
// counts what the log says.
Summary summarize_session_log(std::string_view sessions_csv, std::string_view game_key,
                              const shared::LocalDateTime& today);

// The chart's two axes, scaled to the sessions it shows: each runs from 0 to
// its top, with a line at half, so a few points still make a bar one can read.
// Scores go up in tens (10 to the game's 100), levels in twos (2 to 20).
struct ChartAxes {
  int score_max = 10;
  int levels_max = 2;
  friend bool operator==(const ChartAxes&, const ChartAxes&) = default;
};
ChartAxes chart_axes(const std::vector<SessionFigures>& shown);

// The summary of the files in `log_dir`. A missing file holds no records; a
// file that exists but can't be read is named in `error` (the summary then
// goes on without it).
struct Loaded {
  Summary summary;
  std::optional<std::string> error;
};
Loaded load_summary(const std::string& log_dir, std::string_view game_key, const shared::LocalDateTime& today);

// The same summary, read a slice at a time, so that the window goes on
// drawing while years of records are read. The memory it takes does not
// grow with the trial file: only the shown sessions' answers are kept.
class SummaryLoader {
 public:
  SummaryLoader(const std::string& log_dir, std::string_view game_key, const shared::LocalDateTime& today);
  ~SummaryLoader();
  SummaryLoader(SummaryLoader&&) noexcept;
  SummaryLoader& operator=(SummaryLoader&&) noexcept;

  // Reads on for about `budget` (a few thousand records past it at most);
  // true once the summary is whole.
  bool step(std::chrono::steady_clock::duration budget);
  bool done() const;
  // The summary, once done(); the loader is spent.
  Loaded take();

 private:
  struct Reading;
  std::unique_ptr<Reading> _reading;
};

// --- What the view says, for both builds ---

// "12월 18일 14:03"
std::string session_title(const SessionFigures& session, const LanguageManager& texts);
// "12/18": the chart's date label for slot `index` of `recent`, or "" where
// the slot takes none (the same date as the next label, or too close to it).
std::vector<std::string> date_labels(const std::vector<SessionFigures>& recent);

struct Figure {
  std::string label;
  std::string value;
};
// Score, levels cleared, span and median answer time, labelled.
std::vector<Figure> session_figures(const SessionFigures& session, const LanguageManager& texts);
// The three counts, labelled: as shown, swapped, rotated.
std::vector<Figure> error_figures(const ErrorPattern& errors, const LanguageManager& texts);
// The plain sentence on the error pattern.
std::string error_sentence(const ErrorPattern& errors, const LanguageManager& texts);

// The summary as the page draws it, every text ready to show. `read_failed`
// says a file was there but couldn't be read, so the page can say so.
json::Value summary_json(const Summary& summary, const LanguageManager& texts, bool read_failed = false);

}  // namespace tellavo::progress
