// One request on a connection, from its first bytes to the bytes of its reply: the
// decisions that are the same whether it is served at once (request_at_once.cpp) or
// suspends (suspending_request.cpp). Internal to those files.
//   prepare: the parser's set-up and limits, the head taken and routed, the route's body
//            limit applied;
//   run:     where the route's chain runs (web::Execution, and the body's size);
//   respond: the request counted, the reply's head and body, the console batch before it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "web/connection_internal.h"
#include "web/context.h"
#include "web/limits.h"
#include "web/metrics.h"
#include "web/reply_head.h"
#include "web/request.h"
#include "web/router.h"
#include "web/work_pool.h"

namespace web::connection_internal {

namespace http = beast::http;

// A Beast body that streams into RequestBody, which keeps kBodyMemoryBytes in memory and
// spills the rest to an anonymous file: a large upload is never held whole in memory.
struct SpoolBody {
  using value_type = RequestBody;

  class reader {
   public:
    template <bool is_request, class Fields>
    reader(http::header<is_request, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      if (length) body_.Reserve(*length);
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t taken = 0;
      for (auto buffer : beast::buffers_range_ref(buffers)) {
        if (!body_.Append({static_cast<const char*>(buffer.data()), buffer.size()})) {
          ec = asio::error::no_buffer_space;
          return taken;
        }
        taken += buffer.size();
      }
      ec = {};
      return taken;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// The head's fields are allocated from an arena of the request (HeadMemory).
using Parser = http::request_parser<SpoolBody, std::pmr::polymorphic_allocator<char>>;

// Where a request's head is stored while it is parsed: an arena that begins with room for
// a usual head, on the stack or in the request's coroutine frame, so that the request line
// and each field cost no allocation of their own; a larger head takes more from the heap.
class HeadMemory {
 public:
  HeadMemory() = default;
  HeadMemory(const HeadMemory&) = delete;
  HeadMemory& operator=(const HeadMemory&) = delete;
  ~HeadMemory() = default;

  std::pmr::polymorphic_allocator<char> allocator() { return &arena_; }

 private:
  static constexpr std::size_t kInitialBytes = 1024;
  std::array<std::byte, kInitialBytes> initial_;
  std::pmr::monotonic_buffer_resource arena_{initial_.data(), initial_.size()};
};

// Counts one request for the metrics, from its head to its reply.
class RequestCount {
 public:
  explicit RequestCount(Metrics* metrics)
      : metrics_(metrics), start_(std::chrono::steady_clock::now()) {
    if (metrics_ != nullptr) metrics_->RequestStarted();
  }
  ~RequestCount() {
    if (metrics_ != nullptr) metrics_->RequestEnded();
  }
  RequestCount(const RequestCount&) = delete;
  RequestCount& operator=(const RequestCount&) = delete;

  // A reply that no route made: a refused request, a 404 or a redirect.
  void Refused() { Answered(kUnmatchedRoute, Outcome::kHttp); }

  void Answered(std::string_view route, Outcome outcome) {
    if (metrics_ == nullptr) return;
    metrics_->RequestAnswered(route, outcome, std::chrono::steady_clock::now() - start_);
  }

  // What the chain noted for the metrics: the store's failures and the bytes it stored.
  void Noted(const Context& ctx) {
    if (metrics_ == nullptr) return;
    if (auto kind = ctx.failure_kind()) metrics_->CountStoreFailure(*kind);
    if (ctx.uploaded_bytes() != 0) metrics_->AddUploadedBytes(ctx.uploaded_bytes());
  }

 private:
  Metrics* metrics_;
  std::chrono::steady_clock::time_point start_;
};

// What becomes of a request body, decided from the head before any of it is read.
enum class BodyFate {
  kRead,     // read as it comes (also when the route will not use it, if it is short)
  kUnread,   // longer than the route can use: the handler runs without it
  kRefused,  // longer than the route can use, and the route has no reply for that: 413
};

// Room for the head of a usual reply, so that writing it seldom grows the string.
inline constexpr std::size_t kReplyHeadBytes = 256;

// Hands `bytes` (what is held of the request, from its start until its head is in) to the
// parser; gives how many it took. The parser takes a head's complete fields as they come and
// bounds only each read's part of it, so a head goes in only once it ends within the first
// kMaxHeaderBytes, and is refused once that many are held without its end. Once the head of
// a chunked request is in, at most kMaxChunkLineBytes go in at a time, so that a chunk-size
// line or trailer section longer than that never parses, however it arrived: the parser
// asks for more while the caller holds more than the limit, which it then refuses.
std::size_t PutBytes(Parser& parser, asio::const_buffer bytes, beast::error_code& ec);

// Whether a reply must wait for the console lines of this thread's turn: when some are
// batched, their write is queued (once per batch) and gives true, and a reply posted after
// it goes out after its request's lines.
[[nodiscard]] bool QueueBehindConsole(const asio::any_io_executor& executor);

// One request of `state`'s connection, built where it is served (on the stack, or in the
// coroutine frame of a request that suspends) since its head lives in it.
class Exchange {
 public:
  // Prepares the parser: the head limit, and no body limit until the route decides.
  explicit Exchange(ConnectionState& state);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() = default;

  Parser& parser() { return parser_; }
  std::size_t Put(asio::const_buffer bytes, beast::error_code& ec) {
    return PutBytes(parser_, bytes, ec);
  }

  // Once the head is in: takes it and routes it; false when the target is malformed.
  [[nodiscard]] bool Route();
  Request& request() { return routed_->request; }
  const RouteMatch& match() const { return routed_->match; }

  // The fate of a body still to read, as the head shows it: kRead unless its announced
  // length is beyond what the route can use.
  BodyFate FateFromHead() const;
  // The fate of a body that proves longer than the route can use as it is read.
  BodyFate FateWhenLonger() const;
  bool ExpectsContinue() const;
  // Lets the parser take the body, up to what the route can use, as it comes.
  void BeginBody();
  // Gives the request its body, or marks it too large when it stays unread.
  void TakeBody(BodyFate fate);

  // The pool the route's chain runs on, or null for the I/O thread.
  WorkPool* Pool() const;
  // Runs the route's chain, or the router's own reply, on this (the I/O) thread; its
  // console lines join the thread's batch.
  void ServeOnIoThread(Context& ctx) const;

  // Once the chain has answered: counts the request and makes the reply.
  [[nodiscard]] WireReply Respond(Context& ctx, BodyFate fate, RequestCount& count);

 private:
  // Routed only: the body limit of the route, its own or kMaxUnusedBodyBytes for a
  // handler that runs without a body that is longer.
  std::uint64_t BodyLimit() const;

  struct Routed {
    Request request;
    RouteMatch match;
    BodyAllowance allowance;  // for a body still to read
  };

  ConnectionState& state_;
  HeadMemory head_memory_;
  Parser parser_;
  std::optional<Routed> routed_;
};

}  // namespace web::connection_internal
