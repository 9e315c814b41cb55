// The browser's game clock: the animation frames come at the display's rate
// (30, 60, 120 Hz or unevenly), and this turns their time stamps into whole
// game steps at FPS per second of real time.
#pragma once

#include <optional>

#include "constants.hpp"

namespace tellavo {

class FixedStepClock {
 public:
  static constexpr double STEP_MS = 1000.0 / FPS;
  // Steps run by one frame at most: a quarter second, so a slow device down
  // to 4 frames a second still keeps time, while a tab that was hidden for a
  // while resumes where it stood instead of racing through the time it missed.
  static constexpr int MAX_STEPS_PER_FRAME = 15;

  // How many steps the animation frame stamped `now_ms` runs. The first
  // frame runs one; stamps that go backwards run none.
  int steps_for_frame(double now_ms);

 private:
  std::optional<double> _last_ms;
  double _owed_ms = 0;  // real time not yet stepped; may dip a little below zero
};

}  // namespace tellavo
