// The existence check shared by the upload service and the form handlers: a presigned
// HEAD request for the object key, and the proxy transport it may go through.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ctrl/service/ost_url.h"
#include "storeclient/bucket_url.h"
#include "storeclient/http.h"

namespace service {

// Validity of every presigned URL, in seconds.
inline constexpr int kPresignValiditySeconds = 3600;

// A transport that sends every request through the proxy `proxy_addr`. When the address
// does not parse, prints "url.Parse error %s\n" (user information hidden) and fails with
// the parser's text.
[[nodiscard]] base::Result<std::shared_ptr<storeclient::Transport>> BuildProTransport(
    std::string_view proxy_addr);

// Asks the store with a presigned HEAD whether `target`'s key is taken, over `transport`
// (the default transport when null). No error when the store answers 404; otherwise
// "get presigned url failed, [err:%s]", "head file failed, [err:%s]",
// "key already exists" (200) or "head file failed, resp: %+v" (any other status).
[[nodiscard]] base::Status CheckKeyFree(const OstTarget& target, std::string_view secret_id,
                                        std::string_view secret_key,
                                        const storeclient::QueryOptions& token_options,
                                        std::shared_ptr<storeclient::Transport> transport);

}  // namespace service
