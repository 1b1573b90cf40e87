// The store's signature scheme: the format text, the string to sign and the
// "Authorization" text of a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "storeclient/http.h"

namespace storeclient {

// Start and end of a signature's validity, in whole seconds since the Unix epoch.
struct TimeWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
  // "start;end", the text of both the sign time and the key time.
  std::string Text() const;
};

// A window from the current time (truncated to seconds) to that plus `validity`.
TimeWindow WindowFromNow(std::chrono::seconds validity);

// True for the 27 signable names and every name starting with "x-ost-" (any case).
bool IsSignableHeader(std::string_view name);

// What a signature covers, made from the request alone.
struct SignedContent {
  std::string format_text;  // method, decoded path, parameters, headers: one line each
  std::string param_list;   // "q-url-param-list" value
  std::string header_list;  // "q-header-list" value
};

// Builds the format text and the two name lists of `request` (method, URL path and
// query, and its signable header fields). Never fails.
SignedContent BuildSignedContent(const HttpRequest& request);

// The seven-field authorization text for `request` signed with the credentials over
// `window`. Never fails.
std::string BuildAuthorization(std::string_view secret_id, std::string_view secret_key,
                               const HttpRequest& request, const TimeWindow& window);

}  // namespace storeclient
