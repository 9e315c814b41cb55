// The engine's own input values. SDL events are translated once, here at the
// edge, so the state machine can be driven and tested with plain values, and
// pointer presses are placed here and nowhere else: the engine reads a
// press's `pointer.pixel` only.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <optional>

#include "geometry.hpp"
#include "keyboard_nav.hpp"
#include "pointer_mapping.hpp"

typedef union SDL_Event SDL_Event;

namespace tellavo {

// Paste is Ctrl+V (Cmd+V on a Mac) or Shift+Insert, natively; what it pastes
// is read from the clipboard where it is used.
enum class Key { I, P, M, Escape, Left, Right, Up, Down, Space, Return, Backspace, Paste, Other };

struct InputEvent {
  // TextInput is text committed by the keyboard or an IME; TextEditing is
  // the IME's composition so far (Hangul being composed), which replaces the
  // last one and becomes "" once it is committed or abandoned.
  enum class Kind { Quit, KeyDown, PointerPress, Wheel, TextInput, TextEditing, Other };
  Kind kind = Kind::Other;
  Key key = Key::Other;     // KeyDown
  PointerEvent pointer;     // PointerPress: left mouse button or finger
  int wheel_y = 0;          // Wheel: whole steps, positive away from the user
  // TextInput, TextEditing: UTF-8 and NUL-terminated, as SDL's events carry
  // it; a fixed buffer keeps the value trivially copyable.
  std::array<char, 32> text{};

  std::string_view typed() const { return {text.data(), ::strnlen(text.data(), text.size())}; }

  static InputEvent quit() { return {.kind = Kind::Quit}; }
  static InputEvent key_down(Key k) { return {.kind = Kind::KeyDown, .key = k}; }
  static InputEvent mouse_press(int x, int y) {
    return {.kind = Kind::PointerPress, .pointer = {.pixel = shared::Point{x, y}}};
  }
  static InputEvent finger_press(double fx, double fy) {
    return {.kind = Kind::PointerPress, .pointer = {.finger_x = fx, .finger_y = fy}};
  }
  static InputEvent wheel(int steps) { return {.kind = Kind::Wheel, .wheel_y = steps}; }
  static InputEvent text_input(std::string_view utf8) { return with_text(Kind::TextInput, utf8); }
  static InputEvent text_editing(std::string_view utf8) { return with_text(Kind::TextEditing, utf8); }
  // A longer text is cut at the last whole character that fits.
  static InputEvent with_text(Kind kind, std::string_view utf8) {
    InputEvent event{.kind = kind};
    std::size_t length = std::min(utf8.size(), event.text.size() - 1);
    while (length > 0 && length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
    std::memcpy(event.text.data(), utf8.data(), length);
    return event;
  }

  // A press made with a finger (it may also carry the position it was mapped to).
  bool is_touch() const { return kind == Kind::PointerPress && pointer.finger_x.has_value(); }
};

// The direction an arrow key moves the keyboard focus in; nothing for any other key.
std::optional<shared::ArrowKey> arrow_of(Key key);

// Only the events the game reacts to become something other than Kind::Other:
// quit, key down (not its automatic repeats, but Backspace's, which a held
// key deletes with), the left mouse button, finger down, the vertical wheel,
// and text input and IME editing.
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
