/*
 * Drives a Metrics object through its counting calls and reads the results back from the
 * Prometheus text that Exposition returns. ValueOf looks up one series by its exact name and
 * labels, so the tests depend on label order as well as on values. They also check that label
 * values stay bounded, for unknown paths and for client names, and that promtool accepts the text.
 */
#include "web/metrics.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/promtool.h"

namespace web {
namespace {

using namespace std::chrono_literals;

// "unmatched" is not listed here, yet the exposition has series for it: requests for other paths
// are counted there.
const std::vector<std::string> kRoutes = {"/alive", "/signByPriKey", "/uploadToOst"};

// The value of the series whose line starts with `series` followed by a space.
std::optional<std::string> ValueOf(const std::string& text, const std::string& series) {
  // Returns no value for a missing series, which tests can tell apart from "0". The space after
  // the name keeps a longer name with the same beginning from matching.
  std::size_t at = 0;
  while ((at = text.find(series + " ", at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') {
      std::size_t start = at + series.size() + 1;
      // If the last line has no line feed, the length becomes very large and substr cuts it to the
      // end of the text.
      return text.substr(start, text.find('\n', start) - start);
    }
    // Steps past a match that is not at the start of a line; without this, find would return the
    // same place forever.
    ++at;
  }
  return std::nullopt;
}

// Four routes times four outcomes must be present before a request arrives, so a scraper sees a
// counter rise from 0 and not appear already at 1.
TEST(MetricsTest, EverySeriesExistsAtZeroBeforeTraffic) {
  Metrics metrics("1.2.3", kRoutes);
  std::string text = metrics.Exposition();
  for (const std::string route : {"/alive", "/signByPriKey", "/uploadToOst", "unmatched"}) {
    for (const std::string outcome : {"ok", "err", "http", "panic"}) {
      EXPECT_EQ(ValueOf(text, "walletd_http_requests_total{outcome=\"" + outcome + "\",route=\"" +
                                  route + "\"}"),
                "0")
          << route << " " << outcome;
    }
    EXPECT_EQ(ValueOf(text, "walletd_http_request_duration_seconds_count{route=\"" + route + "\"}"),
              "0");
  }
  EXPECT_EQ(ValueOf(text, "walletd_build_info{version=\"1.2.3\"}"), "1");
  EXPECT_EQ(ValueOf(text, "walletd_store_request_failures_total{kind=\"status\"}"), "0");
}

// Gauges are differences: two connections opened less one closed leave 1, and three requests
// started less two ended leave 1. RequestAnswered does not change the in-flight number.
TEST(MetricsTest, CountsByRouteOutcomeAndKind) {
  Metrics metrics("1.2.3", kRoutes);
  metrics.ConnectionOpened();
  metrics.ConnectionOpened();
  metrics.ConnectionClosed();
  for (int i = 0; i < 3; ++i) metrics.RequestStarted();
  metrics.RequestEnded();
  metrics.RequestEnded();
  // 300us is 0.0003 s, which falls between two bucket limits: the 0.00025 bucket stays at 0 and
  // the 0.0005 bucket counts 1.
  metrics.RequestAnswered("/signByPriKey", Outcome::kErr, 300us);
  metrics.RequestAnswered("/no/such/path", Outcome::kHttp, 50us);  // a raw path is never a label
  // 64 << 20 is 67108864, expected below in plain digits without an exponent.
  metrics.AddUploadedBytes(64 << 20);
  metrics.CountStoreFailure(base::ErrorKind::kTimeout);
  metrics.CountStoreFailure(base::ErrorKind::kInvalidInput);  // the caller's fault, not the store's

  std::string text = metrics.Exposition();
  EXPECT_EQ(ValueOf(text, R"(walletd_http_requests_total{outcome="err",route="/signByPriKey"})"),
            "1");
  EXPECT_EQ(ValueOf(text, R"(walletd_http_requests_total{outcome="http",route="unmatched"})"), "1");
  EXPECT_EQ(text.find("/no/such/path"), std::string::npos);
  EXPECT_EQ(
      ValueOf(
          text,
          R"(walletd_http_request_duration_seconds_bucket{route="/signByPriKey",le="0.00025"})"),
      "0");
  EXPECT_EQ(
      ValueOf(text,
              R"(walletd_http_request_duration_seconds_bucket{route="/signByPriKey",le="0.0005"})"),
      "1");
  EXPECT_EQ(ValueOf(text, "walletd_http_requests_in_flight"), "1");
  EXPECT_EQ(ValueOf(text, "walletd_http_open_connections"), "1");
  EXPECT_EQ(ValueOf(text, "walletd_uploaded_bytes_total"), "67108864");
  EXPECT_EQ(ValueOf(text, R"(walletd_store_request_failures_total{kind="timeout"})"), "1");
  // The remaining kinds must still be 0, which shows that the invalid-input error was not counted
  // under another kind.
  for (const char* kind : {"connect", "transport", "status"}) {
    EXPECT_EQ(
        ValueOf(text, std::string(R"(walletd_store_request_failures_total{kind=")") + kind + "\"}"),
        "0");
  }
}

// Client names have series of their own up to a bound; later names share one.
TEST(MetricsTest, ClientNamesAreCountedWithinABound) {
  Metrics metrics("1.2.3", kRoutes);
  // The brace in the search text limits it to samples, so help or type lines for the metric would
  // not count as a match.
  EXPECT_EQ(metrics.Exposition().find("walletd_tls_client_requests_total{"), std::string::npos);
  metrics.CountClientRequest("alice");
  metrics.CountClientRequest("alice");
  metrics.CountClientRequest("b\"ob");
  std::string text = metrics.Exposition();
  EXPECT_EQ(ValueOf(text, R"(walletd_tls_client_requests_total{cn="alice"})"), "2");
  EXPECT_EQ(ValueOf(text, R"(walletd_tls_client_requests_total{cn="b\"ob"})"), "1");
  // Two names are already held, so i equals the number of names seen before each call. client-2 to
  // client-(kMaxClientNameSeries - 1) fill the remaining places, and the five names from
  // client-kMaxClientNameSeries on share the "*" series.
  for (std::size_t i = 2; i < kMaxClientNameSeries + 5; ++i)
    metrics.CountClientRequest("client-" + std::to_string(i));
  // Called once the bound is reached, to show that known names are looked up before the limit
  // applies.
  metrics.CountClientRequest("alice");  // a name seen before keeps its series
  text = metrics.Exposition();
  EXPECT_EQ(ValueOf(text, R"(walletd_tls_client_requests_total{cn="alice"})"), "3");
  EXPECT_TRUE(ValueOf(text, "walletd_tls_client_requests_total{cn=\"client-" +
                                std::to_string(kMaxClientNameSeries - 1) + "\"}"));
  EXPECT_FALSE(ValueOf(text, "walletd_tls_client_requests_total{cn=\"client-" +
                                 std::to_string(kMaxClientNameSeries) + "\"}"));
  EXPECT_EQ(ValueOf(text, R"(walletd_tls_client_requests_total{cn="*"})"), "5");
}

// Prometheus' own checker reads the text as a scraper would and lints names and help.
TEST(MetricsTest, PromtoolAcceptsTheExposition) {
  Metrics metrics("1.2.3", kRoutes);
  // One answered request gives the checker a histogram with a sample in it, not just zeros.
  metrics.RequestAnswered("/alive", Outcome::kOk, 20us);
  testing_support::PromtoolVerdict verdict =
      testing_support::PromtoolCheckMetrics(metrics.Exposition());
  // Status and output are checked separately, so a message from the tool fails the test even if it
  // exits with 0.
  EXPECT_EQ(verdict.status, 0) << "promtool (installed by scripts/setup.sh) said:\n"
                               << verdict.output;
  EXPECT_EQ(verdict.output, "");
}

}  // namespace
}  // namespace web
