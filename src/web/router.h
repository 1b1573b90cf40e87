// Routes by method and exact decoded path, with trailing-slash redirects and a middleware
// chain (request logger, recovery) around every routed and not-found request.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "web/context.h"

namespace web {

// Where a handler runs: on the connection's I/O thread; on the CPU pool, one thread per
// core, for work of many milliseconds (batches, ranges); or on the wait pool, for handlers
// that wait on the network for minutes (uploads) and must never stall the I/O threads nor
// take the CPU pool's threads. A request whose body is too large to decode on an I/O thread
// (kMaxIoThreadBodyBytes) goes from there to the CPU pool.
enum class Execution { kIoThread, kCpuPool, kWaitPool };

// How much of a request body a route can use, from the request's head (method, target,
// header fields); the connection reads no more than that (see web/limits.h).
using BodyPolicy = BodyAllowance (*)(const Request& head);

// A route that never reads the body: GET /alive, POST /createMnemonic.
BodyAllowance NoBody(const Request& head);
// A route that takes any body up to kMaxBodyBytes; a longer one gets 413.
BodyAllowance AnyBody(const Request& head);
// Routes that bind their request record use web::BoundBody (web/binding.h).

class Next;

// A layer around the handler; it calls next(ctx) to run the layers inside it.
using Middleware = void (*)(Context& ctx, const Next& next);

// The rest of a middleware chain: the remaining layers, then the handler.
class Next {
 public:
  Next(std::span<const Middleware> rest, const Handler& handler) : rest_(rest), handler_(handler) {}

  // Runs the next layer, or the handler when no layer is left.
  void operator()(Context& ctx) const;

 private:
  std::span<const Middleware> rest_;
  const Handler& handler_;
};

// What the router decided for one request.
struct RouteMatch {
  enum class Kind { kRoute, kRedirect, kNotFound };
  Kind kind = Kind::kNotFound;
  const Handler* handler = nullptr;  // kRoute only; the router's own
  std::string_view pattern;          // kRoute only: the route's path, a fixed metrics label
  Execution execution = Execution::kIoThread;
  BodyPolicy body = NoBody;  // kRoute: the route's; redirects and 404 use no body
  std::string location;  // kRedirect only: new path, plus "?" and the raw query
};

class Router {
 public:
  // Adds a layer; layers run in the order they were added, the first outermost.
  void Use(Middleware middleware) { middlewares_.push_back(middleware); }

  // Registers a route; a second registration of the same method and path replaces the first.
  void Handle(std::string_view method, std::string_view path, Handler handler,
              Execution execution = Execution::kIoThread, BodyPolicy body = AnyBody);

  // The registered routes as "METHOD PATH", in the order of registration: the table the
  // API description is checked against.
  std::vector<std::string> Table() const;

  // Decides what a request gets: its route, a trailing-slash redirect, or not found.
  RouteMatch Match(std::string_view method, std::string_view path,
                   std::string_view raw_query) const;

  // Writes the reply for `match`: runs the chain around the handler (kRoute), around the
  // 404 reply (kNotFound), or writes the redirect without any layer (kRedirect).
  void Serve(Context& ctx, const RouteMatch& match) const;

  // The paths of the registered routes, in registration order.
  std::vector<std::string> Patterns() const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
    Execution execution;
    BodyPolicy body;
  };
  const Route* Find(std::string_view method, std::string_view path) const;

  std::vector<Route> routes_;
  std::vector<Middleware> middlewares_;
};

// The reply to a request without a route: 404, "text/plain", "404 page not found".
void NotFound(Context& ctx);

// The reply to a request whose pool has no room left: 503 with Retry-After
// (kOverloadRetryAfter) and errors::Overloaded's text.
void Overloaded(Context& ctx);

}  // namespace web
