// Tellavo's texts, all Korean, looked up by the role a screen gives them.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tellavo {

inline constexpr std::string_view GAME_TITLE = "Tellavo";
inline constexpr std::string_view GAME_SUBTITLE = "숫자를 보고 거꾸로 뒤집은 것을 골라 보세요.";
extern const std::string_view PAPER_BASIS;
extern const std::string_view LICENSE_TEXT;

// key -> text, in the order the screens use them.
extern const std::array<std::pair<std::string_view, std::string_view>, 19> TRANSLATIONS;
// The summaries' lead words and the browser page's dialogs; get_text reads every table.
extern const std::array<std::pair<std::string_view, std::string_view>, 12> SUMMARY_AND_DIALOG_TEXTS;
// The progress view's texts, looked up the same way; "{}" marks a value.
extern const std::array<std::pair<std::string_view, std::string_view>, 37> PROGRESS_TEXTS;
// The player screen's and the players' management texts; "{}" marks a name.
extern const std::array<std::pair<std::string_view, std::string_view>, 43> PLAYER_TEXTS;
// What the player is told of the records themselves.
extern const std::array<std::pair<std::string_view, std::string_view>, 1> NOTICE_TEXTS;

class LanguageManager {
 public:
  // The key itself when neither table has such a key.
  std::string get_text(std::string_view key) const;
  // The text of `key` with each "{}" replaced by the next of `values`.
  std::string get_text_with(std::string_view key, std::initializer_list<std::string> values) const;
  std::string get_current_language() const { return _current_language; }
  std::string get_title() const { return std::string(GAME_TITLE); }
  std::string get_subtitle() const { return std::string(GAME_SUBTITLE); }
  std::string get_license_text() const { return std::string(LICENSE_TEXT); }

 private:
  std::string _current_language = "ko";
};

}  // namespace tellavo
