// Local wall-clock readings as the family's record files write them
// ("2025-03-05T14:03:07", and the journal's precise "…07.250000"), and the
// one reader of both forms. Plain C++.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shared {

// A local wall-clock reading, kept to the microsecond.
struct LocalDateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The current local time, as the game reads it.
LocalDateTime local_now();

// YYYY-MM-DDTHH:MM:SS, the fraction dropped.
std::string format_timestamp(const LocalDateTime& t);
// YYYY-MM-DDTHH:MM:SS.ffffff, the journal's own precise form.
std::string format_precise_timestamp(const LocalDateTime& t);

// The reverse of the two: a text of exactly that form naming a real date
// and time, or nothing. A stamp in the other form doesn't read.
std::optional<LocalDateTime> parse_timestamp(std::string_view text);
std::optional<LocalDateTime> parse_precise_timestamp(std::string_view text);

// Whole seconds from `start` to `end`, truncated toward zero (-2.7 s gives -2).
// Both are wall-clock readings, so a clock change in between shifts the result.
long long whole_seconds_between(const LocalDateTime& start, const LocalDateTime& end);

}  // namespace shared
