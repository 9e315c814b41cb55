// A one-line text being typed, natively: text the keyboard or the IME has
// committed, and the IME's composition so far, shown after it (Hangul is
// composed key by key: ㄸ, 또, 똠). Fed with the engine's input values, so it
// is tested without a window.
#pragma once

#include <string>
#include <string_view>

#include "input.hpp"

namespace tellavo {

class TextField {
 public:
  enum class Outcome { Stay, Submit, Cancel };

  // Typing stops at `max_code_points`, a little past the longest name, so a
  // too-long name is still shown whole when the problem is told.
  explicit TextField(std::string text = {}, int max_code_points = 30);

  // Text input appends, editing replaces the composition; Backspace deletes
  // the last character, Return submits and Escape cancels, but only while
  // nothing is being composed: the IME takes those keys for itself then.
  Outcome apply(const InputEvent& event);
  // Text from the clipboard, of any length, kept as typed text is: line
  // breaks and other control characters left out, up to the limit.
  void paste(std::string_view text);

  const std::string& text() const { return _text; }
  const std::string& composition() const { return _composition; }
  std::string shown() const { return _text + _composition; }
  bool composing() const { return !_composition.empty(); }

 private:
  void append(std::string_view typed);

  std::string _text;
  std::string _composition;
  int _max_code_points;
};

}  // namespace tellavo
