// UTF-8 decoding and NFC. Natively NFC comes from the tables
// scripts/make-nfc-table writes, with the Hangul syllables composed and
// decomposed by their own arithmetic; the browser has NFC of its own
// (String.prototype.normalize), which spares the page the tables' bytes.
#include "unicode_text.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdlib>
#endif

namespace shared {

namespace {

#ifdef __EMSCRIPTEN__

// Turns UTF-8 into code points and back, and brings text to NFC. nfc_utf8 runs the whole path:
// decode_utf8 validates the bytes, to_nfc normalises the code points, encode_utf8 writes bytes
// again. One build of to_nfc passes the text through the browser; the other decomposes it fully,
// sorts the combining marks and joins pairs again, using sorted tables and Hangul arithmetic. No
// state is kept between calls.
EM_JS(char*, tellavo_nfc, (const char* text), { return allocateUTF8(UTF8ToString(text).normalize("NFC")); });

#else

// Both ends belong to the range. The lookup is a binary search on `first`, so the table must be
// sorted and its ranges must not overlap; a code point in no range has class 0.
struct CombiningRange {
  char32_t first;
  char32_t last;
  int combining_class;
};
struct Decomposition {
  char32_t code_point;
  char32_t first;
  char32_t second;  // 0: a singleton
};
// Sorted by `first`, then `second`: compose_pair searches in exactly that order.
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};

#include "unicode_nfc_data.inc"

// The Hangul syllable block: 19 leading consonants x 21 vowels x 28 trailing
// consonants (the first "trailing" one being none).
constexpr char32_t S_BASE = 0xAC00, L_BASE = 0x1100, V_BASE = 0x1161, T_BASE = 0x11A7;
constexpr int L_COUNT = 19, V_COUNT = 21, T_COUNT = 28;
// 21 x 28 = 588 syllables share a leading consonant, and 19 x 588 = 11172 make the block, which
// ends at U+D7A3.
constexpr int N_COUNT = V_COUNT * T_COUNT;
constexpr int S_COUNT = L_COUNT * N_COUNT;

bool is_syllable(char32_t c) { return c >= S_BASE && c < S_BASE + S_COUNT; }

int combining_class(char32_t c) {
  const auto* end = std::end(COMBINING_CLASSES);
  // upper_bound gives the first range that begins after c, so only the range before it can hold c.
  const auto* range = std::upper_bound(std::begin(COMBINING_CLASSES), end, c,
                                       [](char32_t value, const CombiningRange& r) { return value < r.first; });
  if (range == std::begin(COMBINING_CLASSES)) return 0;
  --range;
  return c <= range->last ? range->combining_class : 0;
}

void decompose_into(char32_t c, std::vector<char32_t>& out) {
  if (is_syllable(c)) {
    // For U+B620 the index is 2592: 2592 / 588 = 4 gives U+1104, the rest 240 / 28 = 8 gives
    // U+1169, and the remainder 16 gives U+11B7. A remainder of 0 means no trailing consonant, so
    // only two jamo come out.
    const int index = static_cast<int>(c - S_BASE);
    out.push_back(L_BASE + index / N_COUNT);
    out.push_back(V_BASE + (index % N_COUNT) / T_COUNT);
    if (index % T_COUNT != 0) out.push_back(T_BASE + index % T_COUNT);
    return;
  }
  const auto* end = std::end(DECOMPOSITIONS);
  const auto* found = std::lower_bound(std::begin(DECOMPOSITIONS), end, c,
                                       [](const Decomposition& d, char32_t value) { return d.code_point < value; });
  if (found == end || found->code_point != c) {
    out.push_back(c);
    return;
  }
  // A table entry is a single step, so both halves are looked up again: U+1EA5 gives U+00E2 and
  // U+0301, and U+00E2 in turn gives "a" and U+0302.
  decompose_into(found->first, out);
  if (found->second != 0) decompose_into(found->second, out);
}

// The composite of a starter and the character after it, or 0.
char32_t compose_pair(char32_t first, char32_t second) {
  if (first >= L_BASE && first < L_BASE + L_COUNT && second >= V_BASE && second < V_BASE + V_COUNT) {
    return S_BASE + ((first - L_BASE) * V_COUNT + (second - V_BASE)) * T_COUNT;
  }
  // Only a syllable without a trailing consonant can take one. T_BASE itself stands for "none",
  // hence the strict comparison: U+B610 and U+11B7 give U+B610 + 16 = U+B620.
  if (is_syllable(first) && (first - S_BASE) % T_COUNT == 0 && second > T_BASE && second < T_BASE + T_COUNT) {
    return first + (second - T_BASE);
  }
  const Composition key{first, second, 0};
  const auto* end = std::end(COMPOSITIONS);
  const auto* found = std::lower_bound(std::begin(COMPOSITIONS), end, key, [](const Composition& a, const Composition& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  return found != end && found->first == first && found->second == second ? found->composite : 0;
}

#endif

}  // namespace

std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
      length = 1, value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3F);
    }
    // `smallest` catches overlong forms: C0 80 decodes to 0, which is below the 0x80 a two-byte
    // form must reach.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    out.push_back(value);
    i += length;
  }
  return out;
}

std::string encode_utf8(const std::vector<char32_t>& code_points) {
  std::string out;
  for (const char32_t c : code_points) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

#ifdef __EMSCRIPTEN__

std::vector<char32_t> to_nfc(const std::vector<char32_t>& code_points) {
  char* composed = tellavo_nfc(encode_utf8(code_points).c_str());
  std::optional<std::vector<char32_t>> out = decode_utf8(composed ? composed : "");
  // The string was allocated on the heap for this call, and may be freed only now that decode_utf8
  // has copied it into code points.
  std::free(composed);
  return out.value_or(code_points);
}

#else

std::vector<char32_t> to_nfc(const std::vector<char32_t>& code_points) {
  std::vector<char32_t> decomposed;
  decomposed.reserve(code_points.size() * 2);
  for (const char32_t c : code_points) decompose_into(c, decomposed);
  // Canonical order: each run of non-starters sorted by class, stably.
  for (std::size_t i = 0; i < decomposed.size();) {
    if (combining_class(decomposed[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < decomposed.size() && combining_class(decomposed[end]) != 0) ++end;
    // Stable, because marks of equal class must keep their order. U+0301 (class 230) before U+0323
    // (class 220) changes places with it.
    std::stable_sort(decomposed.begin() + i, decomposed.begin() + end,
                     [](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
    i = end;
  }
  // Canonical composition: a character joins the last starter unless a
  // character between them has class 0 or a class at least its own.
  std::vector<char32_t> out;
  out.reserve(decomposed.size());
  std::optional<std::size_t> starter;
  int last_class = 0;
  for (const char32_t c : decomposed) {
    const int c_class = combining_class(c);
    if (starter) {
      // True while nothing has been kept after the starter. last_class is then the starter's own
      // 0, which would otherwise count as a blocker.
      const bool adjacent = *starter + 1 == out.size();
      const bool blocked = !adjacent && (last_class == 0 || last_class >= c_class);
      if (!blocked) {
        if (const char32_t composite = compose_pair(out[*starter], c)) {
          out[*starter] = composite;
          // The absorbed character is not stored and last_class stays as it was, so the next one
          // is judged as if this one had never stood between.
          continue;
        }
      }
    }
    if (c_class == 0) starter = out.size();
    last_class = c_class;
    out.push_back(c);
  }
  return out;
}

#endif

std::optional<std::string> nfc_utf8(std::string_view text) {
  const auto code_points = decode_utf8(text);
  if (!code_points) return std::nullopt;
  return encode_utf8(to_nfc(*code_points));
}

bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

}  // namespace shared
