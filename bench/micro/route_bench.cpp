// Whole requests of the light routes through the service's real router and middleware
// chain (request logger, recovery, handler, envelope), in process and without sockets:
// from a prepared web::Request to the rendered reply. GET /alive, a static reply through
// the same chain, is the reference the others are read against.
//
// The logger's lines go to the I/O threads' batch (web::BatchedOut), which is written to
// /dev/null while a benchmark runs: standard output is pointed there for the timed loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "keykit/key_pair.h"
#include "keykit/mnemonics/wordlists/english.h"
#include "routes.h"
#include "web/console.h"
#include "web/envelope.h"
#include "web/recovery.h"
#include "web/request_logger.h"
#include "web/router.h"

namespace {

constexpr std::string_view kMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The texts of bench/http (common.sh, sm3_hash.lua): what the load benchmarks send.
constexpr std::string_view kSignedText =
    "a text of about sixty-four bytes that a caller wants to sign....";
constexpr std::string_view kSm3Body =
    R"({"data":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw=="})";

// The router as the entry point builds it with the text console format.
const web::Router& ServiceRouter() {
  static const web::Router* router = [] {
    if (!keykit::mnemonics::wordlists::InitEnglish()) std::abort();
    auto* built = new web::Router;
    built->Use(web::RequestLogger);
    built->Use(web::Recovery);
    InitRouter(*built);
    return built;
  }();
  return *router;
}

// A request as the connection hands it over for a wrk client's POST (GET without body).
web::Request MakeRequest(std::string_view method, std::string_view path, std::string body,
                         bool json) {
  web::Request request;
  request.method = method;
  request.target = path;
  request.path = path;
  request.version = "HTTP/1.1";
  request.headers.Add("Host", "127.0.0.1:30505");
  if (method == "POST") request.headers.Add("Content-Length", std::to_string(body.size()));
  if (json) request.headers.Add("Content-Type", "application/json");
  request.body = web::RequestBody(std::move(body));
  request.peer = "127.0.0.1:50412";
  request.id = "7d3f0c9a51be4e6f8a2d19c4b07e5f31";
  return request;
}

std::string SignBody() {
  auto pair = keykit::DeriveKeyPair(kMnemonic, 7);
  if (!pair) std::abort();
  std::string body = R"({"priKey":)";
  web::AppendJsonString(body, pair->private_pem.text());
  body += R"(,"data":)";
  web::AppendJsonString(body, kSignedText);
  body += '}';
  return body;
}

// Points standard output at /dev/null for its life, so that the logger's batch costs one
// cheap write per 16 KiB without mixing into the benchmark's report.
class QuietStdout {
 public:
  QuietStdout() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    web::FlushBatchedOut();
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

void RunRoute(benchmark::State& state, web::Request& request) {
  const web::Router& router = ServiceRouter();
  QuietStdout quiet;
  web::BatchedOut batched;
  {
    web::Context ctx(request);
    router.Serve(ctx, router.Match(request.method, request.path, request.raw_query));
    if (ctx.reply().status != 200 || ctx.outcome() != web::Outcome::kOk) {
      state.SkipWithError(("unexpected reply: " + ctx.reply().body).c_str());
      return;
    }
  }
  for (auto _ : state) {
    web::Context ctx(request);
    router.Serve(ctx, router.Match(request.method, request.path, request.raw_query));
    benchmark::DoNotOptimize(ctx.reply().body.data());
  }
}

void BM_RouteAlive(benchmark::State& state) {
  static web::Request request = MakeRequest("GET", "/alive", "", false);
  RunRoute(state, request);
}
BENCHMARK(BM_RouteAlive);

void BM_RouteSignByPriKey(benchmark::State& state) {
  static web::Request request = MakeRequest("POST", "/signByPriKey", SignBody(), true);
  RunRoute(state, request);
}
BENCHMARK(BM_RouteSignByPriKey);

void BM_RouteSm3Hash(benchmark::State& state) {
  static web::Request request = MakeRequest("POST", "/sm3Hash", std::string(kSm3Body), true);
  RunRoute(state, request);
}
BENCHMARK(BM_RouteSm3Hash);

void BM_RouteGenerateApiSign(benchmark::State& state) {
  static web::Request request =
      MakeRequest("POST", "/generateApiSign",
                  R"({"secretId":"AKID-bench-0001","secretKey":"bench-secret-key-0001"})", true);
  RunRoute(state, request);
}
BENCHMARK(BM_RouteGenerateApiSign);

// As a caller posts it without a body (curl -X POST): twelve words.
void BM_RouteCreateMnemonic(benchmark::State& state) {
  static web::Request request = MakeRequest("POST", "/createMnemonic", "", false);
  RunRoute(state, request);
}
BENCHMARK(BM_RouteCreateMnemonic);

// What one draw from OpenSSL's random source costs (a getpid call included): the part of
// /createMnemonic and /generateApiSign that no change of ours removes.
void BM_RouteRandBytesReference(benchmark::State& state) {
  unsigned char bytes[16];
  for (auto _ : state) {
    if (RAND_bytes(bytes, sizeof bytes) != 1) state.SkipWithError("RAND_bytes failed");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RouteRandBytesReference);

}  // namespace
