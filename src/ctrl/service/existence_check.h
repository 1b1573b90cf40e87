// The existence check, a presigned HEAD for the object key, and the transport it goes
// over. The upload runs it before sending anything; the form routes run it too, before
// they write their temporary file, so a form upload asks twice.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "ctrl/service/ost_url.h"
#include "storeclient/credentials.h"
#include "storeclient/http.h"
#include "web/request_console.h"

namespace ctrl::service {

// Validity of every presigned URL.
inline constexpr std::chrono::seconds kPresignValidity{3600};

// A transport that sends every request through the proxy `proxy_addr`. When the address
// does not parse, prints errors::ProxyParseLine (user information hidden) to `console` and
// fails with the parser's error.
[[nodiscard]] base::Result<std::shared_ptr<storeclient::Transport>> BuildProTransport(
    std::string_view proxy_addr, const web::RequestConsole& console);

// The transport of one call: without `proxy_addr` none (null: each client makes a default
// transport, which takes a proxy from the environment), else BuildProTransport's, its
// failure wrapped in errors::BuildProTransportFailed.
[[nodiscard]] base::Result<std::shared_ptr<storeclient::Transport>> TransportFor(
    std::optional<std::string_view> proxy_addr, const web::RequestConsole& console);

// Asks the store with a presigned HEAD, signed with `credentials`, whether `target`'s key
// is taken, over `transport` (a default transport when null). No error when the store
// answers 404; otherwise errors::PresignFailed, HeadFailed, KeyAlreadyExists (200) or
// HeadRefused (any other status).
[[nodiscard]] base::Status CheckKeyFree(const OstTarget& target,
                                        const storeclient::Credentials& credentials,
                                        std::shared_ptr<storeclient::Transport> transport);

}  // namespace ctrl::service
