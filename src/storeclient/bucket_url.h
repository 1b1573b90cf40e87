// Where a bucket lives: only the scheme and the authority of its URL are used.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace storeclient {

struct BucketUrl {
  std::string scheme;     // "https" or "http"
  std::string authority;  // user information, host and port, as written
  std::string Origin() const { return scheme + "://" + authority; }
};

// Query parameters a request adds to its URL (name, value), encoded when sent.
using QueryOptions = std::vector<std::pair<std::string, std::string>>;

// "name=value&..." in name order, values in query encoding; empty for no options.
std::string EncodeQueryOptions(QueryOptions options);

}  // namespace storeclient
