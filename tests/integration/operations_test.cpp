// What operators see of the running service, in-process: the admin listener (health,
// readiness, metrics), request ids on every reply, and the json console format, which
// must never carry a secret.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_store.h"
#include "integration/console_capture.h"
#include "integration/test_server.h"
#include "web/promtool.h"

namespace {

using testing_support::ConsoleCapture;
using testing_support::HttpReply;
using testing_support::SendRequest;
using testing_support::TestServer;
using testing_support::TestServerOptions;

// The exception stands in for a handler that fails outright: thrown here, it has to be turned by
// the server into a 500 reply, which the tests reach through /panics.
void Panics(web::Context&) { throw std::runtime_error("handler gave up"); }

const std::vector<web::Header> kJson = {{"Content-Type", "application/json"}};
// The spaces matter: one request below swaps them for plus signs to send the phrase as form data,
// while the console is searched for the phrase with its spaces.
const std::string kMnemonic =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// Returns the reply whatever its status, so a 404 or a 500 comes back as a value. Only a failed
// exchange throws, and gtest reports that exception as the test's failure with the error's text.
HttpReply Send(std::uint16_t port, std::string_view method, std::string_view target,
               std::string_view body = "", const std::vector<web::Header>& headers = {}) {
  auto reply = SendRequest(port, method, target, body, headers);
  if (!reply.has_value()) throw std::runtime_error(reply.error().text());
  return *reply;
}

// The value of one series in a scrape, e.g.
// R"(walletd_http_requests_total{outcome="ok",route="/alive"})".
std::string SeriesValue(const std::string& scrape, const std::string& series) {
  // The line feed in front ties the match to the start of a line and the space behind it to the
  // end of the series name, so a longer name that contains this one does not match.
  std::size_t at = scrape.find("\n" + series + " ");
  if (at == std::string::npos) return "<absent>";
  // Skips the line feed, the name and the space. For series "a" in "\na 2\n" the match is at 0, so
  // the value starts at 0 + 1 + 2 = 3 and the text up to the next line feed is "2".
  at += series.size() + 2;
  return scrape.substr(at, scrape.find('\n', at) - at);
}

// gtest builds the fixture anew for each test, so the server with its two ports lives exactly as
// long as one test.
class AdminListenerTest : public ::testing::Test {
 protected:
  TestServer server_{{{"GET", "/panics", Panics}}, TestServerOptions{.admin = true}};
};

TEST_F(AdminListenerTest, HealthReadinessAndMetricsLiveOnTheAdminPortOnly) {
  HttpReply health = Send(server_.admin_port(), "GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok");
  HttpReply ready = Send(server_.admin_port(), "GET", "/readyz");
  EXPECT_EQ(ready.status, 200);
  HttpReply metrics = Send(server_.admin_port(), "GET", "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(metrics.body.find("walletd_build_info{version=\""), std::string::npos);
  // The same three paths on the service port must look like unknown routes, so that clients of the
  // service cannot read metrics or health there.
  for (const char* path : {"/metrics", "/healthz", "/readyz"}) {
    EXPECT_EQ(Send(server_.port(), "GET", path).status, 404) << path;
  }
  // The separation holds the other way too: the admin port does not serve the service's own
  // routes.
  EXPECT_EQ(Send(server_.admin_port(), "GET", "/alive").status, 404);
}

// Sends requests that end in different ways, then reads the counters in one scrape. The expected
// numbers are exact, so a request added here must also be added to the counts below.
TEST_F(AdminListenerTest, RequestsCountByRoutePatternAndOutcome) {
  ConsoleCapture out(1), err(2);  // keeps the lines of this test off the console
  EXPECT_EQ(Send(server_.port(), "GET", "/alive").body, "ok");
  EXPECT_EQ(Send(server_.port(), "GET", "/alive").body, "ok");
  Send(server_.port(), "POST", "/signByPriKey", R"({"priKey":"not a key","data":"x"})", kJson);
  // An unrouted path with a query: it must be counted under the fixed label "unmatched", because a
  // label taken from the path would let callers create series without end.
  Send(server_.port(), "GET", "/no/such/path?x=1");
  EXPECT_EQ(Send(server_.port(), "GET", "/alive/").status, 301);
  EXPECT_EQ(Send(server_.port(), "GET", "/panics").status, 500);
  out.Finish();
  err.Finish();

  // A request leaves the gauges only after its reply is sent, so the client may read the
  // reply first: the scrape is taken once both have settled (or at the last try).
  std::string scrape;
  // At most 200 tries with 10 ms pauses, so about two seconds of waiting. The last scrape is kept
  // either way, and the gauge checks below fail if the values did not settle.
  for (int attempt = 0; attempt < 200; ++attempt) {
    scrape = Send(server_.admin_port(), "GET", "/metrics").body;
    if (SeriesValue(scrape, "walletd_http_requests_in_flight") == "0" &&
        SeriesValue(scrape, "walletd_http_open_connections") == "0") {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Searches plain text, so the labels must be spelled in the order in which they are served:
  // outcome first, then route. A missing series gives "<absent>", which equals none of the
  // expected counts.
  auto requests = [&](const char* route, const char* outcome) {
    return SeriesValue(scrape, std::string("walletd_http_requests_total{outcome=\"") + outcome +
                                   "\",route=\"" + route + "\"}");
  };
  EXPECT_EQ(requests("/alive", "ok"), "2");
  EXPECT_EQ(requests("/signByPriKey", "err"), "1");
  // Expects "0" and not "<absent>": the series is served for this route although no request ended
  // that way.
  EXPECT_EQ(requests("/signByPriKey", "ok"), "0");
  EXPECT_EQ(requests("unmatched", "http"), "2");  // the 404 and the redirect
  EXPECT_EQ(requests("/panics", "panic"), "1");
  EXPECT_EQ(scrape.find("/no/such/path"), std::string::npos);
  // The redirected /alive/ is not timed under /alive, so the count stays at the two direct
  // requests.
  EXPECT_EQ(SeriesValue(scrape, R"(walletd_http_request_duration_seconds_count{route="/alive"})"),
            "2");
  EXPECT_EQ(SeriesValue(scrape, "walletd_http_requests_in_flight"), "0");
  // The scraper's own connection is the admin listener's and is not counted.
  EXPECT_EQ(SeriesValue(scrape, "walletd_http_open_connections"), "0");
  // The scrape as served, after traffic of every outcome, is what Prometheus accepts.
  testing_support::PromtoolVerdict verdict = testing_support::PromtoolCheckMetrics(scrape);
  // Status and output are both checked, so a remark from promtool fails the test even if it comes
  // with status 0.
  EXPECT_EQ(verdict.status, 0) << "promtool said:\n" << verdict.output;
  EXPECT_EQ(verdict.output, "");
}

// Covers both sides of the rule for a caller's id: 128 characters are kept and 129 are replaced,
// spaces and quotes are kept, while a tab or a non-ASCII byte leads to a new id. The kept cases
// also span a normal reply, a 404, a redirect and a panic.
TEST(RequestIdTest, EveryReplyCarriesTheCallersIdOrANewOne) {
  TestServer server({{"GET", "/panics", Panics}});
  ConsoleCapture out(1), err(2);
  const std::regex fresh("[0-9a-f]{32}");
  struct Case {
    std::string method, target;
    std::optional<std::string> caller_id;
    bool kept;
  } cases[] = {
      {"GET", "/alive", "caller-id-1", true},
      {"POST", "/sm3Hash", "with spaces and \"quotes\"", true},
      {"GET", "/missing", std::string(128, 'a'), true},
      {"GET", "/alive/", "redirected", true},
      {"GET", "/panics", "panicked", true},
      {"GET", "/alive", std::nullopt, false},
      {"GET", "/alive", std::string(129, 'a'), false},
      {"GET", "/alive", "tab\there", false},  // the one control character HTTP lets through
      {"GET", "/alive", "caf\xc3\xa9", false},
  };
  // Replies are gathered first and judged after both captures have finished, in the order of the
  // cases, so that index i means the same request in both loops.
  std::vector<HttpReply> replies;
  for (const Case& c : cases) {
    std::vector<web::Header> headers = kJson;
    if (c.caller_id) headers.push_back({"X-Request-Id", *c.caller_id});
    replies.push_back(Send(server.port(), c.method, c.target,
                           c.method == "POST" ? R"({"data":"AA=="})" : "", headers));
  }
  out.Finish();
  err.Finish();
  std::set<std::string> generated;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.target + " " + c.caller_id.value_or("(none)"));
    std::optional<std::string> id = replies[i].Header("X-Request-Id");
    // Has to stop the test when the header is missing, since the id is dereferenced just below.
    ASSERT_TRUE(id.has_value());
    if (c.kept) {
      EXPECT_EQ(*id, *c.caller_id);
    } else {
      // regex_match needs the whole id to fit, so a caller's id with a generated part added to it
      // would fail.
      EXPECT_TRUE(std::regex_match(*id, fresh)) << *id;
      generated.insert(*id);
    }
  }
  // Four cases are not kept, and a set drops duplicates: a size of 4 therefore shows that the four
  // generated ids differ from each other.
  EXPECT_EQ(generated.size(), 4u);
}

// Secrets that the requests below carry in every place a caller can put them.
const std::string kSecretKey = "sEcReT-kEy-4242";
// The unusual letter case keeps the search meaningful: a field name such as sessionToken in a log
// line does not match it.
const std::string kToken = "tOkEn-4242";
const std::string kProxyPassword = "pRoXy-PaSs-4242";

class JsonLogTest : public ::testing::Test {
 protected:
  TestServer server_{{{"GET", "/panics", Panics}}, TestServerOptions{.json_log = true}};
};

TEST_F(JsonLogTest, OneObjectPerLineTiedToItsRequest) {
  ConsoleCapture out(1);
  // The secret in the query must not show up: the pattern below expects the path to end at
  // /signByPriKey.
  Send(server_.port(), "POST", "/signByPriKey?secret=in-the-query",
       R"({"priKey":"not a key","data":"x"})",
       {{"Content-Type", "application/json"}, {"X-Request-Id", "tie-me"}});
  std::string text = out.Finish();
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // Also protects the loop: with npos, end + 1 would wrap to 0 and the scan would start over
    // without end.
    ASSERT_NE(end, std::string::npos) << "a line without its line feed: " << text;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // One line comes from the handler and one closes the request. The exact count must hold before
  // lines[0] and lines[1] are read.
  ASSERT_EQ(lines.size(), 2u) << text;
  const std::string head =
      R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z","request_id":"tie-me","method":"POST","path":"/signByPriKey",)";
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(head + R"("text":"SignByPriKey err invalid private key PEM"\})")))
      << lines[0];
  // Status 200 goes with outcome "err" here: a refused key is reported in the reply's body, not by
  // the HTTP status.
  EXPECT_TRUE(std::regex_match(
      lines[1],
      std::regex(head +
                 R"("status":200,"latency_us":\d+,"client":"127\.0\.0\.1","outcome":"err"\})")))
      << lines[1];
}

// Gets a real private key from the service, sends it and the other secrets in accepted, mistyped
// and malformed requests, then searches everything written to stdout and stderr for them.
TEST_F(JsonLogTest, NoSecretReachesTheConsole) {
  auto store = storeclient_test::FakeStore::Start();
  ASSERT_TRUE(store.has_value()) << store.error().text();
  ConsoleCapture out(1), err(2);
  HttpReply pair = Send(server_.port(), "POST", "/deriveKeyPair",
                        R"({"mnemonic":")" + kMnemonic + R"(","index":7})", kJson);
  std::size_t key_start = pair.body.find(R"("priKey":")");
  ASSERT_NE(key_start, std::string::npos) << pair.body;
  // Steps over "priKey":" with its quotes and colon, which is 10 characters, to the first
  // character of the key.
  key_start += 10;
  // The key stays in its JSON-escaped form, with line ends as backslash and n, so it can be pasted
  // into the bodies below unchanged.
  const std::string pri_key_json =
      pair.body.substr(key_start, pair.body.find('"', key_start) - key_start);
  // The key's Base64 lines, without PEM's armour, which is no secret.
  std::vector<std::string> key_lines;
  {
    std::string pem = std::regex_replace(pri_key_json, std::regex(R"(\\n)"), "\n");
    std::smatch line;
    // Each search resumes at the line feed that ends the line just found, because the pattern
    // needs that same line feed in front of the next line. Resuming after the whole match would
    // skip every second line.
    for (auto it = pem.cbegin();
         std::regex_search(it, pem.cend(), line, std::regex("\n([A-Za-z0-9+/=]{16,})\n"));
         it = line[1].second) {
      key_lines.push_back(line[1]);
    }
  }
  // With no lines the search for the key would pass without checking anything, and key_lines[0]
  // below would not exist.
  ASSERT_FALSE(key_lines.empty());

  // Fields without the enclosing braces, so that each upload request can add its own fields after
  // them.
  const std::string credentials = R"("tempSecretId":"id","tempSecretKey":")" + kSecretKey +
                                  R"(","sessionToken":")" + kToken + R"(")";
  const std::string proxy = "http://user:" + kProxyPassword + "@127.0.0.1:1";
  struct Request {
    std::string target, body;
    std::vector<web::Header> headers;
  } requests[] = {
      {"/signByPriKey", R"({"priKey":")" + pri_key_json + R"(","data":"hello"})", kJson},
      {"/signByPriKey", R"({"priKey":")" + pri_key_json + R"(","data":5})", kJson},  // bind failure
      {"/signByPriKey", R"({"priKey":")" + pri_key_json + R"(" "data":"x"})",
       kJson},  // syntax error after it
      {"/signByPriKey?PriKey=" + key_lines[0] + "&Data=x", "", {}},
      {"/priKey2PubKey", R"({"pri":")" + pri_key_json + R"(x"})", kJson},
      {"/deriveKeyPair", R"({"mnemonic":")" + kMnemonic + R"(","index":"seven"})", kJson},
      {"/deriveKeyPair",
       "Mnemonic=" + std::regex_replace(kMnemonic, std::regex(" "), "+") + "&Index=x",
       {{"Content-Type", "application/x-www-form-urlencoded"}}},
      {"/generateApiSign", R"({"secretId":"id","secretKey":")" + kSecretKey + R"("})", kJson},
      {"/generateApiSign", R"({"secretId":"id","secretKey":")" + kSecretKey + R"(",})", kJson},
      {"/uploadToOst",
       "{" + credentials + R"(,"ostPath":"http://127.0.0.1:1/a","filePath":"/etc/hostname"})",
       kJson},
      {"/uploadToOst",
       "{" + credentials + R"(,"ostPath":")" + store.value()->origin() +
           R"(/a","filePath":"/no/such/file"})",
       kJson},
      {"/uploadToOst/proxy",
       "{" + credentials +
           R"(,"ostPath":"http://127.0.0.1:2/a","filePath":"/etc/hostname","proxyAddr":")" + proxy +
           R"("})",
       kJson},
      {"/uploadFileToOst",
       "ostPath=x&tempSecretKey=" + kSecretKey + "&sessionToken=" + kToken,
       {{"Content-Type", "application/x-www-form-urlencoded"}}},
      {"/panics?token=" + kToken, "", {}},
  };
  // Replies are dropped, as only the console counts here. Every target is sent with POST except
  // the panic route, which is registered for GET.
  for (const Request& request : requests) {
    Send(server_.port(), request.target == "/panics?token=" + kToken ? "GET" : "POST",
         request.target, request.body, request.headers);
  }
  std::string console = out.Finish() + err.Finish();

  // These three checks show that the failures were really logged. Without them an empty console
  // would pass the searches for secrets.
  EXPECT_NE(console.find("\"text\":\"SignByPriKey ShouldBind err json: cannot unmarshal number"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("service.UploadToOst err:"), std::string::npos) << console;
  EXPECT_NE(console.find("panic recovered"), std::string::npos) << console;
  // The first three words are searched for as well as the whole phrase, so a message that cuts the
  // phrase short is still caught.
  for (const std::string& secret :
       {kSecretKey, kToken, kProxyPassword, kMnemonic, std::string("legal winner thank")}) {
    EXPECT_EQ(console.find(secret), std::string::npos) << secret << " in:\n" << console;
  }
  for (const std::string& line : key_lines) {
    // Looks for the first 12 characters only, to find a shortened key line too. Every collected
    // line has at least 16.
    EXPECT_EQ(console.find(line.substr(0, 12)), std::string::npos) << line << " in:\n" << console;
  }
  // Every line is one object and names its request.
  std::size_t lines = 0;
  for (std::size_t start = 0; start < console.size(); ++lines) {
    std::size_t end = console.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = console.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("{\"time\":\"") && line.ends_with("}")) << line;
    EXPECT_NE(line.find("\"request_id\":\""), std::string::npos) << line;
    start = end + 1;
  }
  // One line at least for each of the 14 requests and one for the key derivation, so 15 or more;
  // handlers may add lines of their own.
  EXPECT_GE(lines, std::size(requests) + 1);
}

}  // namespace
