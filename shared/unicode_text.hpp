// UTF-8 text as code points: decoding with validation, NFC normalisation and
// the checks a typed name needs. Plain C++, no platform underneath.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shared {

// The code points of `text`; nullopt when it is not well-formed UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text);
std::string encode_utf8(const std::vector<char32_t>& code_points);

// Unicode Normalization Form C: what a keyboard, an IME or another program
// may send decomposed (a Hangul syllable as its conjoining jamo, "e" and a
// combining accent) becomes the one composed form, so equal names compare equal.
std::vector<char32_t> to_nfc(const std::vector<char32_t>& code_points);
// The same on UTF-8; nullopt for text that is not well-formed.
std::optional<std::string> nfc_utf8(std::string_view text);

// C0, DEL and C1 controls (general category Cc).
bool is_control(char32_t code_point);

}  // namespace shared
