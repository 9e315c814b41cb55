// The game's texts byte for byte: the key table and its order,
// the guide text line by line, the fixed texts and the lookup rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "language.hpp"

namespace {

using tellavo::LanguageManager;

// The texts as the game must show them, byte for byte.
const std::vector<std::pair<std::string, std::string>> expected_translations{
    {"press_space", "화면을 눌러 시작하세요"},
    {"controls", "숫자를 보고 거꾸로 뒤집은 것을 골라 보세요."},
    {"level", "단계"},
    {"question", "문항"},
    {"score", "점수"},
    {"study_hint", "연구 힌트"},
    {"paper_basis", "언어적 작업기억 훈련 · 관련 연구를 참고했습니다"},
    {"pick_answer", "거꾸로 한 것을 골라 주세요."},
    {"study_now", "숫자를 외워 보세요."},
    {"study_continue", "다 외우셨으면 화면을 누르거나 스페이스를 누르세요."},
    {"correct", "맞았습니다."},
    {"wrong", "뒤에서부터 천천히 읽어 보세요."},
    {"complete", "단계를 마쳤습니다."},
    {"all_complete", "모든 단계를 마쳤습니다."},
    {"next_level", "화면을 누르면 다음 단계로 갑니다."},
    {"menu", "화면을 누르면 처음 화면으로 돌아갑니다."},
    {"press_i", "I: 게임 안내"},
    {"license_title", "게임 안내"},
    {"press_esc", "ESC 또는 화면 터치로 처음 화면으로 돌아갑니다."},
};

// One entry per line, without its break; an empty string is a blank line. Both the split text and
// the joined text are compared with this list, so a change of wording or a moved blank line has to
// be made here too.
const std::vector<std::string> expected_license_lines{
    "Tellavo 안내",
    "",
    "연구 힌트",
    "- 숫자를 그냥 따라 하는 것보다 거꾸로 말하는 것이 훨씬 어렵습니다.",
    "  머릿속에 숫자를 붙들어 둔 채 순서를 뒤집어야 하기 때문입니다.",
    "- 이렇게 붙들고 다루는 힘을 작업기억이라고 하며, 인지선별검사(CIST)의 주의력 영역에도 들어갑니다.",
    "",
    "조작 방법",
    "- 숫자가 화면에 나옵니다. 천천히 보고 외워 보세요.",
    "- 그 숫자를 거꾸로 뒤집으면 어떻게 되는지 아래 보기에서 골라 누르세요.",
    "- 예를 들어 5 - 2 - 8 이면 거꾸로는 8 - 2 - 5 입니다.",
    "- 단계가 오르면 숫자가 길어집니다.",
    "",
    "",
    "이 게임은 인지 훈련을 돕는 도구이며, 치매를 진단하거나 치료하지 않습니다.",
    "특정 기관의 검사나 프로그램과는 관련이 없습니다.",
    "자세한 참고 연구는 함께 들어 있는 RESEARCH_BASIS.md 에 적어 두었습니다.",
};

// The same text stands under paper_basis in the table above, so the two must change together.
const std::string expected_paper_basis = "언어적 작업기억 훈련 · 관련 연구를 참고했습니다";

// A break ends a line and does not open a new one: "a\n\nb\n" gives "a", "" and "b", with no empty
// entry after the last break. Empty text gives no lines at all.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      // Text after the last break still counts as a line, so a missing final break does not show
      // in the result. The caller has to test for it separately.
      lines.emplace_back(text.substr(begin));
      break;
    }
    lines.emplace_back(text.substr(begin, end - begin));
    // Stepping past the break is what ends the loop when the text closes with one, because begin
    // then equals the size.
    begin = end + 1;
  }
  return lines;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong or surrogate forms.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte sets how many continuation bytes must follow and supplies the top bits of the
    // code point.
    int extra = 0;
    unsigned code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      // A continuation byte (10xxxxxx) in lead position and the bytes F8 to FF fit none of the
      // patterns above.
      return false;
    }
    // The last byte of the sequence sits at i + extra, so a sequence cut off by the end of the
    // text is refused before it is read.
    if (i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits. EA B0 80 starts as 0xA, becomes 0x2B0 and ends as
      // 0xAC00.
      code = (code << 6) | (next & 0x3F);
    }
    // The smallest code point that needs this many bytes, indexed by extra. C0 80 decodes to 0,
    // which is below 0x80, so it is overlong. Entry 0 only fills the slot, since ASCII has already
    // moved on.
    const unsigned minimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The sizes are asserted first because the loop indexes both tables by the same i. Comparing by
// position also catches two entries that have changed places, which a lookup by key would miss.
TEST(Translations, NineteenKeysInTheirScreenOrder) {
  ASSERT_EQ(tellavo::TRANSLATIONS.size(), 19u);
  ASSERT_EQ(expected_translations.size(), 19u);
  for (std::size_t i = 0; i < expected_translations.size(); ++i) {
    EXPECT_EQ(tellavo::TRANSLATIONS[i].first, expected_translations[i].first) << "entry " << i;
    EXPECT_EQ(tellavo::TRANSLATIONS[i].second, expected_translations[i].second) << "entry " << i;
  }
}

TEST(Translations, LookupGivesEveryText) {
  LanguageManager language;
  for (const auto& [key, text] : expected_translations) EXPECT_EQ(language.get_text(key), text) << key;
}

TEST(Translations, EveryTextIsCleanUtf8) {
  for (const auto& [key, text] : tellavo::TRANSLATIONS) {
    EXPECT_TRUE(is_utf8(text)) << key;
    EXPECT_FALSE(text.empty()) << key;
    // Each text has to be a single line, so a break or tab inside it fails as well as a space at
    // either end.
    EXPECT_EQ(text.find_first_of("\r\n\t"), std::string_view::npos) << key;
    EXPECT_NE(text.front(), ' ') << key;
    EXPECT_NE(text.back(), ' ') << key;
  }
  // The guide text has line breaks and an indented line, so the single-line checks above cannot
  // apply to it and only its encoding is tested.
  EXPECT_TRUE(is_utf8(tellavo::LICENSE_TEXT));
  EXPECT_TRUE(is_utf8(tellavo::PAPER_BASIS));
  EXPECT_TRUE(is_utf8(tellavo::GAME_SUBTITLE));
}

// A missing key shows up as its own name and not as an empty text or an error. Matching is exact,
// with no trimming: "level " with a trailing space is a different key from "level".
TEST(Translations, UnknownKeyGivesItselfBack) {
  LanguageManager language;
  EXPECT_EQ(language.get_text("no_such_key"), "no_such_key");
  EXPECT_EQ(language.get_text(""), "");
  EXPECT_EQ(language.get_text("Level"), "Level");  // keys are case-sensitive
  EXPECT_EQ(language.get_text("level "), "level ");
}

// The same sentence is reachable by key and by get_subtitle(), and an edit to only one of them
// fails here.
TEST(Translations, ControlsRepeatsTheSubtitle) {
  LanguageManager language;
  EXPECT_EQ(language.get_text("controls"), language.get_subtitle());
  EXPECT_EQ(language.get_subtitle(), "숫자를 보고 거꾸로 뒤집은 것을 골라 보세요.");
}

TEST(FixedTexts, TitleAndSubtitle) {
  LanguageManager language;
  EXPECT_EQ(tellavo::GAME_TITLE, "Tellavo");
  EXPECT_EQ(language.get_title(), "Tellavo");
  EXPECT_EQ(tellavo::GAME_SUBTITLE, "숫자를 보고 거꾸로 뒤집은 것을 골라 보세요.");
}

TEST(FixedTexts, PaperBasisWithAMiddleDot) {
  LanguageManager language;
  EXPECT_EQ(tellavo::PAPER_BASIS, expected_paper_basis);
  EXPECT_EQ(language.get_text("paper_basis"), expected_paper_basis);
  // An unknown key returns itself, so this tells a found text from a lookup that fell through.
  EXPECT_NE(language.get_text("paper_basis"), "paper_basis");
  // U+00B7 is C2 B7 in UTF-8, set between spaces.
  EXPECT_NE(tellavo::PAPER_BASIS.find(" \xC2\xB7 "), std::string_view::npos);
  EXPECT_EQ(tellavo::PAPER_BASIS.find("\xE2\x80\xA2"), std::string_view::npos);  // not a bullet
  EXPECT_EQ(tellavo::PAPER_BASIS.find("\xE3\x83\xBB"), std::string_view::npos);  // not a katakana dot
}

TEST(LicenseText, SeventeenLinesWithOneFinalBreak) {
  const std::string_view text = tellavo::LICENSE_TEXT;
  // Stops the test before back() and the substr below would work on empty text.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // split_lines drops one final break silently, so the end of the text is checked here on the raw
  // bytes.
  EXPECT_NE(text.substr(text.size() - 2), "\n\n");
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  const std::vector<std::string> lines = split_lines(text);
  ASSERT_EQ(lines.size(), 17u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool empty = i + 1 == 2 || i + 1 == 7 || i + 1 == 13 || i + 1 == 14;
    EXPECT_EQ(lines[i].empty(), empty) << "line " << i + 1;
  }
  // substr counts bytes: two spaces and one three-byte syllable make five. The indent marks the
  // line as the continuation of the bullet above it.
  EXPECT_EQ(lines[4].substr(0, 5), "  \xEB\xA8\xB8");  // two spaces, then 머
  EXPECT_EQ(lines, expected_license_lines);
}

// Every line, the last included, gets its break, so this comparison covers the breaks that
// splitting throws away. The manager must hand out the same bytes as the constant.
TEST(LicenseText, WholeTextIsTheLinesJoined) {
  std::string joined;
  for (const std::string& line : expected_license_lines) joined += line + "\n";
  EXPECT_EQ(tellavo::LICENSE_TEXT, joined);
  LanguageManager language;
  EXPECT_EQ(language.get_license_text(), joined);
}

TEST(LicenseText, TheWorkedExampleAndTheReferenceFile) {
  const std::string_view text = tellavo::LICENSE_TEXT;
  EXPECT_NE(text.find("5 - 2 - 8 이면 거꾸로는 8 - 2 - 5 입니다."), std::string_view::npos);
  EXPECT_NE(text.find("RESEARCH_BASIS.md"), std::string_view::npos);
  // Fourteen bytes: seven letters, a space and two syllables of three bytes each.
  EXPECT_EQ(text.substr(0, 14), "Tellavo \xEC\x95\x88\xEB\x82\xB4");  // "Tellavo 안내"
}

// A Hangul syllable (U+AC00 to U+D7A3) somewhere in the UTF-8 text.
bool has_hangul(std::string_view text) {
  // The scan moves one byte at a time and looks only at three-byte leads, since the whole Hangul
  // syllable block is encoded in three bytes. The bound keeps i + 2 inside the text, and texts
  // shorter than three bytes give false.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // Continuation bytes fail this test too, so a character is decoded only from its first byte.
    // The bytes after it are not verified, which makes well-formed input a precondition.
    if ((b0 & 0xF0) != 0xE0) continue;
    const unsigned code = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    // Other three-byte characters, such as the bullet U+2022, fall outside this range and do not
    // count as Korean.
    if (code >= 0xAC00 && code <= 0xD7A3) return true;
  }
  return false;
}

// The session records "ko", so every text the player reads must be Korean;
// only the page dialogs' three kickers are English by design.
TEST(LanguageManager, AlwaysKorean) {
  LanguageManager language;
  EXPECT_EQ(language.get_current_language(), "ko");
  // Going through get_text also catches a failed lookup: the key would come back, and these keys
  // hold no Hangul.
  for (const auto& [key, text] : tellavo::TRANSLATIONS) EXPECT_TRUE(has_hangul(language.get_text(key))) << key;
  const std::vector<std::string_view> english = {"level_complete_kicker", "game_complete_kicker", "guide_kicker"};
  for (const auto& [key, text] : tellavo::SUMMARY_AND_DIALOG_TEXTS) {
    const bool is_kicker = std::find(english.begin(), english.end(), key) != english.end();
    // The check works both ways: a kicker that gains Korean text fails just as another text
    // without any does. A new English text has to be added to the list above.
    EXPECT_EQ(has_hangul(language.get_text(key)), !is_kicker) << key;
  }
  // The title is in Latin letters, so the subtitle is tested in its place. Any other title selects
  // the empty string, which has no Hangul and fails.
  EXPECT_TRUE(has_hangul(language.get_title() == "Tellavo" ? language.get_subtitle() : ""));
  EXPECT_TRUE(has_hangul(language.get_license_text()));
  EXPECT_FALSE(has_hangul("Tellavo ESC 1 / 5")) << "the check itself tells Korean from other text";
}

}  // namespace
