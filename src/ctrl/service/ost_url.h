// Where an object goes: the bucket URL and the object key of a caller's ostUrl text.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "storeclient/bucket_url.h"

namespace ctrl::service {

struct OstTarget {
  storeclient::BucketUrl bucket;
  std::string key;  // taken from the text unchanged, "?" and "#" parts included
};

// Puts "https://" before a text that does not start with "http", parses the scheme and
// authority, and takes the key from the text after "scheme://authority/". Fails with
// errors::ParseUrlFailed when the URL does not parse, and with OstUrlWithoutHost or
// OstUrlWithoutKey when it names no http(s) host or no object key.
[[nodiscard]] base::Result<OstTarget> SplitOstUrl(std::string_view ost_url);

}  // namespace ctrl::service
