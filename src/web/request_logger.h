// The request logger: one line per routed or not-found request on standard output, in the
// text or the json console format.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "web/router.h"

namespace web {

// What one logger line shows.
struct LogLine {
  std::chrono::system_clock::time_point completed;
  int status = 0;
  std::chrono::nanoseconds elapsed{0};
  std::string_view client_address;
  std::string_view method;
  std::string_view path;       // decoded
  std::string_view raw_query;  // appended after "?" when not empty
  // Query keys whose values show as kMaskedQueryValue (see MaskQueryValuesOf).
  std::span<const std::string_view> masked_keys;
  const std::vector<std::string>* errors = nullptr;  // printed as "Error #01: ..." lines
  // The TLS client certificate's common name, on a listener that asks for one: the line
  // ends in ` | cn="<name>"`, the name quoted as the path is. Null: the line is as without TLS.
  const std::string* client_cn = nullptr;
};

// What the text line prints in place of the value of a secret-bearing query field: the same
// for every value, so that not even its length shows.
inline constexpr std::string_view kMaskedQueryValue = "***";

// Names the query fields whose non-empty values RequestLogger's line prints as
// kMaskedQueryValue: a pair is masked when its percent-decoded key equals one of `keys` in
// any letter case. `keys` must outlive the process's serving; set before serving starts.
void MaskQueryValuesOf(std::span<const std::string_view> keys);

// Builds the line, with the status and method colours when `colour` is set.
std::string FormatLogLine(const LogLine& line, bool colour);

// Appends FormatLogLine(line, colour) to `out`.
void AppendLogLine(std::string& out, const LogLine& line, bool colour);

// Whether lines on `fd` get colours: `fd` is a terminal and `term` (the value of "TERM",
// null when unset) is not "dumb".
bool ColourConsole(int fd, const char* term);

// Middleware: times the rest of the chain, then prints its line (PrintOutAppended).
void RequestLogger(Context& ctx, const Next& next);

// Middleware of the json console format: puts the request's own lines into that format
// (Context::set_log_format), times the rest of the chain, then prints one
// FormatJsonRequestLine (PrintOutAppended).
void JsonRequestLogger(Context& ctx, const Next& next);

}  // namespace web
