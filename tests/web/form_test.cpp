/*
 * Checks how form data reaches a record. A parser collects pairs from the query or the body into
 * FormFields, which is built over the record's slots, and Fill then converts the collected values
 * and writes them through the slots. FillFields does the conversion directly from a FormValues
 * map. The tests also fix the order of body and query values, the size limits and the exact error
 * texts.
 */
#include "web/form.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "web/limits.h"

namespace web {
namespace {

struct Record {
  std::string text;
  std::int64_t integer = 0;
  std::optional<base::Bytes> data;
  // The slots hold the addresses of this object's members. The record must stay in place until the
  // fields are filled; a copy made before that would not receive the values.
  std::array<FieldSlot, 3> Slots() {
    return {{{"Text", "text", "Text", false, FieldKind::kText, &text},
             {"Int", "int", "Int", false, FieldKind::kInt, &integer},
             {"Data", "data", "Data", false, FieldKind::kBytes, &data}}};
  }
};

TEST(FormTest, ParseQueryKeepsGoodPairsAndReportsTheFirstBadOne) {
  Record record;
  auto slots = record.Slots();
  FormFields form(slots);
  // Parsing goes on after a bad pair. The Data values are 1, empty, 2 and 3, and "%34%32" decodes
  // to "42". "Text=%zz" and "Data;f=1" are dropped, and the error of the first of them is the one
  // returned.
  auto status = ParseQueryInto("Data=1&&Data&Data=2&Text=%zz&Int=%34%32&Data;f=1&=v&Data=3", form);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), R"(invalid URL escape "%zz")");
  // Fill is called although parsing failed, to show that the good pairs were kept.
  ASSERT_TRUE(form.Fill().has_value());
  EXPECT_EQ(record.data, (base::Bytes{1, 0, 2, 3}));  // "Data" alone is an empty value: 0
  EXPECT_EQ(record.integer, 42);
  EXPECT_EQ(record.text, "");

  Record semicolon;
  auto semicolon_slots = semicolon.Slots();
  FormFields semicolon_form(semicolon_slots);
  // The semicolon does not separate pairs: "Text=1;y=2" is one bad pair, not two good ones.
  auto only_semicolon = ParseQueryInto("Text=1;y=2", semicolon_form);
  ASSERT_FALSE(only_semicolon.has_value());
  EXPECT_EQ(only_semicolon.error().text(), "invalid semicolon separator in query");
}

Request MakeRequest(std::string method, std::string content_type, std::string body,
                    std::string query) {
  Request request;
  request.method = std::move(method);
  request.raw_query = std::move(query);
  // An empty content type means that the request has no such header.
  if (!content_type.empty()) request.headers.Add("Content-Type", std::move(content_type));
  request.body = RequestBody(std::move(body));
  return request;
}

// The record that ParseRequestForm fills from `request`, or the error.
base::Result<Record> BindForm(const Request& request) {
  Record record;
  auto slots = record.Slots();
  FormFields form(slots);
  // A parsing error returns before Fill, so unlike in the query test above no partly filled record
  // comes out.
  BASE_RETURN_IF_ERROR(ParseRequestForm(request, form));
  BASE_RETURN_IF_ERROR(form.Fill());
  return record;
}

TEST(FormTest, BodyValuesComeBeforeQueryValues) {
  // Body values are stored ahead of query values. Text takes the first value, "body", while Data
  // collects both as {1, 2}. The media type matches in any letter case and with a parameter after
  // it.
  auto request = MakeRequest("POST", "Application/X-WWW-Form-Urlencoded; charset=utf-8",
                             "Data=1&Text=body", "Data=2&Text=query");
  auto record = BindForm(request);
  ASSERT_TRUE(record.has_value()) << record.error().text();
  EXPECT_EQ(record->data, (base::Bytes{1, 2}));
  EXPECT_EQ(record->text, "body");
}

TEST(FormTest, BodyIsReadOnlyWhenUrlEncodedAndSentWithPostPutOrPatch) {
  struct Case {
    std::string method;
    std::string content_type;
    bool body_read;
  };
  const Case cases[] = {
      {"POST", "application/x-www-form-urlencoded", true},
      {"PUT", "application/x-www-form-urlencoded", true},
      {"PATCH", "application/x-www-form-urlencoded", true},
      {"GET", "application/x-www-form-urlencoded", false},
      {"POST", "", false},
      {"POST", "text/plain", false},
      {"POST", "application/json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.content_type);
    auto request = MakeRequest(c.method, c.content_type, "Text=v", "");
    // FormReadsBody must agree with what parsing does. Where the body is not read, binding still
    // succeeds and Text stays empty.
    EXPECT_EQ(FormReadsBody(request), c.body_read);
    auto record = BindForm(request);
    ASSERT_TRUE(record.has_value()) << record.error().text();
    EXPECT_EQ(record->text == "v", c.body_read);
  }
}

TEST(FormTest, ErrorsOfBodyThenQuery) {
  // With both parts bad, the body's error is the one reported.
  auto both = MakeRequest("POST", "application/x-www-form-urlencoded", "a=%zb", "b=%zq");
  auto got = BindForm(both);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), R"(invalid URL escape "%zb")");

  // With no body to read, the query's error comes through.
  auto query_only = MakeRequest("POST", "", "", "b=%zq");
  got = BindForm(query_only);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), R"(invalid URL escape "%zq")");
}

TEST(FormTest, BodyAboveTheFormLimitsIsTooLarge) {
  // "Text=" takes 5 bytes, so the body is exactly kMaxFormBodyBytes long. The oversized case below
  // subtracts 4 and is one byte longer.
  auto at_limit = MakeRequest("POST", "application/x-www-form-urlencoded",
                              "Text=" + std::string(kMaxFormBodyBytes - 5, 'v'), "");
  auto ok = BindForm(at_limit);
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ(ok->text.size(), kMaxFormBodyBytes - 5);

  // The most byte values a full body can carry still bind: kMaxFormPairs of "Data&".
  std::string most_pairs;
  for (std::size_t i = 0; i < kMaxFormPairs; ++i) most_pairs += "Data&";
  // Drops the last '&', so the body has exactly kMaxFormPairs pairs and no empty one at the end.
  most_pairs.pop_back();
  ASSERT_LE(most_pairs.size(), kMaxFormBodyBytes);
  auto bytes =
      BindForm(MakeRequest("POST", "application/x-www-form-urlencoded", most_pairs, "Data=7"));
  ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
  // One value more than kMaxFormPairs is accepted, because the body is at its limit and the extra
  // pair comes from the query.
  ASSERT_EQ(bytes->data->size(), kMaxFormPairs + 1);  // the query's value follows
  EXPECT_EQ(bytes->data->back(), 7);

  std::string too_many_pairs;
  // The "<=" makes one pair too many. The key "a" belongs to no field, yet its pairs count toward
  // the limit.
  for (std::size_t i = 0; i <= kMaxFormPairs; ++i) too_many_pairs += "a&";
  auto marked = MakeRequest("POST", "application/x-www-form-urlencoded", "", "");
  // The body is empty, so the mark alone must cause the error.
  marked.body.MarkTooLarge();
  Request over[] = {
      MakeRequest("POST", "application/x-www-form-urlencoded",
                  "Text=" + std::string(kMaxFormBodyBytes - 4, 'v'), ""),
      MakeRequest("POST", "application/x-www-form-urlencoded", too_many_pairs, ""),
      std::move(marked),
  };
  for (const Request& request : over) {
    auto got = BindForm(request);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "http: request body too large");
    EXPECT_EQ(got.error().kind(), base::ErrorKind::kTooLarge);
  }
}

TEST(FormTest, FillsFieldsFromFormValues) {
  Record record;
  auto slots = record.Slots();
  // Text and Int take their first value and ignore the rest. Data takes them all, one byte per
  // value, with an empty text as 0.
  FormValues values{{"Text", {"first", "second"}},
                    {"Int", {"-42", "9"}},
                    {"Data", {"97", "", "255"}},
                    {"text", {"lower-case key is another key"}}};
  auto status = FillFields(values, slots);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(record.text, "first");
  EXPECT_EQ(record.integer, -42);
  EXPECT_EQ(record.data, (base::Bytes{97, 0, 255}));

  Record empty;
  auto empty_slots = empty.Slots();
  // An empty integer text is accepted as 0 and is not a syntax error.
  status = FillFields(FormValues{{"Int", {""}}}, empty_slots);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(empty.integer, 0);
  EXPECT_FALSE(empty.data.has_value());  // no key: absent
}

TEST(FormTest, IntegerAndByteTexts) {
  struct Case {
    std::string key;
    std::string value;
    std::string error;  // empty: accepted
  };
  // Int covers the full signed 64-bit range, with an optional sign. Overflow is found while
  // reading the digits, so the 20-digit number followed by 'x' is out of range and not a syntax
  // error. Data takes plain decimal from 0 to 255, so even "+1" is refused. A quote inside the
  // value appears escaped in the message.
  const Case cases[] = {
      {"Int", "+7", ""},
      {"Int", "9223372036854775807", ""},
      {"Int", "-9223372036854775808", ""},
      {"Int", "abc", R"(parsing "abc": invalid syntax)"},
      {"Int", "1.5", R"(parsing "1.5": invalid syntax)"},
      {"Int", "-", R"(parsing "-": invalid syntax)"},
      {"Int", " 1", R"(parsing " 1": invalid syntax)"},
      {"Int", "9223372036854775808", R"(parsing "9223372036854775808": value out of range)"},
      {"Int", "99999999999999999999", R"(parsing "99999999999999999999": value out of range)"},
      {"Int", "-9223372036854775809", R"(parsing "-9223372036854775809": value out of range)"},
      {"Int", "99999999999999999999x", R"(parsing "99999999999999999999x": value out of range)"},
      {"Data", "256", R"(parsing "256": value out of range)"},
      {"Data", "-1", R"(parsing "-1": invalid syntax)"},
      {"Data", "+1", R"(parsing "+1": invalid syntax)"},
      {"Data", "0x10", R"(parsing "0x10": invalid syntax)"},
      {"Data", "a\"b", R"(parsing "a\"b": invalid syntax)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    Record record;
    auto slots = record.Slots();
    auto status = FillFields(FormValues{{c.key, {c.value}}}, slots);
    if (c.error.empty()) {
      EXPECT_TRUE(status.has_value()) << status.error().text();
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace web
