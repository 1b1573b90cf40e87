// The recovery layer: an exception from a handler becomes a report on standard error and a
// 500 reply; one thrown while a connection is served outside a request's chain ends that
// connection alone. Either way the service keeps serving.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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

// Around a step of a connection outside any request's chain (parsing, routing, writing):
// an exception there, out of memory most likely, ends the connection, which closes as the
// step that owns it unwinds, and touches no other.
template <class Step>
void RecoverConnection(Step&& step) noexcept {
  try {
    std::forward<Step>(step)();
  } catch (const std::exception&) {
    // Nothing to report it with, nor to reply: the connection's end is the recovery.
  }
}

// The completion of a connection's coroutine (asio::co_spawn): what it threw has ended the
// connection as it unwound, as in RecoverConnection.
struct ConnectionRecovery {
  void operator()(const std::exception_ptr& /*failure*/) const noexcept {}
};

}  // namespace web
