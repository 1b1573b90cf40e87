// The json console format: one JSON object per line, each tied to its request by its id.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "web/outcome.h"

namespace web {

// The console's formats: the original lines byte for byte, or one JSON object per line.
enum class LogFormat { kText, kJson };

// The request a line belongs to. The path is the decoded path without the query: key
// routes may carry secrets in the query.
struct RequestIdentity {
  std::string_view request_id;
  std::string_view method;
  std::string_view path;
  std::string_view client;  // the client address as the text format prints it
};

// {"time":…,"request_id":…,"method":…,"path":…,"status":…,"latency_us":…,"client":…,
//  "outcome":…} and, when the request had attached errors, "errors":[…]; a line feed ends it.
std::string FormatJsonRequestLine(std::chrono::system_clock::time_point time,
                                  const RequestIdentity& request, int status,
                                  std::chrono::microseconds latency, Outcome outcome,
                                  std::span<const std::string> errors = {});

// {"time":…,"request_id":…,"method":…,"path":…,"client":…,"text":…} for a handler's
// failure line; one final line feed of `text` is dropped, since the object is the line.
std::string FormatJsonFailureLine(std::chrono::system_clock::time_point time,
                                  const RequestIdentity& request, std::string_view text);

// RFC 3339 in UTC with microseconds: "2006-01-02T15:04:05.000000Z".
std::string Rfc3339UtcText(std::chrono::system_clock::time_point time);

}  // namespace web
