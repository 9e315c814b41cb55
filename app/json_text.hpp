// A small JSON value and its one text form: one line, ", " and ": " between
// items, pure ASCII with \u escapes, shortest round-trip numbers. The page is
// sent a payload only when this text changes, so the same value must always
// give the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tellavo::json {

struct Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // members stay in the order they were added

struct Value {
  using Data = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object>;
  Data data;

  Value() : data(nullptr) {}
  Value(std::nullptr_t) : data(nullptr) {}
  Value(bool flag) : data(flag) {}
  Value(int number) : data(std::int64_t{number}) {}
  Value(std::int64_t number) : data(number) {}
  Value(double number) : data(number) {}
  Value(const char* text) : data(std::string(text)) {}
  Value(std::string text) : data(std::move(text)) {}
  Value(std::string_view text) : data(std::string(text)) {}
  Value(Array items) : data(std::move(items)) {}
  Value(Object members) : data(std::move(members)) {}

  friend bool operator==(const Value&, const Value&);
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline bool operator==(const Value& a, const Value& b) { return a.data == b.data; }

// An array of texts, the commonest shape in the payload.
Array string_array(const std::vector<std::string>& texts);

// The whole text form of `value`.
std::string to_text(const Value& value);

// A string literal for UTF-8 `text`, quotes included. A byte sequence that is
// not valid UTF-8 goes out as U+FFFD.
std::string quote(std::string_view text);

// The shortest decimal that reads back as `number`; "null" when it is not finite.
std::string number_text(double number);

}  // namespace tellavo::json
