/*
 * Fixes the exact bytes of the JSON log lines for requests, free text and TLS reloads, and of the
 * timestamp they share. Each formatter is given a fixed time and its output compared as a whole,
 * so field order, escaping and the final line feed are all part of the contract. Optional fields
 * are left out when they have no value, while fixed ones such as the client are written even when
 * empty.
 */
#include "web/json_log.h"

#include <gtest/gtest.h>

namespace web {
namespace {

using namespace std::chrono_literals;

// 2009-02-13T23:31:30.123456Z
const auto kTime = std::chrono::system_clock::time_point(1234567890123456us);

// Status and outcome are independent: a request answered with 200 can still be logged as "err".
// Latency is a bare count of microseconds.
TEST(JsonLogTest, RequestLineHasEveryFieldInOneObject) {
  RequestIdentity request{"id-1", "POST", "/signByPriKey"};
  EXPECT_EQ(FormatJsonRequestLine(kTime, request, 200, 1234us, "10.0.0.1", Outcome::kErr),
            R"({"time":"2009-02-13T23:31:30.123456Z","request_id":"id-1","method":"POST",)"
            R"("path":"/signByPriKey","status":200,"latency_us":1234,"client":"10.0.0.1",)"
            R"("outcome":"err"})"
            "\n");
}

TEST(JsonLogTest, EscapesWhatCallersControlAndListsAttachedErrors) {
  RequestIdentity request{"a\"b\\c", "GET", "/x\n<y>"};
  std::vector<std::string> errors{"write: broken pipe"};
  EXPECT_EQ(FormatJsonRequestLine(kTime, request, 404, 0us, "", Outcome::kHttp, errors),
            R"({"time":"2009-02-13T23:31:30.123456Z","request_id":"a\"b\\c","method":"GET",)"
            R"("path":"/x\n\u003cy\u003e","status":404,"latency_us":0,"client":"",)"
            R"("outcome":"http","errors":["write: broken pipe"]})"
            "\n");
}

// The empty list passed before the name stands for no errors and adds no "errors" key.
TEST(JsonLogTest, ClientNameIsAFieldOnlyWhereClientsPresentCertificates) {
  RequestIdentity request{"id-1", "GET", "/alive"};
  EXPECT_EQ(
      FormatJsonRequestLine(kTime, request, 200, 5us, "::1", Outcome::kOk, {}, "a\"b"),
      R"({"time":"2009-02-13T23:31:30.123456Z","request_id":"id-1","method":"GET",)"
      R"("path":"/alive","status":200,"latency_us":5,"client":"::1","outcome":"ok","client_cn":"a\"b"})"
      "\n");
  EXPECT_EQ(FormatJsonRequestLine(kTime, request, 200, 5us, "::1", Outcome::kOk).find("client_cn"),
            std::string::npos);
}

// An empty error text means the reload succeeded, and the key is then omitted.
TEST(JsonLogTest, TlsReloadLineCarriesTheRefusal) {
  EXPECT_EQ(FormatJsonTlsReloadLine(kTime, {}),
            R"({"time":"2009-02-13T23:31:30.123456Z","event":"tls_reload"})"
            "\n");
  EXPECT_EQ(
      FormatJsonTlsReloadLine(kTime, "invalid --tls-cert \"/c\": want x"),
      R"({"time":"2009-02-13T23:31:30.123456Z","event":"tls_reload","error":"invalid --tls-cert \"/c\": want x"})"
      "\n");
}

// Appending must not clear the buffer, and must add the same bytes that the formatting function
// returns.
TEST(JsonLogTest, RequestLineAppendsAfterWhatTheBufferHolds) {
  RequestIdentity request{"id-1", "GET", "/alive"};
  std::string out = "earlier\n";
  AppendJsonRequestLine(out, kTime, request, 200, 5us, "::1", Outcome::kOk);
  EXPECT_EQ(out,
            "earlier\n" + FormatJsonRequestLine(kTime, request, 200, 5us, "::1", Outcome::kOk));
}

// Only the text loses its final line feed; the stack keeps its own, escaped.
TEST(JsonLogTest, TextLineCarriesTheTextWithoutItsLineFeedAndTheStackWhenGiven) {
  RequestIdentity request{"id-2", "POST", "/uploadToOst"};
  EXPECT_EQ(FormatJsonTextLine(kTime, request, "service.UploadToOst err:boom\n"),
            R"({"time":"2009-02-13T23:31:30.123456Z","request_id":"id-2","method":"POST",)"
            R"("path":"/uploadToOst","text":"service.UploadToOst err:boom"})"
            "\n");
  EXPECT_EQ(FormatJsonTextLine(kTime, request, "panic recovered: x", " 0# f\n 1# g\n"),
            R"({"time":"2009-02-13T23:31:30.123456Z","request_id":"id-2","method":"POST",)"
            R"("path":"/uploadToOst","text":"panic recovered: x","stack":" 0# f\n 1# g\n"})"
            "\n");
}

// The cases sit on calendar edges. One microsecond before the epoch needs rounding down to second
// -1 with 999999 left over; rounding towards zero would leave a negative fraction. The year 2000
// is a leap year because 400 divides it, while 2100 is not.
TEST(JsonLogTest, TimeIsUtcWithMicroseconds) {
  EXPECT_EQ(Rfc3339UtcText(std::chrono::system_clock::time_point(0us)),
            "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(Rfc3339UtcText(std::chrono::system_clock::time_point(951782400999999us)),
            "2000-02-29T00:00:00.999999Z");
  EXPECT_EQ(Rfc3339UtcText(std::chrono::system_clock::time_point(-1us)),
            "1969-12-31T23:59:59.999999Z");
  EXPECT_EQ(Rfc3339UtcText(std::chrono::system_clock::time_point(4107542400000001us)),
            "2100-03-01T00:00:00.000001Z");  // 2100 has no 29 February
}

}  // namespace
}  // namespace web
