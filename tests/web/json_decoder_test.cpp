/*
 * Pins down how Decode fills C++ fields from a JSON body through a table of FieldSlot entries.
 * Most tests pass a body to DecodeInto, which builds the table for a Record, and then check the
 * fields or the exact error text. Together they fix an order of work: syntax is checked first,
 * then fields are stored in body order, and a type mismatch is reported only after the remaining
 * fields have been read. Case tables build a fresh Record for each body, so no value carries over
 * from one case to the next.
 */
#include "web/json_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace web::json {
namespace {

// A record with one field of each kind, in the shape handlers use.
struct Record {
  // Text has no absent state here: a missing key, a null and an empty string all leave it empty in
  // a new Record.
  std::string mnemonic;
  std::int64_t index = 0;
  // Optional, so that an absent or null field can be told apart from one sent with zero bytes.
  std::optional<base::Bytes> data;

  // The slots hold raw pointers into this object, so the Record must outlive them and must not be
  // moved or copied in place of the original while they are in use. The pointed-to type has to fit
  // the FieldKind beside it. The second string is the spelling that error texts use for the field.
  std::array<FieldSlot, 3> Slots() {
    return {{{"Mnemonic", "mnemonic", "Mnemonic", true, FieldKind::kText, &mnemonic},
             {"Index", "index", "Index", false, FieldKind::kInt, &index},
             {"Data", "data", "Data", false, FieldKind::kBytes, &data}}};
  }
};

// Builds the slots from the caller's record, so Decode writes straight into it and the local table
// can go away on return. The type name passed here is the prefix expected in mismatch texts, as in
// "DeriveKeyPairReq.index".
base::Status DecodeInto(std::string_view body, Record& record) {
  auto slots = record.Slots();
  return Decode(body, "DeriveKeyPairReq", slots);
}

// Both spellings lead to the same slot, so when a body holds an exact and a differently cased key,
// position decides and not the quality of the match.
TEST(JsonDecoderTest, MatchesKeysExactlyFirstThenWithoutCase) {
  struct Case {
    std::string body;
    std::string mnemonic;
  };
  const Case cases[] = {
      {R"({"mnemonic":"a"})", "a"},
      {R"({"MNEMONIC":"a"})", "a"},
      {R"({"mNeMoNiC":"a"})", "a"},
      {R"({"mnemonic":"exact","Mnemonic":"folded"})", "folded"},  // a later duplicate wins
      {R"({"Mnemonic":"folded","mnemonic":"exact"})", "exact"},
      {R"({"mnemonic":"a","mnemonic":"b"})", "b"},
      {R"({"mnemonic":"a","mnemonic":null})", "a"},  // null leaves text unchanged
      {R"({"\u006dnemonic":"escaped key"})", "escaped key"},
      {R"({"mnemonics":"a","nmemonic":"b"})", ""},  // near misses are unknown keys
      {R"({"mnemonic":"a"} {"mnemonic":"b"})", "a"},  // only the first value is read
      {R"({"mnemonic":"a"}garbage)", "a"},
      {"null", ""},
      {"{}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Record record;
    auto status = DecodeInto(c.body, record);
    // The error is streamed only on failure, when the status does hold one. A failed ASSERT leaves
    // the whole test function, so later cases in the table are not run.
    ASSERT_TRUE(status.has_value()) << status.error().text();
    EXPECT_EQ(record.mnemonic, c.mnemonic);
  }
}

// Case folding has to go beyond ASCII: U+212A, the Kelvin sign, folds to "k", and U+017F, the long
// s, folds to "s". Both take several bytes in UTF-8, so comparing keys byte by byte or by equal
// length would miss them.
TEST(JsonDecoderTest, FoldsKelvinSignAndLongS) {
  struct Rec {
    std::string key;
    std::string secret;
  } rec;
  // The second slot's strings differ, "Secret" and "secretId", and the body's key folds to the
  // latter, so the second string is the one keys are matched against.
  std::array<FieldSlot, 2> slots{
      {{"Key", "key", "Key", false, FieldKind::kText, &rec.key},
       {"Secret", "secretId", "Secret", false, FieldKind::kText, &rec.secret}}};
  // The literals are split after \xAA and \xBF because a hex escape takes in every hex digit that
  // follows, and the next letters, "e" and "E", are hex digits.
  auto status = Decode(
      "{\"\xE2\x84\xAA"
      "ey\":\"k\",\"\xC5\xBF"
      "ECRETID\":\"s\"}",
      "R", slots);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(rec.key, "k");
  EXPECT_EQ(rec.secret, "s");
}

TEST(JsonDecoderTest, SkipsUnknownValuesOfAnyShapeAndDepth) {
  // Inside 9000 arrays sits one string holding brackets, braces and an escaped quote. A skipper
  // that counted brackets inside strings, or ended the string at the escaped quote, would lose its
  // place.
  std::string deep = std::string(9000, '[') + "\"]}{\\\"\"" + std::string(9000, ']');
  Record record;
  // The known fields come last, so they are found only if each unknown value is skipped to its
  // exact end.
  std::string body = R"({"x":{"a":[1,{"b":"}"}],"c":"]"},"y":)" + deep +
                     R"(,"z":[true,false,null,-1.5e3],"mnemonic":"found","index":7})";
  auto status = DecodeInto(body, record);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(record.mnemonic, "found");
  EXPECT_EQ(record.index, 7);
}

// Escapes and raw bytes are both turned into valid UTF-8. What cannot be represented becomes
// U+FFFD, the bytes EF BF BD, and is not an error.
TEST(JsonDecoderTest, UnescapesStringsAndReplacesBadUtf8) {
  struct Case {
    std::string body;
    std::string want;
  };
  // Invalid UTF-8 is replaced byte by byte, so the three bytes ED A0 80 give three replacements,
  // not one. The pair d83d, de00 combines to 0x10000 + (0x3d << 10) + 0x200 = U+1F600. The
  // explicit length 6 keeps the trailing zero byte, which a plain literal would drop. Bodies with
  // an index after the text check that the closing quote was found after a run of backslashes.
  const Case cases[] = {
      {R"({"mnemonic":"a\"b\\c\/d\b\f\n\r\t"})", "a\"b\\c/d\b\f\n\r\t"},
      {R"({"mnemonic":"\u00e9\u4e2d\u0000"})", std::string("\xC3\xA9\xE4\xB8\xAD\0", 6)},
      {R"({"mnemonic":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},            // a surrogate pair
      {R"({"mnemonic":"\ud800"})", "\xEF\xBF\xBD"},                      // lone high
      {R"({"mnemonic":"\ude00x"})", "\xEF\xBF\xBDx"},                    // lone low
      {R"({"mnemonic":"\ud800\u0041"})",
       "\xEF\xBF\xBD"
       "A"},            // high, then no low
      {"{\"mnemonic\":\"a\xff"
       "b\"}",
       "a\xEF\xBF\xBD"
       "b"},             // invalid byte
      {"{\"mnemonic\":\"\xED\xA0\x80\"}",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // UTF-8 surrogate
      {"{\"mnemonic\":\"\xC0\x80\"}", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong
      {"{\"mnemonic\":\"\xE4\xB8\"}", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // truncated
      {"{\"mnemonic\":\"\xF0\x9F\x98\x80 ok\"}", "\xF0\x9F\x98\x80 ok"},
      {R"({"mnemonic":" "})", " "},
      {R"({"mnemonic":"a\\","index":1})", "a\\"},     // ends in an escaped backslash
      {R"({"mnemonic":"\\\"\\","index":1})", "\\\"\\"},  // escaped quote inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Record record;
    auto status = DecodeInto(c.body, record);
    ASSERT_TRUE(status.has_value()) << status.error().text();
    EXPECT_EQ(record.mnemonic, c.want);
  }
}

// The lower limit's magnitude is one more than INT64_MAX, so a reader that parsed the digits as a
// positive int64 and then negated them would fail on it.
TEST(JsonDecoderTest, ReadsIntegersInTheSigned64BitRange) {
  struct Case {
    std::string body;
    std::int64_t want;
  };
  const Case cases[] = {
      {R"({"index":0})", 0},
      {R"({"index":-0})", 0},
      {R"({"index":7})", 7},
      {R"({"index":9223372036854775807})", INT64_MAX},
      {R"({"index":-9223372036854775808})", INT64_MIN},
      {R"({"index":null})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Record record;
    auto status = DecodeInto(c.body, record);
    ASSERT_TRUE(status.has_value()) << status.error().text();
    EXPECT_EQ(record.index, c.want);
  }
}

// Either form gives the same bytes. Line breaks inside Base64 are skipped, a null array element
// reads as 0, and an empty string or array gives present but empty data.
TEST(JsonDecoderTest, ReadsByteStringsFromBase64OrArrays) {
  struct Case {
    std::string body;
    std::optional<base::Bytes> want;
  };
  const Case cases[] = {
      {R"({"data":"YWJj"})", base::Bytes{'a', 'b', 'c'}},
      {R"({"data":[97,98,99]})", base::Bytes{'a', 'b', 'c'}},
      {R"({"data":"YW\r\nJj"})", base::Bytes{'a', 'b', 'c'}},
      {R"({"data":"YW\u004Aj"})", base::Bytes{'a', 'b', 'c'}},  // escapes first, then Base64
      {R"({"data":""})", base::Bytes{}},
      {R"({"data":[]})", base::Bytes{}},
      {R"({"data":[0,255,null]})", base::Bytes{0, 255, 0}},
      {R"({"data":null})", std::nullopt},
      {R"({"data":"YWJj","data":null})", std::nullopt},  // null makes it absent again
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Record record;
    auto status = DecodeInto(c.body, record);
    ASSERT_TRUE(status.has_value()) << status.error().text();
    EXPECT_EQ(record.data, c.want);
  }
}

// The record may be partly filled when an error comes back, and the error kept is the first one in
// body order, not in slot order: data is the last slot, yet its bad Base64 is reported ahead of a
// later bad index.
TEST(JsonDecoderTest, ReportsTheFirstTypeMismatchAfterDecodingTheRest) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The number itself is quoted when the target is an integer that cannot hold it, as with 1.5,
  // but not when the target takes no numbers. A bad array element names uint8, a bad whole value
  // []uint8. Base64 errors carry an offset and no field name: in "YW*j" the "*" is at 2, while the
  // incomplete group "YWJ" is reported at its start, 0. Field names use the slot's spelling, so a
  // body with "INDEX" still reports "index".
  const Case cases[] = {
      {R"({"index":"7"})",
       "json: cannot unmarshal string into field DeriveKeyPairReq.index of type int64"},
      {R"({"INDEX":"7"})",
       "json: cannot unmarshal string into field DeriveKeyPairReq.index of type int64"},
      {R"({"index":1.5})",
       "json: cannot unmarshal number 1.5 into field DeriveKeyPairReq.index of type int64"},
      {R"({"index":1e3})",
       "json: cannot unmarshal number 1e3 into field DeriveKeyPairReq.index of type int64"},
      {R"({"index":99999999999999999999})",
       "json: cannot unmarshal number 99999999999999999999 into field DeriveKeyPairReq.index of type int64"},
      {R"({"index":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field DeriveKeyPairReq.index of type int64"},
      {R"({"index":true})",
       "json: cannot unmarshal bool into field DeriveKeyPairReq.index of type int64"},
      {R"({"index":{}})",
       "json: cannot unmarshal object into field DeriveKeyPairReq.index of type int64"},
      {R"({"mnemonic":5})",
       "json: cannot unmarshal number into field DeriveKeyPairReq.mnemonic of type string"},
      {R"({"mnemonic":false})",
       "json: cannot unmarshal bool into field DeriveKeyPairReq.mnemonic of type string"},
      {R"({"mnemonic":["a"]})",
       "json: cannot unmarshal array into field DeriveKeyPairReq.mnemonic of type string"},
      {R"({"mnemonic":{"a":1}})",
       "json: cannot unmarshal object into field DeriveKeyPairReq.mnemonic of type string"},
      {R"({"data":5})",
       "json: cannot unmarshal number into field DeriveKeyPairReq.data of type []uint8"},
      {R"({"data":true})",
       "json: cannot unmarshal bool into field DeriveKeyPairReq.data of type []uint8"},
      {R"({"data":{}})",
       "json: cannot unmarshal object into field DeriveKeyPairReq.data of type []uint8"},
      {R"({"data":[1,256]})",
       "json: cannot unmarshal number 256 into field DeriveKeyPairReq.data of type uint8"},
      {R"({"data":[-1]})",
       "json: cannot unmarshal number -1 into field DeriveKeyPairReq.data of type uint8"},
      {R"({"data":[1.5]})",
       "json: cannot unmarshal number 1.5 into field DeriveKeyPairReq.data of type uint8"},
      {R"({"data":["a"]})",
       "json: cannot unmarshal string into field DeriveKeyPairReq.data of type uint8"},
      {R"({"data":[[1]]})",
       "json: cannot unmarshal array into field DeriveKeyPairReq.data of type uint8"},
      {R"({"data":"YW*j"})", "illegal base64 data at input byte 2"},
      {R"({"data":"YWJ"})", "illegal base64 data at input byte 0"},
      {R"({"index":"x","mnemonic":5})",
       "json: cannot unmarshal string into field DeriveKeyPairReq.index of type int64"},
      {R"({"data":"!","index":"x"})", "illegal base64 data at input byte 0"},
      {R"("text")", "json: cannot unmarshal string into value of type DeriveKeyPairReq"},
      {R"([1])", "json: cannot unmarshal array into value of type DeriveKeyPairReq"},
      {R"(12)", "json: cannot unmarshal number into value of type DeriveKeyPairReq"},
      {R"(true)", "json: cannot unmarshal bool into value of type DeriveKeyPairReq"},
      // Syntax errors come first, whatever the types.
      {R"({"index":"x",})", "invalid character '}' looking for beginning of object key string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Record record;
    auto status = DecodeInto(c.body, record);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().text(), c.error);
  }
}

// A failed status does not mean an unchanged record: fields after the mismatch are still stored.
TEST(JsonDecoderTest, KeepsDecodingAfterAMismatch) {
  Record record;
  auto status = DecodeInto(R"({"index":"x","mnemonic":"still read","data":[1,2]})", record);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(record.mnemonic, "still read");
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(record.data, (base::Bytes{1, 2}));
}

// The text field is complete and comes before the cut, yet stays empty, so nothing may be stored
// until the whole value has passed the syntax check.
TEST(JsonDecoderTest, SyntaxErrorLeavesFieldsUntouched) {
  Record record;
  auto status = DecodeInto(R"({"mnemonic":"a","index":)", record);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), "unexpected EOF");
  EXPECT_EQ(record.mnemonic, "");
}

}  // namespace
}  // namespace web::json
