/*
 * Builds presigned URLs, which carry their authorization in a "sign" query parameter. PresignUrl
 * turns a validity into a time window and hands over to PresignUrlInWindow, which encodes the
 * options, signs the request and then appends the result.
 */
#include "storeclient/presign.h"

#include <algorithm>

#include "storeclient/errors.h"
#include "storeclient/url_encoding.h"

namespace storeclient {

// Sorts its own copy by the unescaped name; equal names keep the caller's order. {b=2, a=1} gives
// "a=1&b=2", and no options give an empty string.
std::string EncodeQueryOptions(QueryOptions options) {
  std::stable_sort(options.begin(), options.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : options) {
    if (!out.empty()) out += '&';
    out += QueryEscape(name);
    out += '=';
    out += QueryEscape(value);
  }
  return out;
}

base::Result<std::string> PresignUrlInWindow(const BucketUrl& bucket, std::string_view method,
                                             std::string_view key, std::string_view secret_id,
                                             std::string_view secret_key, const TimeWindow& window,
                                             const QueryOptions& options,
                                             std::string_view user_agent) {
  if (bucket.scheme.empty() || bucket.authority.empty()) {
    return base::Fail(errors::PresignWithoutHost());
  }
  std::string query = EncodeQueryOptions(options);
  HttpRequest request;
  request.method = std::string(method);
  request.url = bucket.Origin() + "/" + ComponentEncode(key);
  if (!query.empty()) request.url += "?" + query;
  request.headers.Add("User-Agent", std::string(user_agent));
  // The request is signed with its options and User-Agent in place but before "sign" is added,
  // since the signature cannot cover itself. Changes to the URL's other parts belong above this
  // line.
  std::string authorization = BuildAuthorization(secret_id, secret_key, request, window);
  request.url += query.empty() ? "?" : "&";
  request.url += "sign=" + ComponentEncode(authorization);
  // A member is not moved on return by itself, so the move avoids a copy.
  return std::move(request.url);
}

base::Result<std::string> PresignUrl(const BucketUrl& bucket, std::string_view method,
                                     std::string_view key, std::string_view secret_id,
                                     std::string_view secret_key, std::chrono::seconds validity,
                                     const QueryOptions& options, std::string_view user_agent) {
  return PresignUrlInWindow(bucket, method, key, secret_id, secret_key, WindowFromNow(validity),
                            options, user_agent);
}

}  // namespace storeclient
