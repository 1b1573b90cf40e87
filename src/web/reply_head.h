// The status line and header fields of a reply, as written before its body.
#pragma once

#include <string>
#include <string_view>

#include "web/context.h"

namespace web {

// How the connection goes on after a reply.
enum class ConnectionMode { kKeepAlive, kKeepAliveHttp10, kClose };

// Appends to `out` the head for `reply`: status line, "Content-Type" (the reply's, or
// "text/plain; charset=utf-8" for an untyped non-empty body), the reply's own fields,
// "X-Request-Id: `request_id`", "Date", "Content-Length" and, when the mode asks for it,
// "Connection".
void AppendReplyHead(std::string& out, const Reply& reply, std::string_view request_id,
                     ConnectionMode mode);

// The full reply the server sends on its own for unreadable requests, e.g.
// "HTTP/1.1 400 Bad Request ... 400 Bad Request"; the connection closes after it.
std::string ErrorReplyText(int status);

}  // namespace web
