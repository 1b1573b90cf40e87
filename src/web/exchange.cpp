#include "web/exchange.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>

#include "web/console.h"
#include "web/memory_trim.h"
#include "web/request_id.h"
#include "web/request_target.h"

namespace web::connection_internal {
namespace {

// The request line and the header fields; trailer fields never join them.
Request TakeHead(const Parser& parser, const std::string& peer) {
  const auto& message = parser.get();
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  request.headers.Reserve(static_cast<std::size_t>(std::distance(message.begin(), message.end())));
  for (const auto& field : message) {
    request.headers.Add(std::string(field.name_string()), std::string(field.value()));
  }
  request.peer = peer;
  return request;
}

ConnectionMode ModeAfter(const Parser& parser) {
  if (!parser.keep_alive()) return ConnectionMode::kClose;
  return parser.get().version() == 10 ? ConnectionMode::kKeepAliveHttp10
                                      : ConnectionMode::kKeepAlive;
}

}  // namespace

std::size_t PutBytes(Parser& parser, asio::const_buffer bytes, beast::error_code& ec) {
  const char* data = static_cast<const char*>(bytes.data());
  if (!parser.is_header_done()) {
    const std::string_view held(data, bytes.size());
    if (held.substr(0, kMaxHeaderBytes).find("\r\n\r\n") != std::string_view::npos)
      return parser.put(bytes, ec);
    if (held.size() >= kMaxHeaderBytes) {
      ec = http::error::header_limit;
      return 0;
    }
    // Not whole yet: a parser of its own reads what has come, so that a malformed head is
    // refused before it ends, and the request's parser takes nothing of it.
    http::request_parser<http::empty_body> probe;
    probe.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    probe.put(bytes, ec);
    if (!ec) ec = http::error::need_more;
    return 0;
  }
  if (!parser.chunked()) return parser.put(bytes, ec);
  std::size_t used = 0;
  for (;;) {
    const std::size_t window = std::min(bytes.size() - used, kMaxChunkLineBytes);
    const std::size_t taken = parser.put(asio::buffer(data + used, window), ec);
    used += taken;
    // Asking for more after taking some: the next piece starts where it stopped.
    if (ec == http::error::need_more && taken > 0 && used < bytes.size()) ec = {};
    if (ec || parser.is_done() || used == bytes.size()) return used;
    if (taken == 0) {  // no progress without an error: let the caller read more
      ec = http::error::need_more;
      return used;
    }
  }
}

bool QueueBehindConsole(const asio::any_io_executor& executor) {
  if (!BatchedOutPending()) return false;
  if (ClaimBatchedOutFlush()) asio::post(executor, FlushBatchedOut);
  return true;
}

Exchange::Exchange(ConnectionState& state)
    : state_(state), parser_(std::piecewise_construct, std::make_tuple(),
                             std::make_tuple(head_memory_.allocator())) {
  parser_.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
  parser_.body_limit(boost::none);  // the route decides, once the head is in
}

bool Exchange::Route() {
  Request request = TakeHead(parser_, state_.peer);
  auto target = SplitTarget(request.target);
  if (!target) return false;
  request.path = std::move(target->path);
  request.raw_query = std::move(target->raw_query);
  request.id = RequestIdFor(request.headers.Get(kRequestIdHeader));
  if (state_.client_cn) request.client_cn = state_.client_cn;
  RouteMatch match = state_.listener.router.Match(request.method, request.path, request.raw_query);
  // A request whose body is already in (none, most often) needs no allowance.
  BodyAllowance allowance = parser_.is_done() ? BodyAllowance{} : match.body(request);
  routed_.emplace(std::move(request), std::move(match), allowance);
  return true;
}

std::uint64_t Exchange::BodyLimit() const {
  const BodyAllowance& allowance = routed_->allowance;
  if (allowance.handler_runs_when_longer) return std::max(allowance.max_bytes, kMaxUnusedBodyBytes);
  return allowance.max_bytes;
}

BodyFate Exchange::FateFromHead() const {
  if (parser_.is_done()) return BodyFate::kRead;
  if (auto length = parser_.content_length(); length && *length > BodyLimit()) {
    return FateWhenLonger();
  }
  return BodyFate::kRead;
}

BodyFate Exchange::FateWhenLonger() const {
  return routed_->allowance.handler_runs_when_longer ? BodyFate::kUnread : BodyFate::kRefused;
}

bool Exchange::ExpectsContinue() const {
  return beast::iequals(parser_.get()[http::field::expect], "100-continue");
}

void Exchange::BeginBody() {
  parser_.body_limit(BodyLimit());
  parser_.eager(true);
}

void Exchange::TakeBody(BodyFate fate) {
  if (fate == BodyFate::kUnread) {
    routed_->request.body.MarkTooLarge();
  } else {
    routed_->request.body = std::move(parser_.get().body());
  }
}

WorkPool* Exchange::Pool() const {
  const RouteMatch& match = routed_->match;
  if (match.kind != RouteMatch::Kind::kRoute) return nullptr;
  switch (match.execution) {
    case Execution::kWaitPool: return &state_.listener.pools.wait;
    case Execution::kCpuPool: return &state_.listener.pools.cpu;
    case Execution::kIoThread:
      // A body large enough for decoding to take a while goes to the CPU pool.
      return routed_->request.body.size() > kMaxIoThreadBodyBytes ? &state_.listener.pools.cpu
                                                                  : nullptr;
  }
  return nullptr;
}

void Exchange::ServeOnIoThread(Context& ctx) const {
  BatchedOut batched;
  state_.listener.router.Serve(ctx, routed_->match);
}

WireReply Exchange::Respond(Context& ctx, BodyFate fate, RequestCount& count) {
  const Request& request = routed_->request;
  const RouteMatch& match = routed_->match;
  if (request.body.size() >= kTrimAfterBodyBytes) TrimFreedMemorySoon(state_.socket.get_executor());
  count.Answered(match.kind == RouteMatch::Kind::kRoute ? match.pattern : kUnmatchedRoute,
                 ctx.outcome());
  count.Noted(ctx);
  if (request.client_cn && state_.listener.metrics != nullptr) {
    state_.listener.metrics->CountClientRequest(*request.client_cn);
  }
  WireReply reply;
  // A body left unread ends the connection; so does a drain, after the reply under way.
  reply.mode =
      fate == BodyFate::kUnread || state_.draining() ? ConnectionMode::kClose : ModeAfter(parser_);
  reply.head.reserve(kReplyHeadBytes);
  // The id is added here rather than in a layer: redirects and the recovery layer's 500
  // carry it too.
  AppendReplyHead(reply.head, ctx.reply(), request.id, reply.mode);
  if (request.method != "HEAD") reply.body = std::move(ctx.reply().body);
  return reply;
}

}  // namespace web::connection_internal
