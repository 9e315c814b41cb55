// The browser's game clock: displays of any rate, even or uneven, step the
// game 60 times a second of real time, and a long gap costs a few steps only.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "frame_pacing.hpp"

namespace {

using tellavo::FixedStepClock;

// Steps per frame for frames stamped `period_ms` apart, each stamp moved by up
// to `jitter_ms` either way (seeded), starting at 1000 ms.
std::vector<int> steps_at(double period_ms, double jitter_ms, int frames) {
  std::mt19937 random(20261218);
  std::uniform_real_distribution<double> jitter(-jitter_ms, jitter_ms);
  FixedStepClock clock;
  std::vector<int> steps;
  for (int i = 0; i < frames; ++i) steps.push_back(clock.steps_for_frame(1000.0 + i * period_ms + jitter(random)));
  return steps;
}

struct RateCase {
  const char* name;
  double period_ms;
  double jitter_ms;
  int fewest_per_frame;
  int most_per_frame;
};

class DisplayRates : public testing::TestWithParam<RateCase> {};

TEST_P(DisplayRates, TenSecondsAreSixHundredSteps) {
  const RateCase& c = GetParam();
  const int frames = static_cast<int>(10'000 / c.period_ms) + 1;
  const std::vector<int> steps = steps_at(c.period_ms, c.jitter_ms, frames);
  int total = 0;
  for (int s : steps) total += s;
  EXPECT_NEAR(total, 601, 1);  // the first frame's step, and one per 16.7 ms after it
  // The first frame and the second, which starts the count, aside.
  const auto [fewest, most] = std::minmax_element(steps.begin() + 2, steps.end());
  EXPECT_EQ(*fewest, c.fewest_per_frame);
  EXPECT_EQ(*most, c.most_per_frame);
}

INSTANTIATE_TEST_SUITE_P(FixedStep, DisplayRates, testing::Values(
    RateCase{"at_60_hz", 1000.0 / 60, 0, 1, 1},
    RateCase{"at_60_hz_with_jittering_stamps", 1000.0 / 60, 1.5, 1, 1},
    RateCase{"at_120_hz", 1000.0 / 120, 0, 0, 1},
    RateCase{"at_144_hz", 1000.0 / 144, 0.5, 0, 1},
    RateCase{"at_90_hz", 1000.0 / 90, 0.5, 0, 1},
    RateCase{"at_48_hz_unevenly", 1000.0 / 48, 3, 0, 2},
    RateCase{"at_30_hz", 1000.0 / 30, 0, 2, 2}),
    [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

TEST(FixedStep, TheFirstFrameStepsAtOnce) {
  FixedStepClock clock;
  EXPECT_EQ(clock.steps_for_frame(123456.0), 1);
  EXPECT_EQ(clock.steps_for_frame(123456.0), 0);
}

// A tab hidden for half a minute: the first frame back runs a few steps, not 1800.
TEST(FixedStep, AHiddenTabCatchesUpBoundedly) {
  FixedStepClock clock;
  double now = 0;
  for (int i = 0; i < 60; ++i, now += 1000.0 / 60) clock.steps_for_frame(now);
  now += 30'000;
  EXPECT_EQ(clock.steps_for_frame(now), FixedStepClock::MAX_STEPS_PER_FRAME);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(clock.steps_for_frame(now += 1000.0 / 60), 1) << "frame " << i;
}

TEST(FixedStep, StampsThatGoBackRunNoStepAndCostNoTime) {
  FixedStepClock clock;
  clock.steps_for_frame(5000.0);
  EXPECT_EQ(clock.steps_for_frame(4000.0), 0);
  EXPECT_EQ(clock.steps_for_frame(5000.0 + 1000.0 / 60), 1);
}

}  // namespace
