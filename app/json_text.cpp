// The JSON text form of the page payload.
#include "json_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace tellavo::json {

namespace {

// Builds the text by appending to a single string. to_text hands its value to append_value, which
// picks the form by the type stored and comes back to itself through append_array and
// append_object for nested values. Strings and member keys go through quote, which decodes UTF-8
// one code point at a time and escapes what is not plain ASCII. Broken input bytes become
// REPLACEMENT instead of an error, and nothing is kept between calls.
constexpr char32_t REPLACEMENT = 0xFFFD;

// Takes one UTF-16 unit: the mask holds it to four hex digits, so the six characters and the NUL
// fit in the buffer.
void append_u_escape(std::string& out, unsigned unit) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", unit & 0xFFFFu);
  out += text;
}

void append_code_point(std::string& out, char32_t code) {
  switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (code < 0x20) {
    append_u_escape(out, code);
  } else if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x10000) {
    append_u_escape(out, code);
  } else {
    const char32_t offset = code - 0x10000;
    append_u_escape(out, 0xD800 + (offset >> 10));
    append_u_escape(out, 0xDC00 + (offset & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at `pos` and moves past it. Overlong forms,
// surrogates and values past U+10FFFF count as invalid; an invalid sequence
// consumes one byte and yields U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(pos);
  if (lead < 0x80) {
    pos += 1;
    return lead;
  }
  int length = 0;
  char32_t code = 0;
  // The smallest code point that needs this length. The bytes C0 AF decode to 0x2F, below 0x80,
  // and are rejected as overlong.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    pos += 1;
    return REPLACEMENT;
  }
  // Must come before the loop, which reads the following bytes without a bounds check.
  if (pos + length > text.size()) {
    pos += 1;
    return REPLACEMENT;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      // Skipping only the lead byte keeps what follows: E2 then 'A' yields U+FFFD and then 'A'.
      pos += 1;
      return REPLACEMENT;
    }
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    pos += 1;
    return REPLACEMENT;
  }
  pos += length;
  return code;
}

void append_value(std::string& out, const Value& value);

void append_array(std::string& out, const Array& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    append_value(out, items[i]);
  }
  out += ']';
}

// Members go out in stored order, and a repeated key is written twice.
void append_object(std::string& out, const Object& members) {
  out += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote(members[i].key);
    out += ": ";
    append_value(out, members[i].value);
  }
  out += '}';
}

void append_value(std::string& out, const Value& value) {
  std::visit(
      [&out](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        // The branches must be constexpr, since a call such as std::to_string would not compile
        // for the other types. The last branch takes whatever is left, today only Object.
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += item ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out += std::to_string(item);
        } else if constexpr (std::is_same_v<T, double>) {
          out += number_text(item);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out += quote(item);
        } else if constexpr (std::is_same_v<T, Array>) {
          append_array(out, item);
        } else {
          append_object(out, item);
        }
      },
      value.data);
}

}  // namespace

Array string_array(const std::vector<std::string>& texts) { return Array(texts.begin(), texts.end()); }

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) append_code_point(out, next_code_point(text, pos));
  out += '"';
  return out;
}

// Emscripten's libc++ has no floating-point std::to_chars, so the shortest
// form is found by trying precisions until the text reads back exactly.
std::string number_text(double number) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(number)) return "null";
  char text[32];
  // 0.25 gives "0.2" at one digit, which reads back differently, then "0.25" at two. 100.0 stops
  // at once with "1e+02", which is valid JSON. Seventeen digits are enough for every double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, number);
    if (std::strtod(text, nullptr) == number) break;
  }
  return text;
}

std::string to_text(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace tellavo::json
