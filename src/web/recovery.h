// The recovery layer: an exception from a handler becomes a report on standard error and a
// 500 reply; the service keeps serving.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "web/router.h"

namespace web {

// Middleware: runs the rest of the chain and catches whatever it throws. A system error of
// a broken connection (see IsBrokenConnection) gets a short report and is attached to the
// request for the logger; anything else gets the "[Recovery]" report with a stack trace
// and the reply becomes status 500 with an empty body.
void Recovery(Context& ctx, const Next& next);

// The request line and header fields joined by CR LF, the "Authorization" value as "*".
std::string RequestHeadText(const Request& request);

// Whether a system error is that of a write to a connection the peer closed: EPIPE or
// ECONNRESET, whatever the exception's text says.
bool IsBrokenConnection(const std::error_code& code);

}  // namespace web
