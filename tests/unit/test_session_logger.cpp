// The session log as other programs read it: every file is parsed by Python's
// csv module, the bytes are checked for CR LF, and failures are provoked with
// real files (a folder under a regular file, /dev/full, a file-size limit, two
// processes appending at once).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "python_peer.hpp"
#include "shared_session_logger.hpp"
#include "temp_files.hpp"

namespace {

namespace fs = std::filesystem;
using shared::LocalDateTime;
using shared::LogError;
using shared::SessionLogger;
using Records = std::vector<std::vector<std::string>>;

// The key is both the first column of a session row and the stem of the log's name,
// "<key>_sessions.csv". Several tests also spell it out inside literal rows, so a change here has
// to be repeated there.
constexpr const char* game_key = "selvaro_37_digit_span_backward";
// The order matters beyond the header checks: the tests pick fields by position, such as 1 for the
// status, 4 for the duration, 5 for the language and 7 for correct_actions.
const std::vector<std::string> header{"game",           "status",          "started_at",    "ended_at",
                                      "duration_seconds", "language",      "levels_cleared", "correct_actions",
                                      "wrong_actions",  "hints_used",      "restarts",      "score"};
// The same twelve names as raw bytes, for the tests that compare the file without a parser. It
// must stay in step with the vector above, and it includes the closing CR LF, which one test cuts
// off by dropping the last two bytes.
const std::string header_bytes =
    "game,status,started_at,ended_at,duration_seconds,language,levels_cleared,correct_actions,wrong_actions,"
    "hints_used,restarts,score\r\n";

LocalDateTime at(int year, int month, int day, int hour, int minute, int second, int microsecond = 0) {
  return {.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second,
          .microsecond = microsecond};
}

// A clock the test sets by hand.
struct FakeClock {
  LocalDateTime now = at(2025, 3, 5, 14, 3, 7);
  // The returned function captures this object by pointer, so a later change to `now` shows at the
  // logger's next reading. The FakeClock must therefore stay in place and outlive the logger that
  // holds the function.
  SessionLogger::Clock clock() {
    return [this] { return now; };
  }
};

// Comparing this text with "(no error)" makes a failed assertion print the logger's own message,
// where a plain ASSERT_FALSE would only report that an error was there.
std::string message_of(const std::optional<LogError>& error) { return error ? error->message : "(no error)"; }

// The file's records as Python's csv module reads them (strict mode, UTF-8).
Records parse_csv(const fs::path& file) {
  // Each field is printed as the hex of its UTF-8 bytes ("-" when empty), so
  // any field survives the trip back, commas, quotes and line breaks included.
  const std::string output = test_support::run_python_on(
      file, "with open(path, newline='', encoding='utf-8') as f:\n"
            "    for row in csv.reader(f, strict=True):\n"
            "        print(' '.join(field.encode('utf-8').hex() or '-' for field in row))");
  // One output line is one record. An empty line in the CSV comes back from Python as a record
  // without fields and is kept here as an empty vector, so stray blank lines do show up in the
  // record counts.
  Records records;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      std::string field;
      // A dash is no hex digit, so it can't be mistaken for data. Without it an empty field would
      // vanish when the line is split at spaces, and the fields after it would move one place to
      // the left.
      if (word != "-") {
        // Two hex digits make one byte: "6b6f" gives 0x6b and 0x6f, which is "ko". Working on
        // bytes keeps multi-byte UTF-8 text, such as the Korean statuses, unchanged.
        for (std::size_t i = 0; i + 1 < word.size(); i += 2) {
          field += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
        }
      }
      fields.push_back(field);
    }
    records.push_back(fields);
  }
  return records;
}

// Every record ends in CR LF and no CR or LF stands alone.
void expect_crlf_records(const std::string& bytes, std::size_t records) {
  // The size is checked first because `size() - 2` is unsigned and would wrap around for a shorter
  // string. An ASSERT leaves only this helper, and the calling test carries on.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  std::size_t crlf = 0;
  // Each LF must have a CR before it and each CR an LF after it, so pairs are counted once, at
  // their LF. A line break inside a quoted field would count too, so `records` matches only for
  // files whose fields hold no line breaks.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(bytes[i - 1], '\r') << "a bare LF at byte " << i;
      ++crlf;
    } else if (bytes[i] == '\r') {
      ASSERT_LT(i + 1, bytes.size());
      EXPECT_EQ(bytes[i + 1], '\n') << "a bare CR at byte " << i;
    }
  }
  EXPECT_EQ(crlf, records);
  // A byte-order mark would become part of the first column's name for a reader that opens the
  // file as plain UTF-8.
  EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF") << "no byte-order mark";
}

// Plays one session from `begin` to `end` with the given answers.
std::optional<LogError> play(SessionLogger& logger, FakeClock& time, LocalDateTime begin, LocalDateTime end,
                             int right, int wrong, const std::string& status = "completed") {
  time.now = begin;
  if (auto error = logger.start()) return error;
  for (int i = 0; i < right; ++i) logger.increment("correct_actions");
  for (int i = 0; i < wrong; ++i) logger.increment("wrong_actions");
  logger.set_metric("score", right);
  // The clock has to move before finish(), which takes the end time from it, just as start() took
  // the begin time.
  time.now = end;
  return logger.finish(status);
}

// Members are built in the order they are declared, and `logger` needs `folder` and `time` ready,
// so it must stay below them. Neither "game" nor "session_logs" is created here, which lets the
// tests see when the logger makes them.
class SessionLog : public ::testing::Test {
 protected:
  test_support::TempDir temp;
  FakeClock time;
  fs::path folder = temp / "game" / "session_logs";
  SessionLogger logger{game_key, folder.string(), time.clock()};
  fs::path file = folder / (std::string(game_key) + "_sessions.csv");
};

// The constructor only works out paths. The folder appears with start() and the log file with the
// first finish() that succeeds, as the next tests show.
TEST_F(SessionLog, ConstructionTouchesNoFile) {
  EXPECT_FALSE(logger.active());
  EXPECT_EQ(logger.game_key(), game_key);
  EXPECT_EQ(logger.log_dir(), folder.string());
  EXPECT_EQ(fs::path(logger.file_path()), file);
  EXPECT_FALSE(fs::exists(temp / "game"));
}

// 14:03:07 to 14:15:37.4 is 750.4 seconds, written as 750. The exact bytes pin down quoting and
// line ends, and the parse afterwards shows that a CSV reader gets the same twelve values.
TEST_F(SessionLog, FirstSessionCreatesTheFolderAndAHeader) {
  ASSERT_EQ(message_of(play(logger, time, at(2025, 3, 5, 14, 3, 7), at(2025, 3, 5, 14, 15, 37, 400000), 95, 5)),
            "(no error)");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(logger.active());
  // A completed game of 95 right answers out of 100, as a caregiver would see it.
  const std::string row =
      "selvaro_37_digit_span_backward,completed,2025-03-05T14:03:07,2025-03-05T14:15:37,750,ko,0,95,5,0,0,95\r\n";
  EXPECT_EQ(test_support::read_file(file), header_bytes + row);
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], header);
  EXPECT_EQ(records[1], (std::vector<std::string>{game_key, "completed", "2025-03-05T14:03:07", "2025-03-05T14:15:37",
                                                  "750", "ko", "0", "95", "5", "0", "0", "95"}));
  expect_crlf_records(test_support::read_file(file), 2);
}

TEST_F(SessionLog, StartCreatesTheFolderEvenWithoutAFinish) {
  time.now = at(2025, 1, 1, 9, 0, 0);
  // start() and finish() return an optional error, so ASSERT_FALSE on them means that the call
  // succeeded.
  ASSERT_FALSE(logger.start());
  EXPECT_TRUE(logger.active());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(file));
  ASSERT_FALSE(logger.start());  // an existing folder is fine
}

TEST_F(SessionLog, SecondSessionAddsARowAndNoHeader) {
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 10, 0, 0), at(2025, 3, 5, 10, 5, 0), 10, 2));
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 11, 0, 0), at(2025, 3, 5, 11, 0, 30), 1, 2, "stopped"));
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], header);
  EXPECT_EQ(records[1][1], "completed");
  EXPECT_EQ(records[1][4], "300");
  EXPECT_EQ(records[2], (std::vector<std::string>{game_key, "stopped", "2025-03-05T11:00:00", "2025-03-05T11:00:30",
                                                  "30", "ko", "0", "1", "2", "0", "0", "1"}));
  expect_crlf_records(test_support::read_file(file), 3);
}

// The header belongs to creating the file, not to finding it empty. A file of zero bytes already
// exists, so the session row becomes its first record.
TEST_F(SessionLog, ExistingEmptyFileGetsARowWithoutHeader) {
  fs::create_directories(folder);
  std::ofstream(file).close();
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 10, 0, 0), at(2025, 3, 5, 10, 0, 3), 3, 0));
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][0], game_key);
  EXPECT_EQ(records[0][4], "3");
  expect_crlf_records(test_support::read_file(file), 1);
}

// The logger does not compare an existing header with its own. The ten bytes already there stay in
// front, and a row of twelve fields follows the rows of two, which Python's reader accepts because
// it does not require equal widths.
TEST_F(SessionLog, ExistingFileWithAnotherHeaderIsLeftAsItIs) {
  fs::create_directories(folder);
  std::ofstream(file, std::ios::binary) << "a,b\r\n1,2\r\n";
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 10, 0, 0), at(2025, 3, 5, 10, 0, 3), 3, 0));
  const std::string bytes = test_support::read_file(file);
  EXPECT_EQ(bytes.substr(0, 10), "a,b\r\n1,2\r\n");
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].size(), 12u);
}

// The same logger object is used before and after the removal, so whether the file exists must be
// found out at each finish and not remembered from the first one.
TEST_F(SessionLog, DeletedFileIsCreatedAgainWithAHeader) {
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 10, 0, 0), at(2025, 3, 5, 10, 1, 0), 1, 0));
  fs::remove(file);
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 12, 0, 0), at(2025, 3, 5, 12, 1, 0), 2, 0));
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], header);
  EXPECT_EQ(records[1][2], "2025-03-05T12:00:00");
  // No staging file is left beside the log.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(game_key) + "_sessions.csv"}));
}

// The first session runs from 0.9 s to 2.1 s, which is 1.2 s and gives 1, although the written
// stamps are two seconds apart. The second gives -2.7 s, cut toward zero to -2, where rounding
// down would give -3.
TEST_F(SessionLog, DurationComesFromThePreciseTimes) {
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 10, 0, 0, 900000), at(2025, 3, 5, 10, 0, 2, 100000), 0, 0));
  // Backwards by 2.7 s, as a clock set back during the session would give.
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 10, 0, 2, 800000), at(2025, 3, 5, 10, 0, 0, 100000), 0, 0));
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1][2], "2025-03-05T10:00:00");
  EXPECT_EQ(records[1][3], "2025-03-05T10:00:02");
  EXPECT_EQ(records[1][4], "1");
  EXPECT_EQ(records[2][2], "2025-03-05T10:00:02");
  EXPECT_EQ(records[2][3], "2025-03-05T10:00:00");
  EXPECT_EQ(records[2][4], "-2");
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})");
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_TRUE(std::regex_match(records[i][2], stamp)) << records[i][2];
    EXPECT_TRUE(std::regex_match(records[i][3], stamp)) << records[i][3];
  }
}

// Besides plain cases, the table holds results that rounding down would get wrong: half a second
// backwards is 0, not -1. From 23:59:59.5 on New Year's Eve to 00:00:01 is 1.5 s, hence 1, so the
// date must take part in the sum.
TEST(SessionLogTime, WholeSecondsTruncateTowardZero) {
  struct Case {
    LocalDateTime start, end;
    long long seconds;
  };
  const std::vector<Case> cases{
      {at(2025, 3, 5, 10, 0, 0, 900000), at(2025, 3, 5, 10, 0, 2, 100000), 1},
      {at(2025, 3, 5, 10, 0, 2, 800000), at(2025, 3, 5, 10, 0, 0, 100000), -2},
      {at(2025, 3, 5, 10, 0, 0), at(2025, 3, 5, 10, 0, 0), 0},
      {at(2025, 3, 5, 10, 0, 0), at(2025, 3, 5, 10, 0, 0, 999999), 0},
      {at(2025, 3, 5, 10, 0, 0, 500000), at(2025, 3, 5, 10, 0, 0), 0},
      {at(2025, 3, 5, 10, 0, 0), at(2025, 3, 5, 10, 0, 1), 1},
      {at(2025, 3, 5, 10, 0, 1), at(2025, 3, 5, 10, 0, 0), -1},
      {at(2024, 12, 31, 23, 59, 59, 500000), at(2025, 1, 1, 0, 0, 1), 1},
      {at(2024, 2, 28, 12, 0, 0), at(2024, 3, 1, 12, 0, 0), 172800},  // a leap day between
      {at(2025, 2, 28, 12, 0, 0), at(2025, 3, 1, 12, 0, 0), 86400},
      {at(2025, 3, 30, 1, 59, 59), at(2025, 3, 30, 3, 0, 0), 3601},  // wall clock, a DST jump included
      {at(1999, 12, 31, 0, 0, 0), at(2000, 1, 1, 0, 0, 0), 86400},
      {at(2025, 3, 5, 14, 3, 7), at(2025, 3, 5, 14, 15, 37, 400000), 750},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shared::whole_seconds_between(c.start, c.end), c.seconds)
        << shared::format_timestamp(c.start) << "." << c.start.microsecond << " to "
        << shared::format_timestamp(c.end) << "." << c.end.microsecond;
  }
}

TEST(SessionLogTime, TimestampsDropTheFraction) {
  EXPECT_EQ(shared::format_timestamp(at(2025, 1, 2, 3, 4, 5, 999999)), "2025-01-02T03:04:05");
  EXPECT_EQ(shared::format_timestamp(at(2025, 12, 31, 23, 59, 59)), "2025-12-31T23:59:59");
  // A year below 1000 is padded to four digits, which keeps the stamp at a fixed width.
  EXPECT_EQ(shared::format_timestamp(at(987, 1, 1, 0, 0, 0)), "0987-01-01T00:00:00");
}

TEST(SessionLogTime, LocalNowIsTheLocalWallClock) {
  const LocalDateTime now = shared::local_now();
  const std::time_t stamp = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&stamp, &local);
  // The C library counts tm_year from 1900 and tm_mon from 0, while LocalDateTime holds the full
  // year and months from 1 to 12.
  const LocalDateTime expected = at(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min, local.tm_sec);
  // The two clocks are read one after the other, so the second may tick over in between. The
  // tolerance of 2 absorbs that, yet a result in UTC would still fail wherever the local offset
  // isn't zero.
  EXPECT_LE(std::llabs(shared::whole_seconds_between(now, expected)), 2);
  EXPECT_GE(now.microsecond, 0);
  EXPECT_LT(now.microsecond, 1000000);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

// No clock is passed here, so real time is used and exact stamps can't be expected. The test
// checks their form instead, and a duration of 0 or 1 for a session that takes only a moment.
TEST(SessionLogClock, TheDefaultClockWritesPlausibleStamps) {
  test_support::TempDir temp;
  SessionLogger logger(game_key, (temp / "logs").string());
  ASSERT_FALSE(logger.start());
  logger.increment("correct_actions", 2);
  ASSERT_FALSE(logger.finish("stopped"));
  const Records records = parse_csv(logger.file_path());
  ASSERT_EQ(records.size(), 2u);
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})");
  EXPECT_TRUE(std::regex_match(records[1][2], stamp));
  EXPECT_TRUE(std::regex_match(records[1][3], stamp));
  EXPECT_TRUE(records[1][4] == "0" || records[1][4] == "1") << records[1][4];
  EXPECT_EQ(records[1][7], "2");
}

// The language can come from three places: the default "ko", the argument of start(), or
// set_metadata() during the session, which replaces what start() set. Each row takes the value its
// own session had at the finish.
TEST_F(SessionLog, LanguageDefaultsToKorean) {
  time.now = at(2025, 3, 5, 10, 0, 0);
  ASSERT_FALSE(logger.start());
  ASSERT_FALSE(logger.finish("stopped"));
  ASSERT_FALSE(logger.start("en"));
  ASSERT_FALSE(logger.finish("stopped"));
  ASSERT_FALSE(logger.start());
  logger.set_metadata("language", "ja");
  logger.set_metadata("device", "tablet");  // kept, but never written
  ASSERT_FALSE(logger.finish("stopped"));
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1][5], "ko");
  EXPECT_EQ(records[2][5], "en");
  EXPECT_EQ(records[3][5], "ja");
  for (const auto& record : records) EXPECT_EQ(record.size(), 12u);
}

// metrics() lists the six columns first, in file order, and then unknown names in the order they
// were first used, so "bonus" lands at index 6. Such extras are counted but get no column.
TEST_F(SessionLog, OnlyTheSixNamedMetricsReachTheFile) {
  time.now = at(2025, 3, 5, 10, 0, 0);
  ASSERT_FALSE(logger.start());
  using Metrics = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(logger.metrics(), (Metrics{{"levels_cleared", 0}, {"correct_actions", 0}, {"wrong_actions", 0},
                                       {"hints_used", 0}, {"restarts", 0}, {"score", 0}}));
  logger.increment("bonus", 5);
  logger.set_metric("extra", 9);
  logger.increment("levels_cleared");
  logger.increment("hints_used", 3);
  // A negative step is allowed and not raised to zero, so the row shows -1.
  logger.increment("restarts", -1);
  logger.set_metric("score", 42);
  logger.increment("wrong_actions");
  // set_metric() replaces the value and does not add to it: the 1 from the line before becomes 7,
  // not 8.
  logger.set_metric("wrong_actions", 7);
  EXPECT_EQ(logger.metrics().size(), 8u);
  EXPECT_EQ(logger.metrics()[6], (std::pair<std::string, int>{"bonus", 5}));
  ASSERT_FALSE(logger.finish("completed"));
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], (std::vector<std::string>{game_key, "completed", "2025-03-05T10:00:00", "2025-03-05T10:00:00",
                                                  "0", "ko", "1", "0", "7", "3", "-1", "42"}));
}

// Finishing with no session running is no error and doesn't even create the folder. The same holds
// right after a successful finish, so a program that calls finish() twice still gets one row.
TEST_F(SessionLog, FinishWithoutASessionWritesNothing) {
  EXPECT_FALSE(logger.finish("stopped"));
  EXPECT_FALSE(fs::exists(temp / "game"));
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 10, 0, 0), at(2025, 3, 5, 10, 0, 5), 1, 1));
  const std::string once = test_support::read_file(file);
  EXPECT_FALSE(logger.finish("stopped"));
  EXPECT_EQ(test_support::read_file(file), once);
}

// Changes made outside a session are dropped, not saved up for the next one. The "en" and the 5
// set before start() must not reach the first row, which shows "ko" and 1, and the 5 added between
// the sessions must not reach the second.
TEST_F(SessionLog, CountsChangeOnlyWhileASessionRuns) {
  logger.increment("correct_actions", 5);
  logger.set_metric("score", 5);
  logger.set_metadata("language", "en");
  EXPECT_TRUE(logger.metrics().empty());
  time.now = at(2025, 3, 5, 10, 0, 0);
  ASSERT_FALSE(logger.start());
  for (const auto& [name, value] : logger.metrics()) EXPECT_EQ(value, 0) << name;
  logger.increment("correct_actions");
  ASSERT_FALSE(logger.finish("stopped"));
  EXPECT_TRUE(logger.metrics().empty());
  logger.increment("correct_actions", 5);
  EXPECT_TRUE(logger.metrics().empty());
  ASSERT_FALSE(logger.start());
  for (const auto& [name, value] : logger.metrics()) EXPECT_EQ(value, 0) << name;
  ASSERT_FALSE(logger.finish("stopped"));
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1][7], "1");
  EXPECT_EQ(records[1][5], "ko");
  EXPECT_EQ(records[2][7], "0");
}

// The second start() replaces the running session without writing a row for it. The four counted
// answers are lost, and the duration runs from 10:05:00, which gives 10 seconds instead of 310.
TEST_F(SessionLog, StartDuringASessionDiscardsIt) {
  time.now = at(2025, 3, 5, 10, 0, 0);
  ASSERT_FALSE(logger.start());
  logger.increment("correct_actions", 4);
  time.now = at(2025, 3, 5, 10, 5, 0);
  ASSERT_FALSE(logger.start());
  time.now = at(2025, 3, 5, 10, 5, 10);
  ASSERT_FALSE(logger.finish("stopped"));
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1][2], "2025-03-05T10:05:00");
  EXPECT_EQ(records[1][4], "10");
  EXPECT_EQ(records[1][7], "0");
}

// A comma, a quote, a CR or an LF puts a field in quotes, and quotes inside it are doubled. Empty
// fields, outer spaces and non-ASCII text stay bare, and a record without fields is just the line
// end.
TEST(CsvRecord, QuotesOnlyWhereNeeded) {
  EXPECT_EQ(shared::csv_record({"a", "b", "c"}), "a,b,c\r\n");
  EXPECT_EQ(shared::csv_record({"", "x", ""}), ",x,\r\n");
  EXPECT_EQ(shared::csv_record({"a,b"}), "\"a,b\"\r\n");
  EXPECT_EQ(shared::csv_record({"say \"hi\""}), "\"say \"\"hi\"\"\"\r\n");
  EXPECT_EQ(shared::csv_record({"two\nlines"}), "\"two\nlines\"\r\n");
  EXPECT_EQ(shared::csv_record({"cr\rhere"}), "\"cr\rhere\"\r\n");
  EXPECT_EQ(shared::csv_record({"  spaced  ", "단계"}), "  spaced  ,단계\r\n");
  EXPECT_EQ(shared::csv_record({}), "\r\n");
}

TEST_F(SessionLog, AwkwardStatusesSurviveTheRoundTrip) {
  // These statuses cover a comma, quotes, a line break inside a field, non-ASCII text and an empty
  // string. The status with the line break adds a CR LF of its own, so the file has more line ends
  // than records and expect_crlf_records would not fit here.
  const std::vector<std::string> statuses{"stopped, early", "say \"hi\"", "two\r\nlines", "중단", ""};
  for (const std::string& status : statuses) {
    ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 10, 0, 0), at(2025, 3, 5, 10, 0, 1), 0, 0, status));
  }
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), statuses.size() + 1);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    ASSERT_EQ(records[i + 1].size(), 12u);
    EXPECT_EQ(records[i + 1][1], statuses[i]);
  }
  const std::string bytes = test_support::read_file(file);
  EXPECT_NE(bytes.find(",\"stopped, early\","), std::string::npos);
  EXPECT_NE(bytes.find(",\"say \"\"hi\"\"\","), std::string::npos);
  EXPECT_NE(bytes.find(",중단,"), std::string::npos);
}

// A regular file stands where a parent folder should be, so creating the folder fails with
// ENOTDIR. The error is reported, but the session runs on and keeps counting, so a game need not
// stop because its log can't be written.
TEST(SessionLogErrors, AFolderThatCannotBeCreatedFailsStartButKeepsTheSession) {
  test_support::TempDir temp;
  std::ofstream(temp / "blocker") << "a regular file";
  const fs::path folder = temp / "blocker" / "session_logs";
  SessionLogger logger(game_key, folder.string());
  const std::optional<LogError> error = logger.start();
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find(folder.string()), std::string::npos) << error->message;
  EXPECT_NE(error->message.find(std::strerror(ENOTDIR)), std::string::npos) << error->message;
  EXPECT_TRUE(logger.active());
  logger.increment("correct_actions");

  const std::optional<LogError> save = logger.finish("stopped");
  ASSERT_TRUE(save);
  EXPECT_NE(save->message.find(folder.string()), std::string::npos) << save->message;
  EXPECT_TRUE(logger.active());
  EXPECT_EQ(test_support::read_file(temp / "blocker"), "a regular file");

  // With the blocker gone, finish() succeeds without another start(), so it must create the
  // missing folders itself. The row still holds the one answer counted after the failed start.
  fs::remove(temp / "blocker");
  ASSERT_FALSE(logger.finish("stopped"));
  EXPECT_FALSE(logger.active());
  const std::string bytes = test_support::read_file(folder / (std::string(game_key) + "_sessions.csv"));
  EXPECT_NE(bytes.find(",stopped,"), std::string::npos);
  EXPECT_NE(bytes.find(",ko,0,1,0,0,0,0\r\n"), std::string::npos) << bytes;
}

// Here the last part of the path is itself a regular file, while in the test above it was a parent
// that stood in the way.
TEST(SessionLogErrors, AFolderThatIsAFileFailsStart) {
  test_support::TempDir temp;
  std::ofstream(temp / "session_logs") << "not a folder";
  SessionLogger logger(game_key, (temp / "session_logs").string());
  const std::optional<LogError> error = logger.start();
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find((temp / "session_logs").string()), std::string::npos) << error->message;
}

TEST_F(SessionLog, AFailedAppendKeepsTheSessionForALaterFinish) {
  time.now = at(2025, 3, 5, 10, 0, 0, 250000);
  ASSERT_FALSE(logger.start());
  logger.increment("correct_actions", 3);
  logger.increment("wrong_actions", 1);
  logger.set_metric("score", 3);
  // This must come after start(), which creates the parent folder. The blocked log then makes only
  // finish() fail.
  fs::create_directory(file);  // a folder in the log's place

  time.now = at(2025, 3, 5, 10, 1, 0);
  const std::optional<LogError> error = logger.finish("completed");
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find(file.string()), std::string::npos) << error->message;
  EXPECT_NE(error->message.find("not a regular file"), std::string::npos) << error->message;
  EXPECT_TRUE(logger.active());
  EXPECT_EQ(logger.metrics()[1], (std::pair<std::string, int>{"correct_actions", 3}));

  fs::remove(file);
  // The start time and the counts survive the failed finish, but the end time is read anew. From
  // 10:00:00.25 to 10:02:00.5 is 120.25 s, so the row says 120 and carries the later end, not
  // 10:01:00.
  time.now = at(2025, 3, 5, 10, 2, 0, 500000);
  ASSERT_EQ(message_of(logger.finish("completed")), "(no error)");
  EXPECT_FALSE(logger.active());
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], header);
  EXPECT_EQ(records[1], (std::vector<std::string>{game_key, "completed", "2025-03-05T10:00:00", "2025-03-05T10:02:00",
                                                  "120", "ko", "0", "3", "1", "0", "0", "3"}));
}

// Runs `body` in a child process under a file-size limit of `limit` bytes; the
// child's exit status is the number of failed checks (or 100 on a crash).
int in_child_with_file_limit(rlim_t limit, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails or comes back short
    rlimit current{};
    ::getrlimit(RLIMIT_FSIZE, &current);
    // Only the soft limit is lowered. The hard limit stays as it was, so the child can raise the
    // soft one again later without special rights.
    rlimit lowered = current;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    const int failures = body();
    // ::_exit() does not flush stdio buffers, which keeps output inherited from the parent from
    // being printed twice. The messages from check() go to stderr, so that stream is flushed by
    // hand.
    std::fflush(stderr);
    ::_exit(failures);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

void lift_file_limit() {
  rlimit current{};
  ::getrlimit(RLIMIT_FSIZE, &current);
  current.rlim_cur = current.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &current);
}

// Returns 0 or 1 so that callers can add the results up. The text is the only hint at which check
// failed, since the parent sees just the sum.
int check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "child check failed: %s\n", what);
  return ok ? 0 : 1;
}

// The parent first writes a normal log. The child may then add exactly ten bytes to it, so the
// next row is cut off after "selvaro_37". The failed finish must keep the session, and once the
// limit is lifted the same session is written in full.
TEST_F(SessionLog, AShortWriteFailsFinish) {
  ASSERT_FALSE(play(logger, time, at(2025, 3, 5, 9, 0, 0), at(2025, 3, 5, 9, 0, 1), 1, 0));
  const auto size = fs::file_size(file);
  const int failures = in_child_with_file_limit(size + 10, [&] {
    int failed = 0;
    time.now = at(2025, 3, 5, 10, 0, 0);
    failed += check(!logger.start(), "start");
    logger.increment("correct_actions", 4);
    time.now = at(2025, 3, 5, 10, 0, 9);
    const std::optional<LogError> error = logger.finish("completed");
    failed += check(error.has_value(), "the short write fails finish");
    if (error) {
      failed += check(error->message.find("short write") != std::string::npos, error->message.c_str());
      failed += check(error->message.find(file.string()) != std::string::npos, "the message names the file");
    }
    failed += check(logger.active(), "still active");
    lift_file_limit();
    failed += check(!logger.finish("completed"), "a later finish succeeds");
    return failed;
  });
  EXPECT_EQ(failures, 0);
  // The cut-off piece stays (the log is append-only); the whole row follows
  // it on a line of its own.
  const std::string bytes = test_support::read_file(file);
  const std::string whole_row =
      "selvaro_37_digit_span_backward,completed,2025-03-05T10:00:00,2025-03-05T10:00:09,9,ko,0,4,0,0,0,0\r\n";
  EXPECT_EQ(bytes.substr(size, 10), whole_row.substr(0, 10));
  // The second finish finds a last line without a line end and closes it with CR LF before its own
  // row. The clock was not moved in between, so the row still shows 9 seconds.
  EXPECT_EQ(bytes.substr(size + 10), "\r\n" + whole_row);
  const Records records = parse_csv(file);
  // These are the header, the parent's row, the torn piece and the complete row.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2].size(), 1u) << "the torn piece, as it was";
  EXPECT_EQ(records[3][1], "completed");
  EXPECT_EQ(records[3].size(), 12u);
}

// A file whose last line has no line end, for whatever reason, gets the next
// row on a line of its own; what was there stays byte for byte.
TEST_F(SessionLog, ARowAlwaysStartsOnALineOfItsOwn) {
  // The `records_before` values also catch an unwanted blank line: parse_csv keeps an empty line
  // as a record, so a second line end after a bare LF or CR would make the count one too high.
  const std::string torn_row = "selvaro_37_digit_span_backward,completed,2025-03-05T14:03:07,2025-03-05T14:1";
  const struct {
    const char* name;
    std::string before;
    std::size_t records_before;  // as Python's csv counts them
  } cases[] = {
      {"a torn last line", header_bytes + torn_row, 2},
      {"a last line ending in LF only", header_bytes + torn_row + "\n", 2},
      {"a last line ending in CR only", header_bytes + torn_row + "\r", 2},
      {"only the header, without a line end", header_bytes.substr(0, header_bytes.size() - 2), 1},
      {"an empty file", "", 0},
      {"a normal file", header_bytes, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(folder);
    // The file is replaced for each case while the logger stays the same, so the way the file ends
    // has to be looked at on each finish.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.before;
    ASSERT_FALSE(play(logger, time, at(2026, 12, 18, 18, 44, 11), at(2026, 12, 18, 18, 44, 40), 1, 0, "stopped"));
    const std::string bytes = test_support::read_file(file);
    // Nothing already in the file may be rewritten, not even a torn row or a line end of a single
    // character. Repairs are made only by adding bytes after it.
    EXPECT_EQ(bytes.substr(0, c.before.size()), c.before);
    const Records records = parse_csv(file);
    ASSERT_EQ(records.size(), c.records_before + 1);
    EXPECT_EQ(records.back(), (std::vector<std::string>{game_key, "stopped", "2026-12-18T18:44:11", "2026-12-18T18:44:40",
                                                        "29", "ko", "0", "1", "0", "0", "0", "1"}));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  }
}

// Twenty bytes are fewer than the header needs, so creating the log can't succeed under the limit.
// A partial file under the final name would count as existing and never get its header, so the
// name must stay free until the header is complete.
TEST_F(SessionLog, AFailedCreationLeavesNoFileBehind) {
  const int failures = in_child_with_file_limit(20, [&] {
    int failed = 0;
    time.now = at(2025, 3, 5, 10, 0, 0);
    failed += check(!logger.start(), "start");
    const std::optional<LogError> error = logger.finish("completed");
    failed += check(error.has_value(), "creation under the limit fails");
    failed += check(!fs::exists(file), "no log file without its header");
    failed += check(logger.active(), "still active");
    lift_file_limit();
    failed += check(!logger.finish("completed"), "a later finish succeeds");
    return failed;
  });
  EXPECT_EQ(failures, 0);
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], header);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Only the log itself may remain, so whatever the failed attempt wrote under another name must
  // be gone as well.
  EXPECT_EQ(names.size(), 1u);
}

// Forks `writers` processes that wait at one gate and then each finish `rows`
// sessions into `folder`, writer w's rows carrying status "writer<w>" and
// correct_actions 0..rows-1.
void run_writers_at_once(const fs::path& folder, int writers, int rows) {
  // The pipe carries no data. The children block reading from it, and the end of file that follows
  // when the last write end closes releases them together.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      // read() returns 0 at end of file, which ends the loop, and a signal merely makes it try
      // again. End of file can only come once each child has closed its own copy of the write end,
      // as done just above, and the parent has closed its copy too.
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      // Each child has its own logger, as separate programs would, and shares nothing with the
      // others but the files. The clock is fixed, so rows differ only in status and
      // correct_actions.
      SessionLogger logger(game_key, folder.string(), [] { return at(2025, 3, 5, 10, 0, 0); });
      int failed = 0;
      for (int i = 0; i < rows; ++i) {
        failed += logger.start() ? 1 : 0;
        // The loop index serves as a row number, which lets the reader of the file tell a lost row
        // from a repeated one.
        logger.set_metric("correct_actions", i);
        failed += logger.finish("writer" + std::to_string(w)) ? 1 : 0;
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // opens the gate for all writers at once
  for (pid_t child : children) {
    int status = 0;
    // Waiting for each child by its id leaves no writer running when the file is read, and a
    // failed start or finish in a child shows as a nonzero exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

void expect_one_header_and_whole_rows(const fs::path& file, int writers, int rows) {
  const Records records = parse_csv(file);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(1 + writers * rows));
  EXPECT_EQ(records[0], header) << "the header must be the first record";
  // One set per writer holds the row numbers seen. A number that can't be inserted is a duplicate,
  // and a set smaller than `rows` at the end means a lost row.
  std::vector<std::set<int>> seen(writers);
  for (std::size_t r = 1; r < records.size(); ++r) {
    const auto& record = records[r];
    ASSERT_EQ(record.size(), 12u) << "record " << r;
    // A header repeated in the middle has twelve fields too, so the size check alone would let it
    // through.
    ASSERT_NE(record, header) << "a second header at record " << r;
    EXPECT_EQ(record[0], game_key);
    ASSERT_EQ(record[1].substr(0, 6), "writer");
    const int w = std::stoi(record[1].substr(6));
    ASSERT_LT(w, writers);
    EXPECT_TRUE(seen[w].insert(std::stoi(record[7])).second) << "a duplicate row";
  }
  for (int w = 0; w < writers; ++w) EXPECT_EQ(seen[w].size(), static_cast<std::size_t>(rows)) << "writer " << w;
  expect_crlf_records(test_support::read_file(file), records.size());
}

// Both programs may see the torn end and each end it: an empty line is
// allowed then, a merged or torn row never.
TEST(SessionLogConcurrency, TwoProgramsAppendingToATornFile) {
  test_support::TempDir temp;
  const fs::path folder = temp / "session_logs";
  const fs::path file = folder / (std::string(game_key) + "_sessions.csv");
  for (int round = 0; round < 20; ++round) {
    fs::create_directories(folder);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << header_bytes << "selvaro_37_digit_span_backward,compl";
    run_writers_at_once(folder, 2, 5);
    Records records = parse_csv(file);
    ASSERT_GE(records.size(), 12u);
    EXPECT_EQ(records[0], header);
    EXPECT_EQ(records[1], (std::vector<std::string>{game_key, "compl"})) << "the torn row, as it was";
    std::erase_if(records, [](const std::vector<std::string>& record) { return record.empty(); });
    ASSERT_EQ(records.size(), 12u) << "round " << round;
    // A row merged with another or split in two would have a different number of fields, even if
    // the total happened to fit.
    for (std::size_t r = 2; r < records.size(); ++r) ASSERT_EQ(records[r].size(), 12u) << "round " << round;
  }
}

// No folder or file exists at first, so this covers the race to create them as well as 400
// appends. With the header, 401 records are expected.
TEST(SessionLogConcurrency, TwoProgramsAppendingAtOnce) {
  test_support::TempDir temp;
  const fs::path folder = temp / "session_logs";
  run_writers_at_once(folder, 2, 200);
  expect_one_header_and_whole_rows(folder / (std::string(game_key) + "_sessions.csv"), 2, 200);
}

// The first row is the risky one: both programs find no file. Many fresh
// files, so that a row slipping in before the header would show (the bytes
// are read directly here; the test above has Python parse the same form).
TEST(SessionLogConcurrency, TheHeaderStaysFirstWhenBothCreate) {
  test_support::TempDir temp;
  for (int round = 0; round < 200; ++round) {
    const fs::path folder = temp / ("round" + std::to_string(round));
    run_writers_at_once(folder, 2, 1);
    const std::string bytes = test_support::read_file(folder / (std::string(game_key) + "_sessions.csv"));
    ASSERT_EQ(bytes.substr(0, header_bytes.size()), header_bytes) << "round " << round;
    // The search starts at byte 1 to pass over the header at the front, so a hit would mean that
    // both programs wrote one.
    ASSERT_EQ(bytes.find(header_bytes, 1), std::string::npos) << "round " << round;
    // Both statuses must be there: the program that comes second in creating the file must still
    // add its row and not lose it or replace the other's.
    ASSERT_NE(bytes.find("writer0"), std::string::npos) << "round " << round;
    ASSERT_NE(bytes.find("writer1"), std::string::npos) << "round " << round;
  }
}

}  // namespace
