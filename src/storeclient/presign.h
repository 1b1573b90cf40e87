// Presigned URLs: a request whose signature travels in its own query.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storeclient/authorization.h"
#include "storeclient/bucket_url.h"

namespace storeclient {

// The URL for `method` on `key` at `bucket`, valid for `validity` from now, with the query
// options and then "sign=" and the component-encoded authorization text. `user_agent` is
// the one header of the signed request (not signable). Fails only on an empty scheme or
// authority (errors::PresignWithoutHost).
[[nodiscard]] base::Result<std::string> PresignUrl(const BucketUrl& bucket, std::string_view method,
                                                   std::string_view key, std::string_view secret_id,
                                                   std::string_view secret_key,
                                                   std::chrono::seconds validity,
                                                   const QueryOptions& options,
                                                   std::string_view user_agent);

// As PresignUrl, over a given time window (for reproducible signatures).
[[nodiscard]] base::Result<std::string> PresignUrlInWindow(
    const BucketUrl& bucket, std::string_view method, std::string_view key,
    std::string_view secret_id, std::string_view secret_key, const TimeWindow& window,
    const QueryOptions& options, std::string_view user_agent);

}  // namespace storeclient
