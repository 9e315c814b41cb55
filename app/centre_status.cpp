// The calm line: a refused device first, then what waits, then when the hub last took rows.
#include "centre_status.hpp"

#include <cstdio>

namespace tellavo {

namespace {

// The day before `day`, by the calendar.
shared::LocalDateTime day_before(shared::LocalDateTime day) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Worked example: 1 March 2024 drops to day 0, so the month becomes 2, and the leap year makes
  // the result 29 February. From 1 January the month reaches 0 and wraps to 31 December of the
  // year before.
  if (--day.day > 0) return day;
  if (--day.month == 0) {
    day.month = 12;
    --day.year;
  }
  const bool leap = (day.year % 4 == 0 && day.year % 100 != 0) || day.year % 400 == 0;
  day.day = DAYS[day.month - 1] + (day.month == 2 && leap ? 1 : 0);
  return day;
}

bool same_day(const shared::LocalDateTime& a, const shared::LocalDateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace

std::string centre_when(const shared::LocalDateTime& at, const shared::LocalDateTime& now, const LanguageManager& texts) {
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", at.hour, at.minute);
  if (same_day(at, now)) return texts.get_text_with("centre_today", {clock});
  // Yesterday goes by the calendar, not by 24 hours: 23:50 seen at 00:10 is already yesterday,
  // though only twenty minutes have passed.
  if (same_day(at, day_before(now))) return texts.get_text_with("centre_yesterday", {clock});
  return texts.get_text_with("centre_date", {std::to_string(at.month), std::to_string(at.day), clock});
}

std::string centre_line(const SendingState& state, const shared::LocalDateTime& now, const LanguageManager& texts) {
  if (state.token_refused) return texts.get_text("centre_join_again");
  if (state.waiting > 0) return texts.get_text_with("centre_waiting", {std::to_string(state.waiting)});
  // A stamp that doesn't parse is treated as nothing sent, so the caller gets the empty line.
  if (const auto at = shared::parse_timestamp(state.last_taken_at)) {
    return texts.get_text_with("centre_sent", {centre_when(*at, now, texts)});
  }
  return "";
}

}  // namespace tellavo
