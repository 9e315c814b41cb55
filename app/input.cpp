// Translation of SDL events into the engine's input values.
#include "input.hpp"

#include <SDL.h>

namespace tellavo {

namespace {

Key key_for(SDL_Keycode code) {
  switch (code) {
    case SDLK_i: return Key::I;
    case SDLK_p: return Key::P;
    case SDLK_m: return Key::M;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_SPACE: return Key::Space;
    case SDLK_RETURN: return Key::Return;  // the keypad's Enter is deliberately not a Return
    default: return Key::Other;
  }
}

#ifndef __EMSCRIPTEN__
// The page has its own fields, pasted into by the browser.
bool is_paste(const SDL_Keysym& key) {
  return (key.sym == SDLK_v && (key.mod & (KMOD_CTRL | KMOD_GUI)) != 0) ||
         (key.sym == SDLK_INSERT && (key.mod & KMOD_SHIFT) != 0);
}
#endif

int whole_wheel_steps(const SDL_MouseWheelEvent& wheel) {
  return wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
}

}  // namespace

std::optional<shared::ArrowKey> arrow_of(Key key) {
  switch (key) {
    case Key::Left: return shared::ArrowKey::Left;
    case Key::Right: return shared::ArrowKey::Right;
    case Key::Up: return shared::ArrowKey::Up;
    case Key::Down: return shared::ArrowKey::Down;
    default: return std::nullopt;
  }
}

InputEvent translate_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      return InputEvent::quit();
    case SDL_KEYDOWN:
      // A held key repeats; older players press slowly, and a held Space
      // must not start a game, end the study phase and answer at once.
      if (event.key.repeat != 0 && event.key.keysym.sym != SDLK_BACKSPACE) return {};
#ifndef __EMSCRIPTEN__
      if (is_paste(event.key.keysym)) return InputEvent::key_down(Key::Paste);
#endif
      return InputEvent::key_down(key_for(event.key.keysym.sym));
    case SDL_MOUSEBUTTONDOWN:
      // A touch also arrives as a synthetic mouse press; the finger event stands for it.
      if (event.button.button != SDL_BUTTON_LEFT || event.button.which == SDL_TOUCH_MOUSEID) return {};
      return InputEvent::mouse_press(event.button.x, event.button.y);
    case SDL_FINGERDOWN:
      return InputEvent::finger_press(event.tfinger.x, event.tfinger.y);
    case SDL_MOUSEWHEEL:
      return InputEvent::wheel(whole_wheel_steps(event.wheel));
    case SDL_TEXTINPUT:
      return InputEvent::text_input(event.text.text);
    case SDL_TEXTEDITING:
      return InputEvent::text_editing(event.edit.text);
    default:
      return {};
  }
}

namespace {

InputEvent placed_at(InputEvent input, std::optional<shared::Point> position) {
  if (!position) return {};
  input.pointer.pixel = *position;
  return input;
}

}  // namespace

InputEvent input_from_sdl(const SDL_Event& event, shared::Size screen) {
  InputEvent input = translate_event(event);
  if (input.kind != InputEvent::Kind::PointerPress) return input;
  return placed_at(input, get_touch_pos(input.pointer, screen));
}

InputEvent placed_input(const InputEvent& event, shared::Size screen) {
  if (event.kind != InputEvent::Kind::PointerPress || event.pointer.pixel) return event;
  return placed_at(event, touch_pos_with_metrics(event.pointer, screen, false, std::nullopt));
}

}  // namespace tellavo
