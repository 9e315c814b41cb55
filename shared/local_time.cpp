// Local time stamps: reading the clock, writing a stamp and reading one back.
#include "local_time.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace shared {

namespace {

// `length` decimal digits at `at`, or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t length) {
  // There is no bounds check here, so the caller must have checked the text's length first, as
  // read_stamp does.
  int value = 0;
  for (std::size_t i = at; i < at + length; ++i) {
    // Only plain digits pass, so a sign or a space such as in "+5" or " 5" gives -1 instead of a
    // number.
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  // `month` must be 1 to 12, or the index leaves the array; read_stamp calls this only after
  // checking it.
  constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// 2025-03-05T14:03:07, then ".250000" exactly when `precise`.
std::optional<LocalDateTime> read_stamp(std::string_view text, bool precise) {
  // The length comes first because each fixed index below relies on it.
  if (text.size() != (precise ? 26u : 19u)) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (precise && text[19] != '.') return std::nullopt;
  const LocalDateTime t{.year = digits_at(text, 0, 4),
                        .month = digits_at(text, 5, 2),
                        .day = digits_at(text, 8, 2),
                        .hour = digits_at(text, 11, 2),
                        .minute = digits_at(text, 14, 2),
                        .second = digits_at(text, 17, 2),
                        .microsecond = precise ? digits_at(text, 20, 6) : 0};
  // A part with a non-digit holds -1, so the lower bounds refuse it too. The microseconds need no
  // upper bound, as six digits can't pass 999999.
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59 || t.microsecond < 0) {
    return std::nullopt;
  }
  // 2024-02-29 passes, while 2025-02-29 is refused because that February has 28 days.
  if (t.day > days_in_month(t.year, t.month)) return std::nullopt;
  return t;
}

// The wall-clock reading is counted as if it were UTC, so the result is good for differences
// between two readings, not as a real instant.
long long microseconds_since_epoch(const LocalDateTime& t) {
  using namespace std::chrono;
  const sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} / static_cast<unsigned>(t.day)};
  const long long seconds = static_cast<long long>(day.time_since_epoch().count()) * 86400 +
                            t.hour * 3600LL + t.minute * 60LL + t.second;
  return seconds * 1'000'000 + t.microsecond;
}

}  // namespace

LocalDateTime local_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // The whole second and the fraction come from one clock reading, so they can't fall on different
  // sides of a second's turn.
  const auto whole = floor<seconds>(now);
  const std::time_t stamp = system_clock::to_time_t(whole);
  std::tm local{};
#ifdef _WIN32
  ::localtime_s(&local, &stamp);
#else
  ::localtime_r(&stamp, &local);
#endif
  // tm counts years from 1900 and months from 0, hence the two additions.
  return LocalDateTime{
      .year = local.tm_year + 1900,
      .month = local.tm_mon + 1,
      .day = local.tm_mday,
      .hour = local.tm_hour,
      .minute = local.tm_min,
      .second = local.tm_sec,
      .microsecond = static_cast<int>(duration_cast<microseconds>(now - whole).count()),
  };
}

std::string format_timestamp(const LocalDateTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string format_precise_timestamp(const LocalDateTime& t) {
  char fraction[16];
  // The zero padding keeps the value right: 250 microseconds must read ".000250", not ".250".
  std::snprintf(fraction, sizeof fraction, ".%06d", t.microsecond);
  return format_timestamp(t) + fraction;
}

std::optional<LocalDateTime> parse_timestamp(std::string_view text) { return read_stamp(text, false); }
std::optional<LocalDateTime> parse_precise_timestamp(std::string_view text) { return read_stamp(text, true); }

// Fractions count before the division: from 14:00:00.900000 to 14:00:02.100000 is 1.2 s and gives
// 1, although the stamps without fractions differ by 2.
long long whole_seconds_between(const LocalDateTime& start, const LocalDateTime& end) {
  // C++ integer division truncates toward zero, as the duration must.
  return (microseconds_since_epoch(end) - microseconds_since_epoch(start)) / 1'000'000;
}

}  // namespace shared
