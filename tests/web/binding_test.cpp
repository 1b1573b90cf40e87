/*
 * Checks how Bind turns a request into a record: it picks a decoder from the method and
 * Content-Type, fills the fields listed in the record's kFields, then reports the required ones
 * left unset. MakeRequest builds the request, BindRequest or BindBatch wraps it in a Context and
 * binds it, and the tests compare the record and the exact error text. Decoding and the required
 * check are separate steps, so a decoding error comes back alone. BatchReq extends the checks to
 * booleans, lists, Carried flags and BindJson.
 */
#include "web/binding.h"

#include <gtest/gtest.h>

#include <string>

#include "web/limits.h"

namespace web {
namespace {

struct DeriveKeyPairReq {
  std::string mnemonic;
  std::int64_t index = 0;
  // Optional so that a present but empty value, which satisfies the required check, differs from
  // an absent or null one, which does not.
  std::optional<base::Bytes> data;
  base::SecretText password;  // binds like any text

  static constexpr std::string_view kName = "DeriveKeyPairReq";
  // A row holds the field name, JSON key, form key, required flag and member. An empty key falls
  // back to the field name: forms read "Mnemonic", and JSON reads "Password". JSON keys match in
  // any letter case, form keys match exactly.
  static constexpr auto kFields = std::to_array<Field<DeriveKeyPairReq>>({
      {"Mnemonic", "mnemonic", "", kRequired, &DeriveKeyPairReq::mnemonic},
      {"Index", "index", "", kOptional, &DeriveKeyPairReq::index},
      {"Data", "data", "", kRequired, &DeriveKeyPairReq::data},
      {"Password", "", "pwd", kRequired, &DeriveKeyPairReq::password},
  });
};

// The expected error lines must match byte for byte. They use the record's kName and the field
// name, not the JSON or form key, so the password line says Password and not pwd.
constexpr std::string_view kMnemonicLine =
    "Key: 'DeriveKeyPairReq.Mnemonic' Error:Field validation for 'Mnemonic' failed on the 'required' tag";
constexpr std::string_view kDataLine =
    "Key: 'DeriveKeyPairReq.Data' Error:Field validation for 'Data' failed on the 'required' tag";
constexpr std::string_view kPasswordLine =
    "Key: 'DeriveKeyPairReq.Password' Error:Field validation for 'Password' failed on the 'required' tag";

// Joins the lines with a newline between them and none at the end, the shape of an error that
// names several missing fields. The callers pass the lines in kFields order, because the check
// reports them in that order.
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
  // Without a content type no header is added at all, so a case with nullopt tests a missing
  // header and not an empty one.
  if (content_type) request.headers.Add("Content-Type", std::move(*content_type));
  request.body = RequestBody(std::move(body));
  return request;
}

base::Status BindRequest(Request& request, DeriveKeyPairReq& record) {
  Context ctx(request);
  return Bind(ctx, record);
}

// The values differ from the record's defaults, so a field that was not bound shows up: index is 3
// and not 0, and data is present but empty and not absent.
const std::string kFullJson = R"({"mnemonic":"m","index":3,"data":"","Password":"p"})";

TEST(BindingTest, ChoosesTheDecoderByTheExactMediaType) {
  struct Case {
    std::string method;
    std::optional<std::string> content_type;
    std::string body;
    std::string error;  // empty: binds
  };
  // Index has no line here because it is optional. This is the result when the form decoder gets a
  // JSON request: it does not read such a body, and without a query all three required fields stay
  // unset.
  const std::string all_missing = Lines({kMnemonicLine, kDataLine, kPasswordLine});
  // The part before ';' must equal a known media type exactly, so other letter case or a leading
  // space leads to the form decoder, as does GET with any type shown here. A blank JSON body gives
  // "EOF", while one that stops inside a value gives "unexpected EOF".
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
      {"POST", "application/x-protobuf", "",
       "binding: application/x-protobuf bodies are not supported"},
      {"POST", "application/x-msgpack", "",
       "binding: application/x-msgpack bodies are not supported"},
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
      // The comparison is with an optional, so it fails for an absent value: "data":"" must give
      // present, empty bytes.
      EXPECT_EQ(record.data, base::Bytes{});
      EXPECT_EQ(record.password.text(), "p");
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().text(), c.error);
    }
  }
}

// A text counts as missing when it is empty, data only when it is absent or null. Both "" and []
// therefore satisfy Data, while "" does not satisfy Mnemonic or Password.
TEST(BindingTest, RequiredFieldCheck) {
  struct Case {
    std::string body;
    std::string error;  // empty: passes
  };
  // In the fifth row two texts are empty and data has no key, so three lines come back in one
  // error. In the last row "index":0 adds no line, since a zero in an optional field is not
  // checked.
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
  // Lower-case "mnemonic" is a different key from "Mnemonic" and is ignored. Password declares the
  // form key "pwd", which replaces the field name, so "Password=no" is ignored too.
  auto request =
      MakeRequest("POST", "application/x-www-form-urlencoded",
                  "mnemonic=lower&Mnemonic=upper&Index=5&Data=1&Data=2&pwd=secret&Password=no");
  DeriveKeyPairReq record;
  auto status = BindRequest(request, record);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(record.mnemonic, "upper");
  EXPECT_EQ(record.index, 5);
  // A repeated key adds one byte per value, in order: Data=1&Data=2 gives {1, 2}.
  EXPECT_EQ(record.data, (base::Bytes{1, 2}));
  EXPECT_EQ(record.password.text(), "secret");

  // Data and pwd are present here, so the single error line shows that the lower-case key did not
  // fill Mnemonic.
  auto lower_only =
      MakeRequest("POST", "application/x-www-form-urlencoded", "mnemonic=lower&Data=1&pwd=x");
  DeriveKeyPairReq missing;
  status = BindRequest(lower_only, missing);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), kMnemonicLine);
}

TEST(BindingTest, QueryFillsFormFieldsAndDecodingErrorsSkipTheCheck) {
  // A GET request without a body is filled from the query alone, and a negative number is accepted
  // for Index.
  auto request = MakeRequest("GET", std::nullopt, "", "Mnemonic=q&Data=7&pwd=p&Index=-1");
  DeriveKeyPairReq record;
  auto status = BindRequest(request, record);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(record.index, -1);

  // The three required fields are missing as well, yet the expected text has the parsing error
  // alone: binding stops there and does not reach the required check.
  auto bad = MakeRequest("POST", std::nullopt, "", "Index=x");
  DeriveKeyPairReq bad_record;
  status = BindRequest(bad, bad_record);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), R"(parsing "x": invalid syntax)");
}

TEST(BindingTest, MultipartUsesBodyValuesOnly) {
  // The part named "pwd" has a filename, which makes it a file and not a value, so it cannot fill
  // Password.
  std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"Mnemonic\"\r\n\r\nfrom body\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"Data\"\r\n\r\n9\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"pwd\"; filename=\"a.txt\"\r\n\r\nfile, not value\r\n"
      "--B--\r\n";
  // This spelling of the media type selects the multipart decoder, which leaves the query out.
  // With "pwd" a file in the body and a value only in the query, Password stays unset.
  auto request = MakeRequest("POST", "multipart/form-data; boundary=B", body, "pwd=from-query");
  DeriveKeyPairReq record;
  auto status = BindRequest(request, record);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), kPasswordLine);
  // A failed required check does not undo the decoding: the fields that were read stay in the
  // record.
  EXPECT_EQ(record.mnemonic, "from body");
  EXPECT_EQ(record.data, base::Bytes{9});

  // The first "--B" line takes 5 of the 40 bytes, so the cut falls 35 bytes into the first part's
  // header line, inside the word "name".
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
  // The capital letters miss the exact match for multipart, so the form decoder takes the request.
  // It compares the type without regard to case, reads the parts and also uses the query, which is
  // why "pwd=q" satisfies Password here.
  auto request =
      MakeRequest("POST", "Multipart/Form-Data; boundary=B", body, "pwd=q&Mnemonic=from-query");
  DeriveKeyPairReq record;
  auto status = BindRequest(request, record);
  ASSERT_TRUE(status.has_value()) << status.error().text();
  EXPECT_EQ(record.mnemonic, "from-query");  // query values come first here
  EXPECT_EQ(record.data, base::Bytes{9});
  EXPECT_EQ(record.password.text(), "q");

  // The form decoder reports a missing boundary with the same text as the multipart decoder.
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
  // The opening takes 13 bytes and the end 2, so the body is 15 bytes longer than kBodyMemoryBytes
  // and the closing quote lies beyond the part in memory.
  std::string big = R"({"mnemonic":")" + std::string(kBodyMemoryBytes, 'a') + R"("})";
  // Storing the body must succeed, so that the error below is known to come from binding.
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

// A record with the kinds the later routes added: a boolean option and a list of records.
struct BatchReq {
  std::int64_t strength = 0;
  bool flag = false;
  // Keeps the texts of at most three elements but goes on counting: five elements give a count of
  // 5 and three texts.
  JsonItems items{3};

  static constexpr std::string_view kName = "BatchReq";
  // The order of the rows also sets the positions in Carried<BatchReq>: 0 is Strength, 1 is Flag
  // and 2 is Items.
  static constexpr auto kFields = std::to_array<Field<BatchReq>>({
      {"Strength", "strength", "", kOptional, &BatchReq::strength},
      {"Flag", "flag", "", kOptional, &BatchReq::flag},
      {"Items", "items", "", kRequired, &BatchReq::items},
  });
};

// Forms do not fill Items, so a form body that decodes without error still ends with this line.
constexpr std::string_view kItemsLine =
    "Key: 'BatchReq.Items' Error:Field validation for 'Items' failed on the 'required' tag";

// Binds `body` of `content_type` into `record`: "ok" or the error's text.
std::string BindBatch(std::string content_type, std::string body, BatchReq& record,
                      Carried<BatchReq>* carried = nullptr) {
  // The request ends with this function, and the list texts are views into its body. After the
  // call, read the count and the plain fields of the record, not items.texts.
  Request request = MakeRequest("POST", std::move(content_type), std::move(body));
  Context ctx(request);
  base::Status status = carried != nullptr ? Bind(ctx, record, *carried) : Bind(ctx, record);
  return status.has_value() ? "ok" : status.error().text();
}

TEST(BindingTest, ListsKeepTheirElementTextsAndCountPastWhatTheyKeep) {
  // The texts are views into the body: the request stays alive while they are read.
  Request request = MakeRequest("POST", "application/json",
                                R"({"items":[ {"a": [1,"]"]} , "x",[1,2], null,5 ]})");
  Context ctx(request);
  BatchReq record;
  ASSERT_TRUE(Bind(ctx, record).has_value());
  EXPECT_TRUE(record.items.present);
  EXPECT_EQ(record.items.count, 5u);
  // The texts are the raw JSON: spaces around an element are dropped, spaces inside it stay. The
  // "]" inside a string does not end the list, and the null still counts as an element.
  EXPECT_EQ(record.items.texts,
            (std::vector<std::string_view>{R"({"a": [1,"]"]})", R"("x")", "[1,2]"}));

  // A later value for the same key replaces the earlier one, in any letter case: [1] followed by
  // [1,2] counts 2 and not 3, and a later null makes the list absent again. An empty list is
  // present and passes with a count of 0.
  const struct {
    std::string content_type;
    std::string body;
    std::string result;
    std::size_t count;
  } cases[] = {
      {"application/json", R"({"items":[]})", "ok", 0},
      {"application/json", R"({"items":[1],"ITEMS":[1,2]})", "ok", 2},  // a later duplicate wins
      {"application/json", R"({"items":[1,2],"items":null})", std::string(kItemsLine), 0},
      {"application/json", R"({})", std::string(kItemsLine), 0},
      {"application/json", R"({"items":"x"})",
       "json: cannot unmarshal string into field BatchReq.items of type array", 0},
      {"application/x-www-form-urlencoded", "Items=1&Items=2", std::string(kItemsLine),
       0},  // JSON only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    BatchReq one;
    EXPECT_EQ(BindBatch(c.content_type, c.body, one), c.result);
    EXPECT_EQ(one.items.count, c.count);
  }
}

TEST(BindingTest, Booleans) {
  // The form rows cannot carry Items, so kItemsLine there means that the flag itself was decoded.
  // In the "yes" row the parsing error comes first and takes its place. A JSON null and an empty
  // form value both give false.
  const struct {
    std::string content_type;
    std::string body;
    std::string result;
    bool flag;
  } cases[] = {
      {"application/json", R"({"flag":true,"items":[]})", "ok", true},
      {"application/json", R"({"flag":false,"items":[]})", "ok", false},
      {"application/json", R"({"flag":null,"items":[]})", "ok", false},
      {"application/json", R"({"flag":"true","items":[]})",
       "json: cannot unmarshal string into field BatchReq.flag of type bool", false},
      {"application/json", R"({"flag":1,"items":[]})",
       "json: cannot unmarshal number into field BatchReq.flag of type bool", false},
      {"application/x-www-form-urlencoded", "Flag=true", std::string(kItemsLine), true},
      {"application/x-www-form-urlencoded", "Flag=1", std::string(kItemsLine), true},
      {"application/x-www-form-urlencoded", "Flag=T", std::string(kItemsLine), true},
      {"application/x-www-form-urlencoded", "Flag=FALSE", std::string(kItemsLine), false},
      {"application/x-www-form-urlencoded", "Flag=", std::string(kItemsLine), false},
      {"application/x-www-form-urlencoded", "Flag=yes", R"(parsing "yes": invalid syntax)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    BatchReq record;
    EXPECT_EQ(BindBatch(c.content_type, c.body, record), c.result);
    // Checked after errors too, because a flag that was decoded stays in the record when the
    // required check fails.
    EXPECT_EQ(record.flag, c.flag);
  }
}

TEST(BindingTest, CarriedFieldsAreThoseWhoseKeyCameWhateverTheirValue) {
  // A key counts as carried even if its value is null or fails to decode, as in "strength":"x".
  // The key must match by the decoder's own rule: any letter case in JSON, the exact name in
  // forms.
  const struct {
    std::string content_type;
    std::string body;
    bool strength_carried;
  } cases[] = {
      {"application/json", R"({"strength":"x"})", true},
      {"application/json", R"({"STRENGTH":256})", true},
      {"application/json", R"({"strength":null})", true},
      {"application/json", R"({"other":1})", false},
      {"application/json", R"({"strength":256)", false},  // not JSON: nothing was read
      {"application/json", R"([{"strength":256}])", false},
      {"application/x-www-form-urlencoded", "Strength=abc", true},
      {"application/x-www-form-urlencoded", "Strength=", true},
      {"application/x-www-form-urlencoded", "strength=256", false},  // not the form key
      {"application/xml", "<strength>256</strength>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    BatchReq record;
    Carried<BatchReq> carried;
    // Starting from true shows that Bind clears the flags itself, even in the XML row, where the
    // body is refused.
    carried.fill(true);
    (void)BindBatch(c.content_type, c.body, record, &carried);
    EXPECT_EQ(carried[0], c.strength_carried);
    // None of the bodies names the flag, so its position must be false in all rows.
    EXPECT_FALSE(carried[1]);
  }
}

TEST(BindingTest, AListElementBindsAsTheSameBodyWould) {
  // The texts cover a good record, a wrong field type, a value that is no object, a missing
  // required field and null. Both ways must give the same result text, whatever it is.
  for (std::string_view text :
       {R"({"flag":true,"items":[1]})", R"({"flag":"x"})", "5", R"({})", "null"}) {
    SCOPED_TRACE(text);
    BatchReq as_element;
    BatchReq as_body;
    const base::Status element = BindJson(text, as_element);
    EXPECT_EQ(element.has_value() ? "ok" : element.error().text(),
              BindBatch("application/json", std::string(text), as_body));
    // Lists are left out of this comparison, since the texts in as_body would point into a request
    // that has ended.
    EXPECT_EQ(as_element.flag, as_body.flag);
  }
}

}  // namespace
}  // namespace web
