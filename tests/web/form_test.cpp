#include "web/form.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "web/limits.h"

namespace web {
namespace {

TEST(FormTest, ParseQueryKeepsGoodPairsAndReportsTheFirstBadOne) {
  FormValues values;
  auto status = ParseQueryInto("a=1&&b&a=2&c=%zz&d=%41&e;f=1&=v&a=3", values);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), R"(invalid URL escape "%zz")");
  EXPECT_EQ(values["a"], (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(values["b"], (std::vector<std::string>{""}));
  EXPECT_EQ(values["d"], (std::vector<std::string>{"A"}));
  EXPECT_EQ(values[""], (std::vector<std::string>{"v"}));
  EXPECT_FALSE(values.contains("c"));
  EXPECT_FALSE(values.contains("e"));

  FormValues semicolon;
  auto only_semicolon = ParseQueryInto("x=1;y=2", semicolon);
  ASSERT_FALSE(only_semicolon.has_value());
  EXPECT_EQ(only_semicolon.error().text(), "invalid semicolon separator in query");
}

Request MakeRequest(std::string method, std::string content_type, std::string body, std::string query) {
  Request request;
  request.method = std::move(method);
  request.raw_query = std::move(query);
  if (!content_type.empty()) request.headers.Add("Content-Type", std::move(content_type));
  request.body = RequestBody(std::move(body));
  return request;
}

TEST(FormTest, BodyValuesComeBeforeQueryValues) {
  auto request = MakeRequest("POST", "Application/X-WWW-Form-Urlencoded; charset=utf-8", "k=body&only=b", "k=query");
  auto values = ParseRequestForm(request);
  ASSERT_TRUE(values.has_value()) << values.error().text();
  EXPECT_EQ((*values)["k"], (std::vector<std::string>{"body", "query"}));
  EXPECT_EQ((*values)["only"], (std::vector<std::string>{"b"}));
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
    auto request = MakeRequest(c.method, c.content_type, "k=v", "");
    auto values = ParseRequestForm(request);
    ASSERT_TRUE(values.has_value()) << values.error().text();
    EXPECT_EQ(values->contains("k"), c.body_read);
  }
}

TEST(FormTest, ErrorsOfBodyThenQuery) {
  auto both = MakeRequest("POST", "application/x-www-form-urlencoded", "a=%zb", "b=%zq");
  auto got = ParseRequestForm(both);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), R"(invalid URL escape "%zb")");

  auto query_only = MakeRequest("POST", "", "", "b=%zq");
  got = ParseRequestForm(query_only);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), R"(invalid URL escape "%zq")");
}

TEST(FormTest, BodyAboveTheFormLimitIsTooLarge) {
  auto at_limit = MakeRequest("POST", "application/x-www-form-urlencoded",
                              "k=" + std::string(kMaxFormBodyBytes - 2, 'v'), "");
  auto ok = ParseRequestForm(at_limit);
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ((*ok)["k"].front().size(), kMaxFormBodyBytes - 2);

  auto over = MakeRequest("POST", "application/x-www-form-urlencoded",
                          "k=" + std::string(kMaxFormBodyBytes - 1, 'v'), "");
  auto got = ParseRequestForm(over);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "http: request body too large");
}

struct Record {
  std::string text;
  std::int64_t integer = 0;
  std::optional<base::Bytes> data;
  std::array<FieldSlot, 3> Slots() {
    return {{{"Text", "text", "Text", false, FieldKind::kText, &text},
             {"Int", "int", "Int", false, FieldKind::kInt, &integer},
             {"Data", "data", "Data", false, FieldKind::kBytes, &data}}};
  }
};

TEST(FormTest, FillsFieldsFromFormValues) {
  Record record;
  auto slots = record.Slots();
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
