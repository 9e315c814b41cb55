// The engine's own input values. SDL events are translated once, here at the
// edge, so the state machine can be driven and tested with plain values.
#pragma once

#include <optional>

#include <SDL.h>

#include "platform_utils.hpp"

namespace tellavo {

enum class Key { I, Escape, Left, Right, Up, Down, Space, Return, Other };

struct InputEvent {
  enum class Kind { Quit, KeyDown, PointerPress, Wheel, Other };
  Kind kind = Kind::Other;
  Key key = Key::Other;     // KeyDown
  PointerEvent pointer;     // PointerPress: left mouse button or finger
  int wheel_y = 0;          // Wheel: whole steps, positive away from the user

  static InputEvent quit() { return {.kind = Kind::Quit}; }
  static InputEvent key_down(Key k) { return {.kind = Kind::KeyDown, .key = k}; }
  static InputEvent mouse_press(int x, int y) {
    return {.kind = Kind::PointerPress, .pointer = {.pixel = shared::Point{x, y}}};
  }
  static InputEvent finger_press(double fx, double fy) {
    return {.kind = Kind::PointerPress, .pointer = {.finger_x = fx, .finger_y = fy}};
  }
  static InputEvent wheel(int steps) { return {.kind = Kind::Wheel, .wheel_y = steps}; }
};

// Only the events the game reacts to become something other than Kind::Other:
// quit, key down (not its automatic repeats), the left mouse button, finger
// down and the vertical wheel.
InputEvent translate_event(const SDL_Event& event);

}  // namespace tellavo
