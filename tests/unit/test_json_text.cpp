// The JSON text form: exact texts for each kind of value, and Python's json
// module as the peer that must read it back and write the very same text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json_text.hpp"
#include "python_peer.hpp"

namespace {

using tellavo::json::Array;
using tellavo::json::Object;
using tellavo::json::Value;
using tellavo::json::number_text;
using tellavo::json::quote;
using tellavo::json::to_text;

struct TextCase {
  const char* name;
  Value value;
  std::string text;
};

TEST(JsonText, EachKindOfValueHasItsExactText) {
  const std::vector<TextCase> cases = {
      {"null", Value(), "null"},
      {"true", Value(true), "true"},
      {"false", Value(false), "false"},
      {"zero", Value(0), "0"},
      {"negative integer", Value(-1440), "-1440"},
      {"large integer", Value(std::int64_t{9007199254740993}), "9007199254740993"},
      {"line height", Value(1.25), "1.25"},
      {"option line height", Value(1.15), "1.15"},
      {"a third", Value(1.0 / 3.0), "0.3333333333333333"},
      {"sum that is not 0.3", Value(0.1 + 0.2), "0.30000000000000004"},
      {"small", Value(1.5e-7), "1.5e-07"},
      {"smallest subnormal", Value(5e-324), "5e-324"},
      {"not a number", Value(std::nan("")), "null"},
      {"infinity", Value(std::numeric_limits<double>::infinity()), "null"},
      {"empty text", Value(""), "\"\""},
      {"empty array", Value(Array{}), "[]"},
      {"empty object", Value(Object{}), "{}"},
      {"array separators", Value(Array{1, "a", true, nullptr}), "[1, \"a\", true, null]"},
      {"object separators and order",
       Value(Object{{"zeta", 1}, {"alpha", Array{Value(2.5)}}, {"mid", Object{{"k", "v"}}}}),
       "{\"zeta\": 1, \"alpha\": [2.5], \"mid\": {\"k\": \"v\"}}"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(to_text(c.value), c.text) << c.name;
}

TEST(JsonText, TextsAreEscapedToPureAscii) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"단계", R"("\ub2e8\uacc4")"},
      {"점수 5 / 5", R"("\uc810\uc218 5 / 5")"},
      {"quote \" and backslash \\", R"("quote \" and backslash \\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"slash / and delete \x7f stay", "\"slash / and delete \x7f stay\""},
      {"é", R"("\u00e9")"},
      {"\xef\xbf\xbf", R"("\uffff")"},
      {"😀", R"("\ud83d\ude00")"},        // above U+FFFF: its two surrogates
      {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},  // U+10FFFF, the last code point
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quote(text), expected) << text;
}

TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xff", R"("\ufffd")"},
      {"a\x80z", R"("a\ufffdz")"},
      {"\xc3", R"("\ufffd")"},                       // cut short at the end
      {"\xea\xb3z", R"("\ufffd\ufffdz")"},           // cut short before an ASCII letter
      {"\xc0\xaf", R"("\ufffd\ufffd")"},             // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},   // a lone surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quote(text), expected);
}

// Python writes the same form with json.dumps' defaults (ensure_ascii, ", " and
// ": ", shortest float repr), so reading our text and writing it again must
// give our text back byte for byte.
TEST(JsonText, PythonReadsItAndWritesTheSameText) {
  const Value value = Object{
      {"menuVisible", false},
      {"leftLines", Array{"단계 3", "문항 2 / 5"}},
      {"centerLine", "거꾸로 한 것을 골라 주세요."},
      {"contentBlocks",
       Array{Object{{"x", 160}, {"y", 436}, {"w", 548}, {"h", 126}, {"text", "5 - 2 - 8"}, {"lineHeight", 1.15}}}},
      {"odd", "tab\tquote\"back\\slash\x01 😀 \xff"},
      {"nothing", nullptr},
  };
  const std::string text = to_text(value);
  EXPECT_EQ(test_support::python_json(text, "all(b < 128 for b in raw) and json.dumps(v) == raw.decode('ascii')"),
            "True")
      << text;
  EXPECT_EQ(test_support::python_json(text, "v['leftLines'][0] == '\\ub2e8\\uacc4 3' and v['odd'][-1]"),
            "\xef\xbf\xbd");
}

// Numbers with a fraction: Python's repr is the shortest text that reads back
// as the same double, the form the page must get.
TEST(JsonText, FractionalNumbersTakeTheShortestRoundTripForm) {
  std::mt19937_64 rng(20240611);
  Array numbers;
  while (numbers.size() < 2000) {
    const std::uint64_t bits = rng();
    double number = 0;
    std::memcpy(&number, &bits, sizeof number);
    if (!std::isfinite(number) || number == std::trunc(number)) continue;
    numbers.emplace_back(number);
  }
  for (double number : {0.1, 2.5, 1e-5, 123456.789, 1.7976931348623157e308 / 3}) numbers.emplace_back(number);
  const std::string text = to_text(numbers);
  EXPECT_EQ(test_support::python_json(text, "json.dumps(v) == raw.decode('ascii')"), "True");
}

TEST(JsonText, ShortestFormReadsBackExactly) {
  for (double number : {1.25, 0.1, 1.0 / 3.0, 2.0 / 3.0, 1e300, 3e-300, 123456789.125}) {
    EXPECT_EQ(std::strtod(number_text(number).c_str(), nullptr), number) << number_text(number);
  }
  EXPECT_EQ(number_text(2.0), "2");
  EXPECT_EQ(number_text(1e21), "1e+21");
}

}  // namespace
