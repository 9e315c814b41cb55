// The edge where SDL events become the engine's input values, one SDL_Event per row.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "input.hpp"

namespace {

using tellavo::InputEvent;
using tellavo::Key;
using Kind = InputEvent::Kind;

SDL_Event key(SDL_Keycode code) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = code;
  return e;
}

SDL_Event mouse(Uint8 button, Sint32 x, Sint32 y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = button;
  e.button.which = which;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event wheel(Sint32 y, Uint32 direction) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  e.wheel.direction = direction;
  return e;
}

SDL_Event finger(float x, float y) {
  SDL_Event e{};
  e.type = SDL_FINGERDOWN;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

SDL_Event with_mod(SDL_Keycode code, Uint16 mod) {
  SDL_Event e = key(code);
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event repeated(SDL_Keycode code) {
  SDL_Event e = key(code);
  e.key.repeat = 1;
  return e;
}

// SDL's text events carry their UTF-8 in a fixed buffer.
SDL_Event text_event(Uint32 type, const char* utf8) {
  SDL_Event e{};
  e.type = type;
  char* target = type == SDL_TEXTINPUT ? e.text.text : e.edit.text;
  SDL_strlcpy(target, utf8, SDL_TEXTINPUTEVENT_TEXT_SIZE);
  return e;
}

SDL_Event of_type(Uint32 type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

struct Case {
  const char* name;
  SDL_Event event;
  Kind kind;
  Key key = Key::Other;
  std::optional<shared::Point> pixel = std::nullopt;
  std::optional<double> finger_x = std::nullopt;
  int wheel_y = 0;
  std::string text = "";
};

TEST(InputTranslation, EachSdlEventBecomesItsInputValue) {
  const std::vector<Case> cases = {
      {"quit", of_type(SDL_QUIT), Kind::Quit},
      {"space", key(SDLK_SPACE), Kind::KeyDown, Key::Space},
      {"return", key(SDLK_RETURN), Kind::KeyDown, Key::Return},
      {"the keypad's enter is no return", key(SDLK_KP_ENTER), Kind::KeyDown, Key::Other},
      {"escape", key(SDLK_ESCAPE), Kind::KeyDown, Key::Escape},
      {"i", key(SDLK_i), Kind::KeyDown, Key::I},
      {"left", key(SDLK_LEFT), Kind::KeyDown, Key::Left},
      {"down", key(SDLK_DOWN), Kind::KeyDown, Key::Down},
      {"left button", mouse(SDL_BUTTON_LEFT, 300, 200), Kind::PointerPress, Key::Other, shared::Point{300, 200}},
      {"right button", mouse(SDL_BUTTON_RIGHT, 300, 200), Kind::Other},
      {"a mouse press made from a touch", mouse(SDL_BUTTON_LEFT, 300, 200, SDL_TOUCH_MOUSEID), Kind::Other},
      {"finger", finger(0.25f, 0.5f), Kind::PointerPress, Key::Other, std::nullopt, 0.25},
      {"wheel away from the user", wheel(2, SDL_MOUSEWHEEL_NORMAL), Kind::Wheel, Key::Other, std::nullopt,
       std::nullopt, 2},
      {"flipped wheel", wheel(2, SDL_MOUSEWHEEL_FLIPPED), Kind::Wheel, Key::Other, std::nullopt, std::nullopt, -2},
      {"key up", of_type(SDL_KEYUP), Kind::Other},
      {"mouse motion", of_type(SDL_MOUSEMOTION), Kind::Other},
      {"m", key(SDLK_m), Kind::KeyDown, Key::M},
      {"backspace", key(SDLK_BACKSPACE), Kind::KeyDown, Key::Backspace},
      {"a held backspace goes on deleting", repeated(SDLK_BACKSPACE), Kind::KeyDown, Key::Backspace},
      {"a held space does not repeat", repeated(SDLK_SPACE), Kind::Other},
      {"ctrl+v pastes", with_mod(SDLK_v, KMOD_LCTRL), Kind::KeyDown, Key::Paste},
      {"the right ctrl too", with_mod(SDLK_v, KMOD_RCTRL), Kind::KeyDown, Key::Paste},
      {"cmd+v, as on a mac", with_mod(SDLK_v, KMOD_LGUI), Kind::KeyDown, Key::Paste},
      {"shift+insert pastes", with_mod(SDLK_INSERT, KMOD_RSHIFT), Kind::KeyDown, Key::Paste},
      {"v alone is no key of the game's", key(SDLK_v), Kind::KeyDown, Key::Other},
      {"shift+v neither", with_mod(SDLK_v, KMOD_LSHIFT), Kind::KeyDown, Key::Other},
      {"insert alone neither", key(SDLK_INSERT), Kind::KeyDown, Key::Other},
      {"committed hangul", text_event(SDL_TEXTINPUT, "똠"), Kind::TextInput, Key::Other, std::nullopt, std::nullopt, 0,
       "똠"},
      {"a composition under way", text_event(SDL_TEXTEDITING, "ㄸ"), Kind::TextEditing, Key::Other, std::nullopt,
       std::nullopt, 0, "ㄸ"},
      {"the composition ended", text_event(SDL_TEXTEDITING, ""), Kind::TextEditing},
      {"as long as SDL's buffer holds", text_event(SDL_TEXTINPUT, "가나다라마바사아자차"), Kind::TextInput, Key::Other,
       std::nullopt, std::nullopt, 0, "가나다라마바사아자차"},
  };
  for (const Case& c : cases) {
    const InputEvent input = tellavo::translate_event(c.event);
    EXPECT_EQ(input.kind, c.kind) << c.name;
    EXPECT_EQ(input.key, c.key) << c.name;
    EXPECT_EQ(input.pointer.pixel, c.pixel) << c.name;
    EXPECT_EQ(input.pointer.finger_x, c.finger_x) << c.name;
    EXPECT_EQ(input.wheel_y, c.wheel_y) << c.name;
    EXPECT_EQ(input.typed(), c.text) << c.name;
  }
}

TEST(InputTranslation, TheLiveEdgePlacesAPressOnTheScreenAndKeepsItsKind) {
  const shared::Size screen{1440, 900};
  const InputEvent touch = tellavo::input_from_sdl(finger(0.5f, 0.25f), screen);
  EXPECT_EQ(touch.kind, Kind::PointerPress);
  EXPECT_EQ(touch.pointer.pixel, (shared::Point{720, 225}));
  EXPECT_TRUE(touch.is_touch());

  const InputEvent click = tellavo::input_from_sdl(mouse(SDL_BUTTON_LEFT, 10, 20), screen);
  EXPECT_EQ(click.pointer.pixel, (shared::Point{10, 20}));
  EXPECT_FALSE(click.is_touch());

  EXPECT_EQ(tellavo::input_from_sdl(key(SDLK_SPACE), screen).key, Key::Space);
}

}  // namespace
