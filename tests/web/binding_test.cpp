#include "web/binding.h"

#include <gtest/gtest.h>

#include <string>

#include "web/limits.h"

namespace web {
namespace {

struct DeriveKeyPairReq {
  std::string mnemonic;
  std::int64_t index = 0;
  std::optional<base::Bytes> data;
  base::SecretText password;  // binds like any text

  static constexpr std::string_view kName = "DeriveKeyPairReq";
  static constexpr auto kFields = std::to_array<Field<DeriveKeyPairReq>>({
      {"Mnemonic", "mnemonic", "", kRequired, &DeriveKeyPairReq::mnemonic},
      {"Index", "index", "", kOptional, &DeriveKeyPairReq::index},
      {"Data", "data", "", kRequired, &DeriveKeyPairReq::data},
      {"Password", "", "pwd", kRequired, &DeriveKeyPairReq::password},
  });
};

constexpr std::string_view kMnemonicLine =
    "Key: 'DeriveKeyPairReq.Mnemonic' Error:Field validation for 'Mnemonic' failed on the 'required' tag";
constexpr std::string_view kDataLine =
    "Key: 'DeriveKeyPairReq.Data' Error:Field validation for 'Data' failed on the 'required' tag";
constexpr std::string_view kPasswordLine =
    "Key: 'DeriveKeyPairReq.Password' Error:Field validation for 'Password' failed on the 'required' tag";

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

Request MakeRequest(std::string method, std::optional<std::string> content_type, std::string body,
                    std::string query = "") {
  Request request;
  request.method = std::move(method);
  request.raw_query = std::move(query);
  if (content_type) request.headers.Add("Content-Type", std::move(*content_type));
  request.body = RequestBody(std::move(body));
  return request;
}

base::Status BindRequest(Request& request, DeriveKeyPairReq& record) {
  Context ctx(request);
  return Bind(ctx, record);
}

const std::string kFullJson = R"({"mnemonic":"m","index":3,"data":"","Password":"p"})";

TEST(BindingTest, ChoosesTheDecoderByTheExactMediaType) {
  struct Case {
    std::string method;
    std::optional<std::string> content_type;
    std::string body;
    std::string error;  // empty: binds
  };
  const std::string all_missing = Lines({kMnemonicLine, kDataLine, kPasswordLine});
  const Case cases[] = {
      {"POST", "application/json", kFullJson, ""},
      {"POST", "application/json; charset=utf-8", kFullJson, ""},
      {"POST", "application/json;charset=utf-8", kFullJson, ""},
      {"POST", "APPLICATION/JSON", kFullJson, all_missing},  // not JSON: the form decoder
      {"POST", std::nullopt, kFullJson, all_missing},
      {"POST", " application/json", kFullJson, all_missing},
      {"GET", "application/json", kFullJson, all_missing},
      {"POST", "application/json", "", "EOF"},
      {"POST", "application/json", "  ", "EOF"},
      {"POST", "application/json", "{", "unexpected EOF"},
      {"POST", "application/json", "{\"index\":\"1\"}",
       "json: cannot unmarshal string into field DeriveKeyPairReq.index of type int64"},
      {"POST", "application/xml", "<a/>", "binding: application/xml bodies are not supported"},
      {"POST", "text/xml; charset=utf-8", "<a/>", "binding: text/xml bodies are not supported"},
      {"POST", "application/x-protobuf", "", "binding: application/x-protobuf bodies are not supported"},
      {"POST", "application/x-msgpack", "", "binding: application/x-msgpack bodies are not supported"},
      {"POST", "application/msgpack", "", "binding: application/msgpack bodies are not supported"},
      {"POST", "application/x-yaml", "", "binding: application/x-yaml bodies are not supported"},
      {"POST", "multipart/form-data", "", "no multipart boundary param in Content-Type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.content_type.value_or("(none)") + " " + c.body);
    auto request = MakeRequest(c.method, c.content_type, c.body);
    DeriveKeyPairReq record;
    auto status = BindRequest(request, record);
    if (c.error.empty()) {
      ASSERT_TRUE(status.has_value()) << status.error().text();
      EXPECT_EQ(record.mnemonic, "m");
      EXPECT_EQ(record.index, 3);
      EXPECT_EQ(record.data, base::Bytes{});
      EXPECT_EQ(record.password.text(), "p");
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().text(), c.error);
    }
  }
}

TEST(BindingTest, RequiredFieldCheck) {
  struct Case {
    std::string body;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {R"({"mnemonic":" ","data":"","password":"p"})", ""},  // one space and "" pass
      {R"({"mnemonic":"m","data":[],"Password":"p"})", ""},
      {R"({"data":"","Password":"p"})", std::string(kMnemonicLine)},
      {R"({"mnemonic":"m","data":null,"Password":"p"})", std::string(kDataLine)},
      {R"({"mnemonic":"","Password":""})", Lines({kMnemonicLine, kDataLine, kPasswordLine})},
      {R"({"mnemonic":"m","index":0})", Lines({kDataLine, kPasswordLine})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto request = MakeRequest("POST", "application/json", c.body);
    DeriveKeyPairReq record;
    auto status = BindRequest(request, record);
    if (c.error.empty()) {
      EXPECT_TRUE(status.has_value()) << status.error().text();
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().text(), c.error);
    }
  }
}

TEST(BindingTest, FormKeysAreTheFieldNamesUnlessDeclared) {
  auto request = MakeRequest("POST", "application/x-www-form-urlencoded",
                             "mnemonic=lower&Mnemonic=upper&Index=5&Data=1&Data=2&pwd=secret&Password=no");
  DeriveKeyPairReq record;
  auto status = BindRequest(request, record);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(record.mnemonic, "upper");
  EXPECT_EQ(record.index, 5);
  EXPECT_EQ(record.data, (base::Bytes{1, 2}));
  EXPECT_EQ(record.password.text(), "secret");

  auto lower_only = MakeRequest("POST", "application/x-www-form-urlencoded", "mnemonic=lower&Data=1&pwd=x");
  DeriveKeyPairReq missing;
  status = BindRequest(lower_only, missing);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), kMnemonicLine);
}

TEST(BindingTest, QueryFillsFormFieldsAndDecodingErrorsSkipTheCheck) {
  auto request = MakeRequest("GET", std::nullopt, "", "Mnemonic=q&Data=7&pwd=p&Index=-1");
  DeriveKeyPairReq record;
  auto status = BindRequest(request, record);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(record.index, -1);

  auto bad = MakeRequest("POST", std::nullopt, "", "Index=x");
  DeriveKeyPairReq bad_record;
  status = BindRequest(bad, bad_record);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), R"(parsing "x": invalid syntax)");
}

TEST(BindingTest, MultipartUsesBodyValuesOnly) {
  std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"Mnemonic\"\r\n\r\nfrom body\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"Data\"\r\n\r\n9\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"pwd\"; filename=\"a.txt\"\r\n\r\nfile, not value\r\n"
      "--B--\r\n";
  auto request = MakeRequest("POST", "multipart/form-data; boundary=B", body, "pwd=from-query");
  DeriveKeyPairReq record;
  auto status = BindRequest(request, record);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), kPasswordLine);
  EXPECT_EQ(record.mnemonic, "from body");
  EXPECT_EQ(record.data, base::Bytes{9});

  auto truncated = MakeRequest("POST", "multipart/form-data; boundary=B", body.substr(0, 40));
  DeriveKeyPairReq cut;
  status = BindRequest(truncated, cut);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), "unexpected EOF");
}

TEST(BindingTest, FormDecoderAlsoReadsMultipartBodiesOfAnyLetterCase) {
  std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"Mnemonic\"\r\n\r\nfrom body\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"Data\"\r\n\r\n9\r\n--B--\r\n";
  auto request = MakeRequest("POST", "Multipart/Form-Data; boundary=B", body, "pwd=q&Mnemonic=from-query");
  DeriveKeyPairReq record;
  auto status = BindRequest(request, record);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(record.mnemonic, "from-query");  // query values come first here
  EXPECT_EQ(record.data, base::Bytes{9});
  EXPECT_EQ(record.password.text(), "q");

  auto no_boundary = MakeRequest("POST", "MULTIPART/form-data", body);
  DeriveKeyPairReq failed;
  status = BindRequest(no_boundary, failed);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), "no multipart boundary param in Content-Type");
}

TEST(BindingTest, JsonBeyondTheInMemoryPartIsTooLarge) {
  Request request;
  request.method = "POST";
  request.headers.Add("Content-Type", "application/json");
  std::string big = R"({"mnemonic":")" + std::string(kBodyMemoryBytes, 'a') + R"("})";
  ASSERT_TRUE(request.body.Append(big).has_value());
  DeriveKeyPairReq record;
  auto status = BindRequest(request, record);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), "http: request body too large");

  // A value that ends inside the in-memory part binds; what follows is never read.
  Request small_first;
  small_first.method = "POST";
  small_first.headers.Add("Content-Type", "application/json");
  ASSERT_TRUE(small_first.body.Append(kFullJson + std::string(kBodyMemoryBytes, ' ')).has_value());
  DeriveKeyPairReq ok;
  status = BindRequest(small_first, ok);
  EXPECT_TRUE(status.has_value()) << status.error().text();
}

}  // namespace
}  // namespace web
