// The client address that the request logger prints.
#pragma once

#include <string_view>

#include "web/request.h"

namespace web {

// For an IPv4 peer (every one is a trusted proxy) the first item of "X-Forwarded-For",
// else of "X-Real-IP", when every comma-separated item of that header is an IP address;
// otherwise the peer's IP address. Empty when the peer address does not parse. The text
// is a part of `request`'s peer or headers.
std::string_view ClientAddress(const Request& request);

}  // namespace web
