// Session logs and trial records written by hand for the progress tests, in
// the files' own form: CR LF, the game's key, local time stamps.
#pragma once

#include <string>

#include "progress.hpp"
#include "shared_session_logger.hpp"

namespace progress_fixture {

using shared::LocalDateTime;

inline constexpr const char* game = "selvaro_37_digit_span_backward";
inline const std::string session_header =
    "game,status,started_at,ended_at,duration_seconds,language,levels_cleared,correct_actions,wrong_actions,"
    "hints_used,restarts,score\r\n";
inline const std::string trial_header =
    "game,session_started_at,level,question,digits,length,options,chosen,chosen_kind,correct,study_ms,answer_ms,"
    "input,answered_at\r\n";

inline LocalDateTime at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  return {.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second};
}

inline std::string stamp(const LocalDateTime& t) { return shared::format_timestamp(t); }

inline std::string session_line(const LocalDateTime& started, int correct, int wrong, const std::string& key = game,
                         const std::string& status = "completed") {
  return key + "," + status + "," + stamp(started) + "," + stamp(started) + ",600,ko,0," + std::to_string(correct) +
         "," + std::to_string(wrong) + ",0,0," + std::to_string(correct) + "\r\n";
}

// One level's answers, one letter per question in order: R right, A the
// digits as shown, S two digits swapped, T rotated. `answer_ms` is used for all.
inline std::string level_lines(const LocalDateTime& started, int level, int length, const std::string& answers,
                        long long answer_ms = 2000) {
  std::string digits;
  for (int i = 0; i < length; ++i) digits += (i ? "-" : "") + std::to_string(i + 1);
  std::string lines;
  for (std::size_t q = 0; q < answers.size(); ++q) {
    const char a = answers[q];
    const std::string kind = a == 'R' ? "reversed" : a == 'A' ? "as_shown" : a == 'S' ? "swapped" : "rotated";
    lines += std::string(game) + "," + stamp(started) + "," + std::to_string(level) + "," + std::to_string(q + 1) +
             "," + digits + "," + std::to_string(length) + ",1-2 | 2-1 | 3-1 | 1-3,2," + kind + "," +
             (a == 'R' ? "1" : "0") + ",3000," + std::to_string(answer_ms) + ",key," + stamp(started) + "\r\n";
  }
  return lines;
}

}  // namespace progress_fixture
