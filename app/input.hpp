// The engine's own input values. SDL events are translated once, here at the
// edge, so the state machine can be driven and tested with plain values, and
// pointer presses are placed here and nowhere else: the engine reads a
// press's `pointer.pixel` only.
#pragma once

#include "geometry.hpp"
#include "pointer_mapping.hpp"

typedef union SDL_Event SDL_Event;

namespace tellavo {

enum class Key { I, P, Escape, Left, Right, Up, Down, Space, Return, Other };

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

  // A press made with a finger (it may also carry the position it was mapped to).
  bool is_touch() const { return kind == Kind::PointerPress && pointer.finger_x.has_value(); }
};

// Only the events the game reacts to become something other than Kind::Other:
// quit, key down (not its automatic repeats), the left mouse button, finger
// down and the vertical wheel.
InputEvent translate_event(const SDL_Event& event);

// The whole edge for the live event queue: the translation, and for a press
// its place on the `screen`, read through the page's canvas metrics in the
// browser build. A press that lands nowhere becomes Kind::Other.
InputEvent input_from_sdl(const SDL_Event& event, shared::Size screen);

// An event made without the live queue (a test, the fuzzer): a press gets its
// place on the `screen` from its pixel or its fractions, never through the
// page. A press that lands nowhere becomes Kind::Other; any other event, and
// a press already placed, is returned as it is.
InputEvent placed_input(const InputEvent& event, shared::Size screen);

}  // namespace tellavo
