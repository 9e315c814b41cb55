// The progress view's one line on sending, by the contract's words.
#include <gtest/gtest.h>

#include "centre_status.hpp"

namespace {

using tellavo::SendingState;

TEST(CentreLine, SaysTheOneThingThatMatters) {
  const tellavo::LanguageManager texts;
  const shared::LocalDateTime now{2026, 3, 1, 9, 30, 0};
  struct Case {
    SendingState state;
    std::string line;
  } cases[] = {
      {{}, ""},
      {{.last_taken_at = "2026-03-01T14:05:59"}, "센터에 보냄: 오늘 14:05"},
      {{.last_taken_at = "2026-02-28T08:03:00"}, "센터에 보냄: 어제 08:03"},  // across a month's end
      {{.last_taken_at = "2025-12-31T23:59:00"}, "센터에 보냄: 12월 31일 23:59"},
      {{.waiting = 3, .last_taken_at = "2026-03-01T08:00:00"}, "아직 보내지 못한 기록 3개: 연결되면 보냅니다"},
      {{.token_refused = true, .waiting = 3}, "이 기기를 센터에 다시 연결해 주세요."},
  };
  for (const Case& c : cases) EXPECT_EQ(tellavo::centre_line(c.state, now, texts), c.line) << c.line;
  EXPECT_EQ(tellavo::centre_when({2024, 2, 29, 7, 5, 0}, {2024, 3, 1, 0, 0, 0}, texts), "어제 07:05");  // a leap day
}

}  // namespace
