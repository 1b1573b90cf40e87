/*
 * Checks ScanValue, which finds where the first JSON value in a text ends or says why there is
 * none. Tables of inputs go through Check, which compares either the end offset or the full error
 * text. The cases separate three results: a complete value with anything after it, input that
 * stops too early, and a byte that does not fit where it stands. Nesting depth is limited as well,
 * with an error of its own.
 */
#include "web/json_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace web::json {
namespace {

// The alternative held by the variant also says whether the scan should succeed: an offset means
// success, a text means failure.
struct ScanCase {
  std::string input;
  std::variant<std::size_t, std::string> want;  // end offset or error text
};

// A failed ASSERT returns from this helper only, so the calling loop still goes on to the next
// case.
void Check(const ScanCase& c) {
  // Printed through gtest so that control bytes and invalid UTF-8 are readable in a failure
  // message.
  SCOPED_TRACE(testing::PrintToString(c.input));
  auto got = ScanValue(c.input);
  if (const auto* end = std::get_if<std::size_t>(&c.want)) {
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, *end);
  } else {
    // Reading the offset here is valid because the message is built only when the assertion fails,
    // that is, when a result exists.
    ASSERT_FALSE(got.has_value()) << "ended at " << *got;
    EXPECT_EQ(got.error().text(), std::get<std::string>(c.want));
  }
}

// The offset is one past the value's last byte and includes leading whitespace: two spaces plus
// the 14 bytes of the object give 16.
TEST(JsonScannerTest, FindsTheEndOfTheFirstValueAndIgnoresTheRest) {
  const ScanCase cases[] = {
      {"{}", 2u},
      {"  {\"a\":[1,2,{}]}  trailing garbage {", 16u},
      {"[1,2]]", 5u},
      {"1", 1u},
      {"12 x", 2u},
      {"01", 1u},  // a number ends at the first byte that cannot continue it
      {"-0.5e+10,", 8u},
      {"true!", 4u},
      {"null", 4u},
      {"\"a\\\"b\"x", 6u},
      {"\"\\u00e9\\/\\b\\f\\n\\r\\t\\\\\"", 22u},
      {"{\"a\":\"\xff\xfe\"}", 10u},  // invalid UTF-8 is no syntax error
  };
  for (const auto& c : cases) Check(c);
}

// Plain "EOF" means that no value had begun, so whitespace alone gives it too. Once a value has
// started the text is "unexpected EOF". The numbers here stop where a digit is still required,
// unlike "1", which is complete at the end of input.
TEST(JsonScannerTest, EndOfInputTexts) {
  const ScanCase cases[] = {
      {"", std::string("EOF")},
      {" \t\r\n ", std::string("EOF")},
      {"{", std::string("unexpected EOF")},
      {"{\"a\"", std::string("unexpected EOF")},
      {"{\"a\":", std::string("unexpected EOF")},
      {"[1,", std::string("unexpected EOF")},
      {"\"abc", std::string("unexpected EOF")},
      {"\"\\u12", std::string("unexpected EOF")},
      {"tru", std::string("unexpected EOF")},
      {"-", std::string("unexpected EOF")},
      {"1.", std::string("unexpected EOF")},
      {"1e", std::string("unexpected EOF")},
      {"  [", std::string("unexpected EOF")},
  };
  for (const auto& c : cases) Check(c);
}

// The text depends on what the scanner was expecting, not just on the byte. After a comma, an
// array wants a value and an object wants a key, so "[1,]" and "{\"a\":1,}" differ. In
// "{\"a\":01}" the number ends after 0, and the 1 is then judged as what follows a pair.
TEST(JsonScannerTest, SyntaxErrorTextsForEveryContext) {
  const ScanCase cases[] = {
      {"x", std::string("invalid character 'x' looking for beginning of value")},
      {"[1,]", std::string("invalid character ']' looking for beginning of value")},
      {"{\"a\" 1}", std::string("invalid character '1' after object key")},
      {"{\"a\":1 2}", std::string("invalid character '2' after object key:value pair")},
      {"{\"a\":01}", std::string("invalid character '1' after object key:value pair")},
      {"[1 2]", std::string("invalid character '2' after array element")},
      {"{1}", std::string("invalid character '1' looking for beginning of object key string")},
      {"{\"a\":1,}",
       std::string("invalid character '}' looking for beginning of object key string")},
      {"\"a\x01\"", std::string("invalid character '\\x01' in string literal")},
      {"\"a\tb\"", std::string("invalid character '\\t' in string literal")},
      {"\"a\nb\"", std::string("invalid character '\\n' in string literal")},
      {"\"\\x\"", std::string("invalid character 'x' in string escape code")},
      {"\"\\u12g4\"", std::string("invalid character 'g' in \\u hexadecimal character escape")},
      {"-a", std::string("invalid character 'a' in numeric literal")},
      {"1.a", std::string("invalid character 'a' after decimal point in numeric literal")},
      {"1ea", std::string("invalid character 'a' in exponent of numeric literal")},
      {"1e+a", std::string("invalid character 'a' in exponent of numeric literal")},
      {"tx", std::string("invalid character 'x' in literal true (expecting 'r')")},
      {"trx", std::string("invalid character 'x' in literal true (expecting 'u')")},
      {"trux", std::string("invalid character 'x' in literal true (expecting 'e')")},
      {"fx", std::string("invalid character 'x' in literal false (expecting 'a')")},
      {"fax", std::string("invalid character 'x' in literal false (expecting 'l')")},
      {"falx", std::string("invalid character 'x' in literal false (expecting 's')")},
      {"falsx", std::string("invalid character 'x' in literal false (expecting 'e')")},
      {"nx", std::string("invalid character 'x' in literal null (expecting 'u')")},
      {"nux", std::string("invalid character 'x' in literal null (expecting 'l')")},
      {"nulx", std::string("invalid character 'x' in literal null (expecting 'l')")},
  };
  for (const auto& c : cases) Check(c);
}

TEST(JsonScannerTest, QuotesTheOffendingByteLikeTheDecoderDoes) {
  const ScanCase cases[] = {
      {"'", std::string("invalid character '\\'' looking for beginning of value")},
      {"{\"a\"\"", std::string("invalid character '\"' after object key")},
      {"\\", std::string("invalid character '\\\\' looking for beginning of value")},
      {"\x7f", std::string("invalid character '\\x7f' looking for beginning of value")},
      {"\v", std::string("invalid character '\\v' looking for beginning of value")},
      {std::string(1, '\0'),
       std::string("invalid character '\\x00' looking for beginning of value")},
      {"\x80", std::string("invalid character '\\u0080' looking for beginning of value")},
      {"\xa0", std::string("invalid character '\\u00a0' looking for beginning of value")},
      {"\xad", std::string("invalid character '\\u00ad' looking for beginning of value")},
      {"\xef\xbb\xbf{}",
       std::string("invalid character '\xc3\xaf' looking for beginning of value")},
      {"\xff", std::string("invalid character '\xc3\xbf' looking for beginning of value")},
      {"\xa1", std::string("invalid character '\xc2\xa1' looking for beginning of value")},
  };
  for (const auto& c : cases) Check(c);
}

// Exactly kMaxNestingDepth levels pass and one more fails. The failing inputs have no closing
// brackets, so the depth error must be raised at the opening byte, before the end of input is
// noticed.
TEST(JsonScannerTest, BoundsNestingDepth) {
  std::string ok = std::string(kMaxNestingDepth, '[') + std::string(kMaxNestingDepth, ']');
  Check({ok, ok.size()});
  std::string deep = std::string(kMaxNestingDepth + 1, '[');
  Check({deep, std::string("invalid character '[' exceeded max depth")});
  std::string objects;
  // The condition is <=, which makes one object more than the limit.
  for (std::size_t i = 0; i <= kMaxNestingDepth; ++i) objects += "{\"a\":";
  Check({objects, std::string("invalid character '{' exceeded max depth")});
}

// Whatever follows a complete value, and wherever the input is cut, the scanner either
// ends at the same place or reports the end of input.
TEST(JsonScannerTest, EveryPrefixOfAValueIsUnexpectedEof) {
  // The outer value must be an object, array or string for this to hold: a bare number such as 12
  // has a prefix that is itself complete.
  const std::string value = "{\"k\":[true,false,null,-1.5e3,\"s\\u00e9\\n\",{}],\"z\":{\"y\":[]}}";
  // Starts at 1 because an empty input reports "EOF" instead.
  for (std::size_t cut = 1; cut < value.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto got = ScanValue(value.substr(0, cut));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "unexpected EOF");
  }
  auto whole = ScanValue(value + "garbage");
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, value.size());
}

}  // namespace
}  // namespace web::json
