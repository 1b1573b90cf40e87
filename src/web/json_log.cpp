#include "web/json_log.h"

#include <ctime>

#include <fmt/format.h>

#include "web/envelope.h"

namespace web {
namespace {

void AppendField(std::string& out, std::string_view key, std::string_view text) {
  out += ",\"";
  out += key;
  out += "\":";
  AppendJsonString(out, text);
}

// The fields every line starts with.
void AppendHead(std::string& out, std::chrono::system_clock::time_point time,
                const RequestIdentity& request) {
  out += "{\"time\":\"";
  out += Rfc3339UtcText(time);
  out += '"';
  AppendField(out, "request_id", request.request_id);
  AppendField(out, "method", request.method);
  AppendField(out, "path", request.path);
}

}  // namespace

std::string Rfc3339UtcText(std::chrono::system_clock::time_point time) {
  auto micros = std::chrono::floor<std::chrono::microseconds>(time);
  auto seconds = std::chrono::floor<std::chrono::seconds>(micros);
  std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
  std::tm t{};
  ::gmtime_r(&whole, &t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, (micros - seconds).count());
}

std::string FormatJsonRequestLine(std::chrono::system_clock::time_point time,
                                  const RequestIdentity& request, int status,
                                  std::chrono::microseconds latency, std::string_view client,
                                  Outcome outcome, std::span<const std::string> errors) {
  std::string out;
  out.reserve(256);
  AppendHead(out, time, request);
  out += fmt::format(",\"status\":{},\"latency_us\":{}", status, latency.count());
  AppendField(out, "client", client);
  AppendField(out, "outcome", OutcomeName(outcome));
  if (!errors.empty()) {
    out += ",\"errors\":[";
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (i != 0) out += ',';
      AppendJsonString(out, errors[i]);
    }
    out += ']';
  }
  out += "}\n";
  return out;
}

std::string FormatJsonTextLine(std::chrono::system_clock::time_point time,
                               const RequestIdentity& request, std::string_view text,
                               std::string_view stack) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::string out;
  out.reserve(160 + text.size() + stack.size());
  AppendHead(out, time, request);
  AppendField(out, "text", text);
  if (!stack.empty()) AppendField(out, "stack", stack);
  out += "}\n";
  return out;
}

}  // namespace web
