// The browser's fixed game step over the animation frames' time stamps.
#include "frame_pacing.hpp"

#include <algorithm>
#include <cmath>

namespace tellavo {

namespace {

// A frame a little early still runs its step: time stamps jitter around the
// display's period, and a 60 Hz display would otherwise run 0, 2, 1, 1, 0, 2
// steps. The time borrowed is paid back by the next frames.
constexpr double EARLY_SLACK = 0.25;

}  // namespace

int FixedStepClock::steps_for_frame(double now_ms) {
  if (!_last_ms) {
    _last_ms = now_ms;
    return 1;
  }
  const double elapsed = std::max(0.0, now_ms - *_last_ms);
  _last_ms = std::max(*_last_ms, now_ms);
  _owed_ms = std::min(_owed_ms + elapsed, MAX_STEPS_PER_FRAME * STEP_MS);
  const int steps = static_cast<int>(std::floor(_owed_ms / STEP_MS + EARLY_SLACK));
  _owed_ms -= steps * STEP_MS;
  return steps;
}

}  // namespace tellavo
