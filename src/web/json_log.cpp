/*
 * Builds log lines as JSON objects by appending text piece by piece to one string. A head function
 * opens the object and writes the time as its first member, so whatever follows can start with a
 * comma. The formatter then adds its own members and closes the object with a brace and a line
 * feed. Optional members are left out rather than written empty. The helpers share no state beyond
 * the output string, so the order of calls is the order of members in the line.
 */
#include "web/json_log.h"

#include "web/append_numbers.h"
#include "web/envelope.h"

namespace web {
namespace {

// Needs an open object that already holds a member, since it starts with a comma. The key goes out
// unescaped and so must be plain text; only the value passes through the JSON escaping.
void AppendField(std::string& out, std::string_view key, std::string_view text) {
  out += ",\"";
  out += key;
  out += "\":";
  AppendJsonString(out, text);
}

void AppendRfc3339UtcText(std::string& out, std::chrono::system_clock::time_point time) {
  // Civil-date arithmetic rather than gmtime_r, which takes the time zone lock.
  auto micros = std::chrono::floor<std::chrono::microseconds>(time);
  // Rounding down, not toward zero, keeps times before 1970 right: one microsecond before the
  // epoch gives day -1, clock 23:59:59 and fraction 999999, where truncation would give day 0 and
  // a negative clock.
  auto days = std::chrono::floor<std::chrono::days>(micros);
  std::chrono::year_month_day date(days);
  std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(micros - days));
  auto fraction = micros - std::chrono::floor<std::chrono::seconds>(micros);
  // Ten characters of date, 'T', eight of clock, '.', six digits and 'Z' make exactly 27. There is
  // no room for a terminator or for a year of more than four digits.
  char text[27];  // 2006-01-02T15:04:05.000000Z
  char* p = WriteDate(text, static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), '-');
  *p++ = 'T';
  p = WriteClock(p, static_cast<unsigned>(clock.hours().count()),
                 static_cast<unsigned>(clock.minutes().count()),
                 static_cast<unsigned>(clock.seconds().count()));
  *p++ = '.';
  // The fixed width matters: 42 microseconds must read as 000042, or the fraction would mean
  // another value.
  p = WriteDigits(p, static_cast<unsigned>(fraction.count()), 6);
  *p = 'Z';
  out.append(text, sizeof(text));
}

// The fields every line starts with.
void AppendHead(std::string& out, std::chrono::system_clock::time_point time,
                const RequestIdentity& request) {
  // Leaves the object open for the caller to extend and close.
  out += "{\"time\":\"";
  AppendRfc3339UtcText(out, time);
  out += '"';
  AppendField(out, "request_id", request.request_id);
  AppendField(out, "method", request.method);
  AppendField(out, "path", request.path);
}

// {"time":"…","event":"<event>"
void AppendEventHead(std::string& out, std::chrono::system_clock::time_point time,
                     std::string_view event) {
  out += "{\"time\":\"";
  AppendRfc3339UtcText(out, time);
  out += '"';
  AppendField(out, "event", event);
}

}  // namespace

std::string FormatJsonListeningLine(std::chrono::system_clock::time_point time,
                                    std::string_view listen, std::string_view admin) {
  std::string out;
  AppendEventHead(out, time, "listening");
  AppendField(out, "listen", listen);
  if (!admin.empty()) AppendField(out, "admin", admin);
  out += "}\n";
  return out;
}

std::string FormatJsonTlsReloadLine(std::chrono::system_clock::time_point time,
                                    std::string_view error) {
  std::string out;
  AppendEventHead(out, time, "tls_reload");
  if (!error.empty()) AppendField(out, "error", error);
  out += "}\n";
  return out;
}

std::string FormatJsonDrainingLine(std::chrono::system_clock::time_point time,
                                   std::chrono::seconds deadline) {
  std::string out;
  AppendEventHead(out, time, "draining");
  // The count goes out as a bare JSON number, without quotes.
  AppendNumbers(out, FMT_COMPILE(",\"drain_timeout_s\":{}"), deadline.count());
  out += "}\n";
  return out;
}

std::string FormatJsonExitLine(std::chrono::system_clock::time_point time, int status,
                               std::string_view ending) {
  std::string out;
  AppendEventHead(out, time, "exit");
  AppendNumbers(out, FMT_COMPILE(",\"status\":{}"), status);
  AppendField(out, "ending", ending);
  out += "}\n";
  return out;
}

std::string Rfc3339UtcText(std::chrono::system_clock::time_point time) {
  std::string out;
  AppendRfc3339UtcText(out, time);
  return out;
}

std::string FormatJsonRequestLine(std::chrono::system_clock::time_point time,
                                  const RequestIdentity& request, int status,
                                  std::chrono::microseconds latency, std::string_view client,
                                  Outcome outcome, std::span<const std::string> errors,
                                  std::optional<std::string_view> client_cn) {
  std::string out;
  // Only a starting size; a longer line still grows the string.
  out.reserve(256);
  AppendJsonRequestLine(out, time, request, status, latency, client, outcome, errors, client_cn);
  return out;
}

// Adds to whatever `out` already holds and never clears it, so one buffer can collect several
// lines.
void AppendJsonRequestLine(std::string& out, std::chrono::system_clock::time_point time,
                           const RequestIdentity& request, int status,
                           std::chrono::microseconds latency, std::string_view client,
                           Outcome outcome, std::span<const std::string> errors,
                           std::optional<std::string_view> client_cn) {
  AppendHead(out, time, request);
  AppendNumbers(out, FMT_COMPILE(",\"status\":{},\"latency_us\":{}"), status, latency.count());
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
  // Tests presence, not emptiness: a client name that is present but empty is still written, as an
  // empty string.
  if (client_cn) AppendField(out, "client_cn", *client_cn);
  out += "}\n";
}

std::string FormatJsonTextLine(std::chrono::system_clock::time_point time,
                               const RequestIdentity& request, std::string_view text,
                               std::string_view stack) {
  // Takes off one line feed at most; of two at the end, the first stays in the value.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::string out;
  // The 160 covers the head, keys and punctuation by estimate. Escapes can make the line longer,
  // and then the string simply grows.
  out.reserve(160 + text.size() + stack.size());
  AppendHead(out, time, request);
  AppendField(out, "text", text);
  if (!stack.empty()) AppendField(out, "stack", stack);
  out += "}\n";
  return out;
}

}  // namespace web
