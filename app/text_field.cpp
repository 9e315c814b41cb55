// Typing into a text field with the keyboard and an IME.
#include "text_field.hpp"

#include <algorithm>

#include "unicode_text.hpp"

namespace tellavo {

// The starting text is taken as it is. The limit is applied in append, so a longer one stays whole
// but can't grow.
TextField::TextField(std::string text, int max_code_points)
    : _text(std::move(text)), _max_code_points(max_code_points) {}

TextField::Outcome TextField::apply(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::TextInput:
      // The commit replaces what was being composed; left uncleared, shown() would hold the
      // syllable twice.
      _composition.clear();
      append(event.typed());
      return Outcome::Stay;
    case InputEvent::Kind::TextEditing:
      _composition = std::string(event.typed());
      return Outcome::Stay;
    case InputEvent::Kind::KeyDown:
      if (composing()) return Outcome::Stay;
      if (event.key == Key::Return) return Outcome::Submit;
      if (event.key == Key::Escape) return Outcome::Cancel;
      if (event.key == Key::Backspace) {
        // Decoded first so that a whole code point goes, not one byte: 또 is three bytes in UTF-8.
        if (auto kept = shared::decode_utf8(_text); kept && !kept->empty()) {
          kept->pop_back();
          _text = shared::encode_utf8(*kept);
        }
      }
      return Outcome::Stay;
    default:
      return Outcome::Stay;
  }
}

void TextField::paste(std::string_view text) { append(text); }

void TextField::append(std::string_view typed_text) {
  auto typed = shared::decode_utf8(typed_text);
  auto kept = shared::decode_utf8(_text);
  if (!typed || !kept) return;
  for (const char32_t c : *typed) {
    // With 29 characters kept and a limit of 30, a paste of five adds one and drops the rest.
    if (!shared::is_control(c) && static_cast<int>(kept->size()) < _max_code_points) kept->push_back(c);
  }
  _text = shared::encode_utf8(*kept);
}

}  // namespace tellavo
