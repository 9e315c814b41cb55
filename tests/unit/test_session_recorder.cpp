// The open session's record: its trial rows, its journal, and the rows that
// journals left by ended programs are owed. Programs that end without a
// clean finish are real child processes that _exit() or are killed; every
// file is read back with Python's csv module.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_text.hpp"
#include "python_peer.hpp"
#include "session_recorder.hpp"
#include "temp_files.hpp"

namespace {

namespace fs = std::filesystem;
using shared::LocalDateTime;
using shared::SessionLogger;
using shared::SessionRecorder;
using Records = std::vector<std::vector<std::string>>;

constexpr const char* game_key = "selvaro_37_digit_span_backward";

LocalDateTime at(int hour, int minute, int second, int microsecond = 0) {
  return {.year = 2026, .month = 12, .day = 18, .hour = hour, .minute = minute, .second = second,
          .microsecond = microsecond};
}

// Python's csv reading of `file` (strict); no field here holds a tab or a line break.
Records python_records(const fs::path& file) {
  if (!fs::exists(file)) return {};
  const std::string out = test_support::run_python_on(
      file, "for row in csv.reader(open(path, newline='', encoding='utf-8'), strict=True):\n"
            "    print('\\t'.join(row))");
  Records records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Records::value_type fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    records.push_back(fields);
  }
  return records;
}

// Many rounds: read with our own reader, which the other tests hold to Python's.
int record_count(const fs::path& file) {
  int count = 0;
  shared::OpenedFile opened = shared::open_for_reading(file.string());
  if (opened.file) shared::for_each_csv_record(shared::bytes_of_file(opened.file.get()), [&count](const auto&) { ++count; });
  return count;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool is_journal(const std::string& name) {
  return name.find("_open_session_") != std::string::npos && name.ends_with(".csv");
}

int journals_in(const fs::path& folder) {
  const auto names = names_in(folder);
  return static_cast<int>(std::count_if(names.begin(), names.end(), is_journal));
}

// One program's logger and recorder over `folder`, its clock set by hand.
struct Program {
  explicit Program(const fs::path& folder)
      : logger(game_key, folder.string(), [this] { return now; }),
        recorder(logger, shared::make_file_journal_store(folder.string(), game_key),
                 [this](const std::string& line) { reports.push_back(line); }, max_answers) {}

  static constexpr int max_answers = 100;  // a game's questions

  void start(LocalDateTime when) {
    now = when;
    (void)logger.start();
    recorder.session_started();
  }
  void answer(LocalDateTime when, int level, int question, bool correct) {
    now = when;
    logger.increment(correct ? "correct_actions" : "wrong_actions");
    if (correct) logger.increment("score");
    recorder.answered({std::to_string(level), std::to_string(question), "1-2-3", "3", "3-2-1 | 1-2-3 | 2-3-1 | 2-1-3",
                       correct ? "1" : "2", correct ? "reversed" : "as_shown", correct ? "1" : "0", "1500", "2500",
                       "key"});
  }

  LocalDateTime now = at(10, 0, 0);
  std::vector<std::string> reports;
  SessionLogger logger;
  SessionRecorder recorder;
};

// Runs `body` in a child that then ends at once, as a killed program would:
// no destructor runs, the lock goes with the process.
void in_program_that_dies(const std::function<void()>& body) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

class Recorder : public ::testing::Test {
 protected:
  test_support::TempDir temp;
  fs::path folder = temp / "session_logs";
  fs::path log_file = folder / (std::string(game_key) + "_sessions.csv");
  fs::path trial_file = folder / (std::string(game_key) + "_trials.csv");
};

TEST_F(Recorder, APlayedSessionLeavesItsTrialsAndNoJournal) {
  Program program(folder);
  program.start(at(10, 0, 0, 500000));
  EXPECT_EQ(journals_in(folder), 1);
  program.answer(at(10, 0, 4), 1, 1, true);
  program.answer(at(10, 0, 9), 1, 2, false);
  program.now = at(10, 0, 12);
  ASSERT_FALSE(program.recorder.finish("stopped"));
  EXPECT_EQ(journals_in(folder), 0);
  EXPECT_TRUE(program.reports.empty());

  EXPECT_EQ(python_records(trial_file),
            (Records{std::vector<std::string>(shared::TRIAL_COLUMNS.begin(), shared::TRIAL_COLUMNS.end()),
                     {game_key, "2026-12-18T10:00:00", "1", "1", "1-2-3", "3", "3-2-1 | 1-2-3 | 2-3-1 | 2-1-3", "1",
                      "reversed", "1", "1500", "2500", "key", "2026-12-18T10:00:04"},
                     {game_key, "2026-12-18T10:00:00", "1", "2", "1-2-3", "3", "3-2-1 | 1-2-3 | 2-3-1 | 2-1-3", "2",
                      "as_shown", "0", "1500", "2500", "key", "2026-12-18T10:00:09"}}));
  const Records log = python_records(log_file);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], (std::vector<std::string>{game_key, "stopped", "2026-12-18T10:00:00", "2026-12-18T10:00:12", "11",
                                              "ko", "0", "1", "1", "0", "0", "1"}));
}

TEST_F(Recorder, AKilledProgramsSessionIsWrittenOnceAtTheNextStart) {
  in_program_that_dies([&] {
    Program program(folder);
    program.start(at(10, 0, 0, 250000));
    program.answer(at(10, 0, 5, 900000), 1, 1, true);
    program.answer(at(10, 0, 8, 100000), 1, 2, true);
    program.answer(at(10, 0, 11), 1, 3, false);
  });
  EXPECT_EQ(journals_in(folder), 1);
  EXPECT_FALSE(fs::exists(log_file));

  {
    Program next(folder);
    EXPECT_EQ(next.recorder.recover_left_sessions(), 1);
    EXPECT_EQ(next.recorder.recover_left_sessions(), 0);
  }
  // Ended at its last answer; the duration from the precise times.
  EXPECT_EQ(python_records(log_file),
            (Records{{"game", "status", "started_at", "ended_at", "duration_seconds", "language", "levels_cleared",
                      "correct_actions", "wrong_actions", "hints_used", "restarts", "score"},
                     {game_key, "stopped", "2026-12-18T10:00:00", "2026-12-18T10:00:11", "10", "ko", "0", "2", "1", "0",
                      "0", "2"}}));
  EXPECT_EQ(python_records(trial_file).size(), 4u);
  // Nothing is left behind: no journal, no lock of an ended program.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{std::string(game_key) + "_recovery.lock",
                                                        std::string(game_key) + "_sessions.csv",
                                                        std::string(game_key) + "_trials.csv"}));
  Program third(folder);
  EXPECT_EQ(third.recorder.recover_left_sessions(), 0);
  EXPECT_EQ(python_records(log_file).size(), 2u);
}

TEST_F(Recorder, ARunningProgramsJournalIsLeftAlone) {
  Program playing(folder);
  playing.start(at(10, 0, 0));
  playing.answer(at(10, 0, 3), 1, 1, true);
  Program starting(folder);
  EXPECT_EQ(starting.recorder.recover_left_sessions(), 0);
  EXPECT_EQ(journals_in(folder), 1);
  playing.now = at(10, 0, 6);
  ASSERT_FALSE(playing.recorder.finish("stopped"));
  EXPECT_EQ(python_records(log_file).size(), 2u);
  EXPECT_EQ(starting.recorder.recover_left_sessions(), 0);
  EXPECT_EQ(python_records(log_file).size(), 2u);
}

TEST_F(Recorder, TwoProgramsStartingAtOnceWriteTheRowOnce) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(folder);
    in_program_that_dies([&] {
      Program program(folder);
      program.start(at(10, 0, 0));
      program.answer(at(10, 0, 3), 1, 1, true);
    });
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(gate[1]);
        char byte;
        (void)::read(gate[0], &byte, 1);
        Program program(folder);
        program.recorder.recover_left_sessions();
        ::_exit(0);
      }
      children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
    ASSERT_EQ(record_count(log_file), 2);
    ASSERT_EQ(record_count(trial_file), 2);
    ASSERT_EQ(journals_in(folder), 0);
  }
  EXPECT_EQ(python_records(log_file).size(), 2u);
}

// A program stopped at any step of recovery leaves the next start to finish
// it, without a second row.
TEST_F(Recorder, AKillDuringRecoveryNeitherLosesNorDoublesTheRow) {
  for (const char* stop_at : {"claimed", "written", "removed"}) {
    SCOPED_TRACE(stop_at);
    fs::remove_all(folder);
    in_program_that_dies([&] {
      Program program(folder);
      program.start(at(10, 0, 0));
      program.answer(at(10, 0, 3), 1, 1, false);
    });
    in_program_that_dies([&] {
      Program program(folder);
      program.recorder.on_recovery_step = [&](const char* step) {
        if (std::string(step) == stop_at) ::kill(::getpid(), SIGKILL);
      };
      program.recorder.recover_left_sessions();
    });
    Program next(folder);
    next.recorder.recover_left_sessions();
    const Records log = python_records(log_file);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1][8], "1");
    EXPECT_EQ(python_records(trial_file).size(), 2u);
    EXPECT_EQ(journals_in(folder), 0);
  }
}

TEST_F(Recorder, ADamagedJournalWritesNoRowAndIsSetAside) {
  const std::string header =
      "game,status,started_at,ended_at,language,levels_cleared,correct_actions,wrong_actions,hints_used,restarts,score,"
      "row_after\r\n";
  const std::string values = std::string(game_key) + ",stopped,2026-12-18T10:00:00.000000,2026-12-18T10:00:05.000000,ko,0,1,0,0,0,1,\r\n";
  const std::string other = std::string(game_key) + ",stopped,";
  const struct {
    const char* name;
    std::string text;
    const char* reason;  // as the report words it
  } cases[] = {
      {"cut in a row", header + values.substr(0, 40), "cut short"},
      {"cut before its end", header + values, "cut short"},
      {"garbage", "\x01\xff garbage,\"\r\n,,,\r\nend\r\n", "cut short"},
      {"no header", values + "end\r\n", "not a session journal"},
      {"a wrong number of fields", header + other + "2026-12-18T10:00:00.000000,ko,1\r\nend\r\n", "wrong number"},
      {"another game's", header + "selvaro_12_other_game" + values.substr(std::string(game_key).size()) + "end\r\n",
       "another game"},
      {"a time that can't be read", header + other + "yesterday,2026-12-18T10:00:05.000000,ko,0,1,0,0,0,1,\r\nend\r\n",
       "a time"},
      {"a count that can't be read",
       header + other + "2026-12-18T10:00:00.000000,2026-12-18T10:00:05.000000,ko,0,x,0,0,0,1,\r\nend\r\n", "a count"},
      {"a log position that can't be read", header + values.substr(0, values.size() - 2) + "-5\r\nend\r\n",
       "a log position"},
      {"a negative count",
       header + other + "2026-12-18T10:00:00.000000,2026-12-18T10:00:05.000000,ko,0,-3,0,0,0,1,\r\nend\r\n",
       "can't be true"},
      {"more right answers than a game holds",
       header + other + "2026-12-18T10:00:00.000000,2026-12-18T10:00:05.000000,ko,0,101,0,0,0,1,\r\nend\r\n",
       "can't be true"},
      {"more answers than a game holds",
       header + other + "2026-12-18T10:00:00.000000,2026-12-18T10:00:05.000000,ko,0,60,41,0,0,60,\r\nend\r\n",
       "more answers"},
      {"empty", "", "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string name = std::string(game_key) + "_open_session_1-dead_1.csv";
    std::ofstream(folder / name, std::ios::binary) << c.text;
    Program program(folder);
    EXPECT_EQ(program.recorder.recover_left_sessions(), 0);
    EXPECT_FALSE(fs::exists(log_file));
    ASSERT_EQ(program.reports.size(), 1u);
    EXPECT_NE(program.reports[0].find(name), std::string::npos) << program.reports[0];
    EXPECT_NE(program.reports[0].find(c.reason), std::string::npos) << program.reports[0];
    EXPECT_EQ(journals_in(folder), 0);
    EXPECT_EQ(test_support::read_file(folder / (name + ".damaged")), c.text);
    // The game goes on: its own session is recorded as usual.
    program.start(at(11, 0, 0));
    program.answer(at(11, 0, 2), 1, 1, true);
    ASSERT_FALSE(program.recorder.finish("stopped"));
    EXPECT_EQ(python_records(log_file).size(), 2u);
    EXPECT_EQ(program.recorder.recover_left_sessions(), 0);
    EXPECT_EQ(program.reports.size(), 1u);
  }
}

// The log can't take the row at quit: the journal keeps the session, with
// the status it ended with, and the next start writes it.
TEST_F(Recorder, AFailedSaveAtQuitIsWrittenByTheNextStart) {
  {
    Program program(folder);
    program.start(at(10, 0, 0));
    program.answer(at(10, 0, 3), 1, 1, true);
    fs::create_directories(log_file);  // a folder where the log should be
    program.now = at(10, 0, 5);
    ASSERT_TRUE(program.recorder.finish("completed"));
  }
  fs::remove(log_file);
  Program next(folder);
  EXPECT_EQ(next.recorder.recover_left_sessions(), 1);
  const Records log = python_records(log_file);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1][1], "completed");
  EXPECT_EQ(log[1][3], "2026-12-18T10:00:05");
  EXPECT_EQ(journals_in(folder), 0);
}

// A trial row the file refuses is reported, kept in the journal, and written
// with the next row; one still unwritten when the program dies is written by
// the next start.
TEST_F(Recorder, AnUnwrittenTrialRowIsRetried) {
  fs::create_directories(trial_file);  // the trial file can't be opened
  in_program_that_dies([&] {
    Program program(folder);
    program.start(at(10, 0, 0));
    program.answer(at(10, 0, 3), 1, 1, true);
    if (program.reports.size() != 1) ::_exit(1);
    fs::remove(trial_file);
    program.answer(at(10, 0, 6), 1, 2, true);
    fs::rename(trial_file, temp / "kept.csv");
    fs::create_directories(trial_file);
    program.answer(at(10, 0, 9), 1, 3, false);
  });
  fs::remove(trial_file);
  fs::rename(temp / "kept.csv", trial_file);
  Program next(folder);
  EXPECT_EQ(next.recorder.recover_left_sessions(), 1);
  const Records trials = python_records(trial_file);
  ASSERT_EQ(trials.size(), 4u);
  EXPECT_EQ((std::vector<std::string>{trials[1][3], trials[2][3], trials[3][3]}),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(python_records(log_file)[1][7], "2");
}

// The trial file can't take the rows: every answer stays in a kept journal,
// even once the session's row is in, and the next start writes them.
TEST_F(Recorder, NoAnswerIsLostWhenTheTrialFileRefusesIt) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> block;
  } cases[] = {
      {"a read-only trial file",
       [](const fs::path& file) {
         std::ofstream(file) << "";
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       }},
      {"a folder in its place", [](const fs::path& file) { fs::create_directories(file); }},
      {"a dangling link", [](const fs::path& file) { fs::create_symlink(file.parent_path() / "gone.csv", file); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (std::string(c.name) == "a read-only trial file" && ::geteuid() == 0) continue;  // root writes it anyway
    c.block(trial_file);
    {
      Program program(folder);
      program.start(at(10, 0, 0));
      program.answer(at(10, 0, 3), 1, 1, true);
      program.answer(at(10, 0, 6), 1, 2, false);
      program.now = at(10, 0, 8);
      ASSERT_FALSE(program.recorder.finish("stopped"));
      EXPECT_TRUE(program.recorder.holds_unsaved_records());
      EXPECT_EQ(python_records(log_file).size(), 2u);
      EXPECT_EQ(journals_in(folder), 1) << "the journal holds the two answers";
      EXPECT_FALSE(program.reports.empty());
    }
    std::error_code no_file;  // a dangling link has no permissions to give back
    fs::permissions(trial_file, fs::perms::owner_all, fs::perm_options::add, no_file);
    fs::remove_all(trial_file);
    Program next(folder);
    EXPECT_EQ(next.recorder.recover_left_sessions(), 0) << "the row is in already";
    const Records trials = python_records(trial_file);
    ASSERT_EQ(trials.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{trials[1][9], trials[2][9]}), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(python_records(log_file).size(), 2u);
    EXPECT_EQ(journals_in(folder), 0);
  }
}

// A later answer finds the trial file working again: the waiting rows go in
// and the finished session's journal goes with them.
TEST_F(Recorder, WaitingTrialRowsGoInWithTheNextSession) {
  Program program(folder);
  fs::create_directories(trial_file);
  program.start(at(10, 0, 0));
  program.answer(at(10, 0, 3), 1, 1, true);
  program.now = at(10, 0, 5);
  ASSERT_FALSE(program.recorder.finish("stopped"));
  fs::remove(trial_file);
  program.start(at(10, 1, 0));
  program.answer(at(10, 1, 3), 1, 1, false);
  EXPECT_FALSE(program.recorder.holds_unsaved_records());
  EXPECT_EQ(python_records(trial_file).size(), 3u);
  EXPECT_EQ(journals_in(folder), 1) << "only the open session's";
}

// The save fails at t0 and works ten minutes later: the row ends at t0.
TEST_F(Recorder, AFailedSaveKeepsItsOwnEndTime) {
  Program program(folder);
  program.start(at(10, 0, 0, 500000));
  program.answer(at(10, 0, 2), 1, 1, true);
  fs::create_directories(log_file);  // a folder where the log should be
  program.now = at(10, 0, 3, 700000);
  ASSERT_TRUE(program.recorder.finish("stopped"));
  EXPECT_TRUE(program.recorder.holds_unsaved_records());
  fs::remove(log_file);
  program.now = at(10, 10, 3, 700000);
  ASSERT_FALSE(program.recorder.save_pending());
  EXPECT_FALSE(program.recorder.holds_unsaved_records());
  const Records log = python_records(log_file);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{log[1][3], log[1][4], log[1][7]}),
            (std::vector<std::string>{"2026-12-18T10:00:03", "3", "1"}));
  EXPECT_EQ(journals_in(folder), 0);
  Program next(folder);
  EXPECT_EQ(next.recorder.recover_left_sessions(), 0);
  EXPECT_EQ(python_records(log_file).size(), 2u);
}

// The journal went stale after two right answers, while the trial file took
// all four: the recovered row counts what the trial file holds.
TEST_F(Recorder, ARecoveredRowNeverCountsFewerAnswersThanItsTrialRows) {
  in_program_that_dies([&] {
    Program program(folder);
    program.start(at(10, 0, 0));
    program.answer(at(10, 0, 3), 1, 1, true);
    program.answer(at(10, 0, 6), 1, 2, true);
    const fs::path journal = [&] {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (is_journal(entry.path().filename().string())) return entry.path();
      }
      return fs::path();
    }();
    fs::rename(journal, temp / "stale.csv");
    program.answer(at(10, 0, 9), 1, 3, true);
    program.answer(at(10, 0, 12), 1, 4, false);
    fs::rename(temp / "stale.csv", journal);
  });
  Program next(folder);
  EXPECT_EQ(next.recorder.recover_left_sessions(), 1);
  const Records log = python_records(log_file);
  ASSERT_EQ(log.size(), 2u);
  // ended_at, correct, wrong, score
  EXPECT_EQ((std::vector<std::string>{log[1][3], log[1][7], log[1][8], log[1][11]}),
            (std::vector<std::string>{"2026-12-18T10:00:12", "3", "1", "3"}));
}

// Neither a write nor a read of a log may wait on, or follow, what is not a
// regular file: each is refused at once.
TEST(RegularFilesOnly, AnythingElseIsRefusedAtOnce) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); }},
      {"a link to /dev/null", [](const fs::path& file) { fs::create_symlink("/dev/null", file); }},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"a link to another file",
       [](const fs::path& file) {
         std::ofstream(file.parent_path() / "elsewhere.csv") << "game\r\n";
         fs::create_symlink(file.parent_path() / "elsewhere.csv", file);
       }},
      {"a folder", [](const fs::path& file) { fs::create_directories(file); }},
  };
  for (const auto& c : cases) {
    for (const bool append : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (append ? ", appended to" : ", read"));
      test_support::TempDir temp;
      const fs::path file = temp / "log.csv";
      c.make(file);
      const auto began = std::chrono::steady_clock::now();
      std::optional<std::string> error;
      if (append) {
        if (auto failed = shared::append_record(file.string(), "game\r\n", "row\r\n")) error = failed->message;
      } else {
        std::string text;
        error = shared::read_whole_file(file.string(), text);
        if (!shared::open_for_reading(file.string()).error) error.reset();
      }
      EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
      ASSERT_TRUE(error);
      EXPECT_NE(error->find("not a regular file"), std::string::npos) << *error;
      if (fs::exists(temp / "elsewhere.csv")) EXPECT_EQ(test_support::read_file(temp / "elsewhere.csv"), "game\r\n");
    }
  }
}

// A pipe as the trial file, with a journal left over: the start neither
// hangs nor holds the recovery lock; the journal waits for a later start.
TEST_F(Recorder, RecoveryWaitsNotOnAPipe) {
  in_program_that_dies([&] {
    Program program(folder);
    program.start(at(10, 0, 0));
    program.answer(at(10, 0, 3), 1, 1, true);
  });
  fs::remove(trial_file);
  ASSERT_EQ(::mkfifo(trial_file.c_str(), 0666), 0);
  const auto began = std::chrono::steady_clock::now();
  Program next(folder);
  EXPECT_EQ(next.recorder.recover_left_sessions(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  EXPECT_EQ(journals_in(folder), 1);
  ASSERT_EQ(next.reports.size(), 1u);
  EXPECT_NE(next.reports[0].find("not a regular file"), std::string::npos) << next.reports[0];
}

}  // namespace
