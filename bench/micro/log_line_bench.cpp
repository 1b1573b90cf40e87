// The request logger's console line, text and json formats, for a GET /alive and for a
// POST that failed with an attached error. Reference in the same run: the formatter the
// service used before, kept here as it was (fmt's runtime format strings, a string per
// part, gmtime_r), whose line PrintOut then copied into the batch. Both sides append to a
// batch that is emptied at the size the console keeps, and start from the Request.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ctrl/handler.h"
#include "encoding/quoted_text.h"
#include "web/client_address.h"
#include "web/duration_text.h"
#include "web/envelope.h"
#include "web/json_log.h"
#include "web/request.h"
#include "web/request_logger.h"

namespace {

using namespace std::chrono_literals;

struct Sample {
  web::Request request;
  int status;
  std::chrono::nanoseconds elapsed;
  std::vector<std::string> errors;
  web::Outcome outcome;
};

Sample MakeSample(int which) {
  Sample s;
  s.request.peer = "127.0.0.1:51234";
  s.request.id = "b3e5c1d2a4f60718293a";
  if (which == 0) {
    s.request.method = "GET";
    s.request.path = "/alive";
    s.status = 200;
    s.elapsed = 35'217ns;
    s.outcome = web::Outcome::kOk;
  } else {
    s.request.method = "POST";
    s.request.path = "/deriveKeyPair";
    s.request.raw_query = "trace=1";
    s.request.headers.Add("X-Forwarded-For", "10.1.2.3, 10.0.0.1");
    s.status = 400;
    s.elapsed = 1'402'733ns;
    s.errors = {
        "json: cannot unmarshal string into Go struct field DeriveKeyPairReq.index of type int"};
    s.outcome = web::Outcome::kErr;
  }
  return s;
}

// --- The formatter before, as it was. -------------------------------------------------

std::string OldLocalTimeText(std::chrono::system_clock::time_point time,
                             std::string_view separator) {
  thread_local std::time_t cached_second = -1;
  thread_local std::tm cached_fields{};
  std::time_t second = std::chrono::system_clock::to_time_t(time);
  if (second != cached_second) {
    ::localtime_r(&second, &cached_fields);
    cached_second = second;
  }
  const std::tm& t = cached_fields;
  return fmt::format("{:04}/{:02}/{:02}{}{:02}:{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, separator, t.tm_hour, t.tm_min, t.tm_sec);
}

std::size_t OldCharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void OldAppendRightAligned(fmt::memory_buffer& out, std::string_view text, std::size_t width) {
  for (std::size_t n = OldCharacterCount(text); n < width; ++n) out.push_back(' ');
  out.append(text);
}

std::string OldFormatLogLine(const web::LogLine& line) {
  fmt::memory_buffer out;
  auto it = std::back_inserter(out);
  fmt::format_to(it, "[WALLETD] {} |{} {:3} {}| ", OldLocalTimeText(line.completed, " - "), "",
                 line.status, "");
  OldAppendRightAligned(out, web::DurationText(line.elapsed), 13);
  out.append(std::string_view(" | "));
  OldAppendRightAligned(out, line.client_address, 15);
  fmt::format_to(it, " |{} {:<7} {} ", "", line.method, "");
  if (line.raw_query.empty()) {
    out.append(encoding::QuotedText(line.path));
  } else {
    std::string full(line.path);
    full += '?';
    full += line.raw_query;
    out.append(encoding::QuotedText(full));
  }
  out.push_back('\n');
  if (line.errors != nullptr) {
    for (std::size_t i = 0; i < line.errors->size(); ++i) {
      fmt::format_to(it, "Error #{:02}: {}\n", i + 1, (*line.errors)[i]);
    }
  }
  return fmt::to_string(out);
}

std::string OldRfc3339UtcText(std::chrono::system_clock::time_point time) {
  auto micros = std::chrono::floor<std::chrono::microseconds>(time);
  auto seconds = std::chrono::floor<std::chrono::seconds>(micros);
  std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
  std::tm t{};
  ::gmtime_r(&whole, &t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, (micros - seconds).count());
}

void OldAppendField(std::string& out, std::string_view key, std::string_view text) {
  out += ",\"";
  out += key;
  out += "\":";
  web::AppendJsonString(out, text);
}

std::string OldFormatJsonRequestLine(std::chrono::system_clock::time_point time,
                                     const web::RequestIdentity& request, int status,
                                     std::chrono::microseconds latency, std::string_view client,
                                     web::Outcome outcome, std::span<const std::string> errors) {
  std::string out;
  out.reserve(256);
  out += "{\"time\":\"";
  out += OldRfc3339UtcText(time);
  out += '"';
  OldAppendField(out, "request_id", request.request_id);
  OldAppendField(out, "method", request.method);
  OldAppendField(out, "path", request.path);
  out += fmt::format(",\"status\":{},\"latency_us\":{}", status, latency.count());
  OldAppendField(out, "client", client);
  OldAppendField(out, "outcome", web::OutcomeName(outcome));
  if (!errors.empty()) {
    out += ",\"errors\":[";
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (i != 0) out += ',';
      web::AppendJsonString(out, errors[i]);
    }
    out += ']';
  }
  out += "}\n";
  return out;
}

// --- One line, either way. ------------------------------------------------------------

constexpr std::size_t kBatchBytes = 4 * 1024;

web::LogLine TextLine(const Sample& s, std::chrono::system_clock::time_point now,
                      std::string_view client) {
  web::LogLine line;
  line.completed = now;
  line.status = s.status;
  line.elapsed = s.elapsed;
  line.client_address = client;
  line.method = s.request.method;
  line.path = s.request.path;
  line.raw_query = s.request.raw_query;
  line.masked_keys = ctrl::kSecretQueryKeys;  // as the service masks them; the samples carry none
  line.errors = &s.errors;
  return line;
}

void OldText(std::string& batch, const Sample& s, std::chrono::system_clock::time_point now) {
  std::string client(web::ClientAddress(s.request));  // it returned a string
  batch.append(OldFormatLogLine(TextLine(s, now, client)));
}

void NewText(std::string& batch, const Sample& s, std::chrono::system_clock::time_point now) {
  web::AppendLogLine(batch, TextLine(s, now, web::ClientAddress(s.request)), false);
}

void OldJson(std::string& batch, const Sample& s, std::chrono::system_clock::time_point now) {
  std::string client(web::ClientAddress(s.request));
  batch.append(OldFormatJsonRequestLine(
      now, {s.request.id, s.request.method, s.request.path}, s.status,
      std::chrono::floor<std::chrono::microseconds>(s.elapsed), client, s.outcome, s.errors));
}

void NewJson(std::string& batch, const Sample& s, std::chrono::system_clock::time_point now) {
  web::AppendJsonRequestLine(batch, now, {s.request.id, s.request.method, s.request.path}, s.status,
                             std::chrono::floor<std::chrono::microseconds>(s.elapsed),
                             web::ClientAddress(s.request), s.outcome, s.errors);
}

using Formatter = void (*)(std::string&, const Sample&, std::chrono::system_clock::time_point);

void Run(benchmark::State& state, Formatter format, Formatter reference) {
  Sample sample = MakeSample(static_cast<int>(state.range(0)));
  auto now = std::chrono::system_clock::now();
  std::string mine;
  std::string theirs;
  format(mine, sample, now);
  reference(theirs, sample, now);
  if (mine != theirs) {
    state.SkipWithError(("lines differ:\n" + mine + theirs).c_str());
    return;
  }
  std::string batch;
  batch.reserve(kBatchBytes);
  for (auto _ : state) {
    format(batch, sample, now);
    if (batch.size() >= kBatchBytes) batch.clear();
    benchmark::DoNotOptimize(batch.data());
  }
}

// Arg 0: GET /alive; 1: POST with a query, a forwarding header and an attached error.
void BM_LogLineTextReference(benchmark::State& state) { Run(state, OldText, OldText); }
void BM_LogLineText(benchmark::State& state) { Run(state, NewText, OldText); }
void BM_LogLineJsonReference(benchmark::State& state) { Run(state, OldJson, OldJson); }
void BM_LogLineJson(benchmark::State& state) { Run(state, NewJson, OldJson); }
BENCHMARK(BM_LogLineTextReference)->Arg(0)->Arg(1);
BENCHMARK(BM_LogLineText)->Arg(0)->Arg(1);
BENCHMARK(BM_LogLineJsonReference)->Arg(0)->Arg(1);
BENCHMARK(BM_LogLineJson)->Arg(0)->Arg(1);

}  // namespace
