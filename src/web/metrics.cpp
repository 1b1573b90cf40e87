/*
 * Builds the metric families in one registry and keeps direct handles to their series, so that
 * most updates go straight to a counter, gauge or histogram without a label lookup in the
 * registry. The constructor creates every series but those of client names, which appear on first
 * use under a mutex. The route map is complete before serving starts, so it is read without a
 * lock. A scrape serializes whatever the registry holds at that moment; the public class only
 * forwards to its Impl.
 */
#include "web/metrics.h"

#include <array>
#include <map>
#include <mutex>

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

namespace web {
namespace {

namespace prom = prometheus;

// Seconds: routes on the I/O thread answer in well under a millisecond, uploads take minutes.
const prom::Histogram::BucketBoundaries kLatencyBuckets = {
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
    0.25,   0.5,     1,      2.5,   5,      10,    30,   60,    300};

// The error kinds a remote peer causes, with their label values.
struct StoreFailureKind {
  base::ErrorKind kind;
  std::string_view label;
};
// The position of a kind here is also its index in store_failures_, so timeout failures are
// counted at index 1. A new kind needs the array size raised with it.
constexpr std::array<StoreFailureKind, 4> kStoreFailureKinds = {{
    {base::ErrorKind::kConnect, "connect"},
    {base::ErrorKind::kTimeout, "timeout"},
    {base::ErrorKind::kTransport, "transport"},
    {base::ErrorKind::kRemoteStatus, "status"},
}};

}  // namespace

class Metrics::Impl {
 public:
  Impl(std::string_view version, std::span<const std::string> routes)
      : registry_(std::make_shared<prom::Registry>()),
        requests_(prom::BuildCounter()
                      .Name("walletd_http_requests_total")
                      .Help("Requests answered, by route pattern and outcome: ok, err (the "
                            "reply's \"err\" was not empty), http (404, redirect, unwritable "
                            "reply), panic (the recovery layer's 500).")
                      .Register(*registry_)),
        latency_(prom::BuildHistogram()
                     .Name("walletd_http_request_duration_seconds")
                     .Help("Time from a request's arrival to its reply, by route pattern.")
                     .Register(*registry_)),
        in_flight_(prom::BuildGauge()
                       .Name("walletd_http_requests_in_flight")
                       .Help("Requests being read, handled or answered.")
                       .Register(*registry_)
                       .Add({})),
        connections_(prom::BuildGauge()
                         .Name("walletd_http_open_connections")
                         .Help("Open client connections of the public listener.")
                         .Register(*registry_)
                         .Add({})),
        uploaded_(prom::BuildCounter()
                      .Name("walletd_uploaded_bytes_total")
                      .Help("Bytes of objects uploaded to the object store.")
                      .Register(*registry_)
                      .Add({})),
        client_requests_(prom::BuildCounter()
                             .Name("walletd_tls_client_requests_total")
                             .Help("Requests answered on the TLS listener with client "
                                   "certificates, by the certificate's common name (\"*\": "
                                   "names beyond the first 1000).")
                             .Register(*registry_)) {
    // The family reference can be dropped after the loop, since the registry owns the family and
    // only its counters are needed later.
    auto& store_failures = prom::BuildCounter()
                               .Name("walletd_store_request_failures_total")
                               .Help(
                                   "Requests to the object store that failed, by kind: "
                                   "connect, timeout, transport (broken after connecting), "
                                   "status (the store answered an error).")
                               .Register(*registry_);
    for (std::size_t i = 0; i < kStoreFailureKinds.size(); ++i) {
      store_failures_[i] =
          &store_failures.Add({{"kind", std::string(kStoreFailureKinds[i].label)}});
    }
    prom::BuildGauge()
        .Name("walletd_build_info")
        .Help("Always 1; the version of the running build in its label.")
        .Register(*registry_)
        .Add({{"version", std::string(version)}})
        .Set(1);
    for (const std::string& route : routes) AddRoute(route);
    // Added last, yet a route already named like kUnmatchedRoute would simply share its series.
    unmatched_ = &AddRoute(std::string(kUnmatchedRoute));
  }

  // The gauges hold no record of who raised them: each increment needs exactly one matching
  // decrement, or the value drifts until the process restarts.
  void ConnectionOpened() { connections_.Increment(); }
  void ConnectionClosed() { connections_.Decrement(); }
  void RequestStarted() { in_flight_.Increment(); }
  void RequestEnded() { in_flight_.Decrement(); }

  // The outcome's numeric value indexes the counters, so values must stay below
  // std::size(kAllOutcomes). The latency becomes fractional seconds: 3,000,000 ns is observed as
  // 0.003 and falls in the bucket up to 0.005.
  void RequestAnswered(std::string_view route, Outcome outcome, std::chrono::nanoseconds latency) {
    auto found = routes_.find(route);
    RouteSeries& series = found == routes_.end() ? *unmatched_ : found->second;
    series.requests[static_cast<std::size_t>(outcome)]->Increment();
    series.latency->Observe(std::chrono::duration<double>(latency).count());
  }

  void AddUploadedBytes(std::uint64_t bytes) { uploaded_.Increment(static_cast<double>(bytes)); }

  void CountStoreFailure(base::ErrorKind kind) {
    for (std::size_t i = 0; i < kStoreFailureKinds.size(); ++i) {
      if (kStoreFailureKinds[i].kind == kind) store_failures_[i]->Increment();
    }
  }

  void CountClientRequest(std::string_view cn) {
    // Held from lookup to insertion, because another thread's new name may change the map
    // meanwhile.
    std::lock_guard lock(clients_mutex_);
    auto found = clients_.find(cn);
    if (found == clients_.end()) {
      // The size is read before inserting: the 1000th name sees 999 and gets its own series, while
      // the 1001st sees 1000 and becomes "*". Later new names are not stored; they miss in find,
      // and try_emplace then returns the existing "*" entry. Add gives back the same counter for
      // labels it already has.
      std::string label(clients_.size() < kMaxClientNameSeries ? cn : kOtherClientNames);
      found = clients_.try_emplace(label, &client_requests_.Add({{"cn", label}})).first;
    }
    found->second->Increment();
  }

  std::string Exposition() const { return prom::TextSerializer().Serialize(registry_->Collect()); }

 private:
  struct RouteSeries {
    std::array<prom::Counter*, std::size(kAllOutcomes)> requests{};
    prom::Histogram* latency = nullptr;
  };

  // Creates a counter per outcome and a histogram for the route, at zero. A repeated route returns
  // the first entry untouched. The reference stays valid as more routes are added, because
  // std::map does not move its elements.
  RouteSeries& AddRoute(const std::string& route) {
    auto [it, added] = routes_.try_emplace(route);
    if (!added) return it->second;
    for (Outcome outcome : kAllOutcomes) {
      it->second.requests[static_cast<std::size_t>(outcome)] =
          &requests_.Add({{"route", route}, {"outcome", std::string(OutcomeName(outcome))}});
    }
    it->second.latency = &latency_.Add({{"route", route}}, kLatencyBuckets);
    return it->second;
  }

  // Must stay the first member: the initializers after it register into it, and the references and
  // pointers below refer to objects it owns.
  std::shared_ptr<prom::Registry> registry_;
  prom::Family<prom::Counter>& requests_;
  prom::Family<prom::Histogram>& latency_;
  prom::Gauge& in_flight_;
  prom::Gauge& connections_;
  prom::Counter& uploaded_;
  prom::Family<prom::Counter>& client_requests_;
  // Guards clients_ alone; Exposition reads the registry and does not take it.
  std::mutex clients_mutex_;
  std::map<std::string, prom::Counter*, std::less<>> clients_;  // kMaxClientNameSeries + 1 at most
  std::array<prom::Counter*, kStoreFailureKinds.size()> store_failures_{};
  // Filled before serving and only read afterwards.
  std::map<std::string, RouteSeries, std::less<>> routes_;
  // Points into routes_, and is set at the end of the constructor, before any request can be
  // counted.
  RouteSeries* unmatched_ = nullptr;
};

Metrics::Metrics(std::string_view version, std::span<const std::string> routes)
    : impl_(std::make_unique<Impl>(version, routes)) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Metrics::~Metrics() = default;

void Metrics::ConnectionOpened() { impl_->ConnectionOpened(); }
void Metrics::ConnectionClosed() { impl_->ConnectionClosed(); }
void Metrics::RequestStarted() { impl_->RequestStarted(); }
void Metrics::RequestEnded() { impl_->RequestEnded(); }
void Metrics::RequestAnswered(std::string_view route, Outcome outcome,
                              std::chrono::nanoseconds latency) {
  impl_->RequestAnswered(route, outcome, latency);
}
void Metrics::AddUploadedBytes(std::uint64_t bytes) { impl_->AddUploadedBytes(bytes); }
void Metrics::CountStoreFailure(base::ErrorKind kind) { impl_->CountStoreFailure(kind); }
void Metrics::CountClientRequest(std::string_view cn) { impl_->CountClientRequest(cn); }
std::string Metrics::Exposition() const { return impl_->Exposition(); }

}  // namespace web
