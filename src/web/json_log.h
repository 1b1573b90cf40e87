// The json console format: one JSON object per line, each tied to its request by its id.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "web/log_format.h"
#include "web/outcome.h"

namespace web {

// The request a line belongs to. The path is the decoded path without the query: key
// routes may carry secrets in the query.
struct RequestIdentity {
  std::string_view request_id;
  std::string_view method;
  std::string_view path;
};

// {"time":…,"request_id":…,"method":…,"path":…,"status":…,"latency_us":…,"client":…,
//  "outcome":…} and, when the request had attached errors, "errors":[…], and on a TLS
// listener that asks for client certificates "client_cn":… (the certificate's common name);
// a line feed ends it.
std::string FormatJsonRequestLine(std::chrono::system_clock::time_point time,
                                  const RequestIdentity& request, int status,
                                  std::chrono::microseconds latency, std::string_view client,
                                  Outcome outcome, std::span<const std::string> errors = {},
                                  std::optional<std::string_view> client_cn = std::nullopt);

// Appends FormatJsonRequestLine(…) to `out`.
void AppendJsonRequestLine(std::string& out, std::chrono::system_clock::time_point time,
                           const RequestIdentity& request, int status,
                           std::chrono::microseconds latency, std::string_view client,
                           Outcome outcome, std::span<const std::string> errors = {},
                           std::optional<std::string_view> client_cn = std::nullopt);

// {"time":…,"request_id":…,"method":…,"path":…,"text":…} for a handler's failure line or a
// report of the recovery layer, with "stack":… when `stack` is not empty. One final line
// feed of `text` is dropped, since the object is the line.
std::string FormatJsonTextLine(std::chrono::system_clock::time_point time,
                               const RequestIdentity& request, std::string_view text,
                               std::string_view stack = {});

// The service's own events, one line each, on standard output with the request lines:
// {"time":…,"event":"listening","listen":…} with "admin":… when an admin listener is open;
// {"time":…,"event":"draining","drain_timeout_s":…};
// {"time":…,"event":"exit","status":…,"ending":…}, the ending one of "drained",
// "drain_cut" (the deadline came first), "second_signal" or "stopped".
std::string FormatJsonListeningLine(std::chrono::system_clock::time_point time,
                                    std::string_view listen, std::string_view admin);
// {"time":…,"event":"tls_reload"} after SIGHUP read the TLS files again, with "error":…
// when a file was refused and the files in force stay.
std::string FormatJsonTlsReloadLine(std::chrono::system_clock::time_point time,
                                    std::string_view error);
std::string FormatJsonDrainingLine(std::chrono::system_clock::time_point time,
                                   std::chrono::seconds deadline);
std::string FormatJsonExitLine(std::chrono::system_clock::time_point time, int status,
                               std::string_view ending);

// RFC 3339 in UTC with microseconds: "2006-01-02T15:04:05.000000Z".
std::string Rfc3339UtcText(std::chrono::system_clock::time_point time);

}  // namespace web
