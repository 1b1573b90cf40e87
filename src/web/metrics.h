// The service's metrics, kept in a prometheus-cpp registry and shown in the Prometheus text
// format on the admin listener. Every series exists from the start (at zero), so a scrape
// shows the whole set; serving only updates series, it never creates one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "web/outcome.h"

namespace web {

// The route label of requests without a route of their own: 404s and redirects. Labels are
// route patterns, never raw paths, so the number of series stays fixed.
inline constexpr std::string_view kUnmatchedRoute = "unmatched";
// The most client names with series of their own, and the label of the rest: "*" is no
// name a client certificate is issued for.
inline constexpr std::size_t kMaxClientNameSeries = 1000;
inline constexpr std::string_view kOtherClientNames = "*";

class Metrics {
 public:
  // `version` goes into walletd_build_info; `routes` are the public route patterns.
  Metrics(std::string_view version, std::span<const std::string> routes);
  ~Metrics();
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  void ConnectionOpened();
  void ConnectionClosed();
  // A request in flight, from its head read to its reply written or abandoned.
  void RequestStarted();
  void RequestEnded();
  // A request answered; a `route` that is not one of the patterns counts as kUnmatchedRoute.
  void RequestAnswered(std::string_view route, Outcome outcome, std::chrono::nanoseconds latency);
  void AddUploadedBytes(std::uint64_t bytes);
  // Counts a failed request to the object store when `kind` is one a remote peer causes
  // (connect, timeout, transport, status); other kinds are not store failures.
  void CountStoreFailure(base::ErrorKind kind);
  // Counts a request answered for the TLS client whose certificate has common name `cn`
  // (walletd_tls_client_requests_total{cn}). Series appear with their names, the one
  // exception to the fixed set; past kMaxClientNameSeries names, further ones count under
  // kOtherClientNames.
  void CountClientRequest(std::string_view cn);

  // Every series in the Prometheus text exposition format 0.0.4.
  std::string Exposition() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The content type of Exposition()'s text.
inline constexpr std::string_view kExpositionContentType =
    "text/plain; version=0.0.4; charset=utf-8";

}  // namespace web
