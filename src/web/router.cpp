/*
 * Picks a reply by exact method and path, and runs it through the middleware. Match only decides:
 * a registered route, a redirect to the path with its trailing slash added or removed, or not
 * found. Serve then acts on that decision, and Next peels off one layer per call until the handler
 * is left. A route's match points into the router's list, so routes must not be added while a
 * match is in use.
 */
#include "web/router.h"

#include <string>

#include "web/errors.h"
#include "web/limits.h"

namespace web {
namespace {

// The link text of a redirect body, escaped for HTML.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Output goes to a separate string, so the "&" of an added entity is not escaped again.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void WriteRedirect(Context& ctx, const std::string& location) {
  if (ctx.request().method == "GET") {
    ctx.Write(301, "text/html; charset=utf-8",
              "<a href=\"" + HtmlEscape(location) + "\">Moved Permanently</a>.\n\n");
  } else {
    // 307 makes the client repeat the same method and body, where a 301 may turn a POST into a
    // GET.
    ctx.Write(307, "", "");
  }
  ctx.reply().headers.push_back({"Location", location});
}

}  // namespace

void Next::operator()(Context& ctx) const {
  if (rest_.empty()) {
    handler_(ctx);
    return;
  }
  // The new Next is a temporary that ends when the layer returns, so a layer must not keep it.
  // With two layers, the first receives a Next holding the second, and the second an empty one
  // that runs the handler.
  rest_.front()(ctx, Next(rest_.subspan(1), handler_));
}

void NotFound(Context& ctx) { ctx.Write(404, "text/plain", "404 page not found"); }

void Overloaded(Context& ctx) {
  ctx.Write(503, "text/plain; charset=utf-8", errors::Overloaded().text());
  ctx.reply().headers.push_back({"Retry-After", std::to_string(kOverloadRetryAfter.count())});
}

BodyAllowance NoBody(const Request&) { return {0, true}; }

BodyAllowance AnyBody(const Request&) { return {kMaxBodyBytes, false}; }

void Router::Handle(std::string_view method, std::string_view path, Handler handler,
                    Execution execution, BodyPolicy body) {
  for (Route& route : routes_) {
    if (route.method == method && route.path == path) {
      // Replaced in place, so the route keeps its position in Table and Patterns.
      route.handler = std::move(handler);
      route.execution = execution;
      route.body = body;
      return;
    }
  }
  routes_.push_back({std::string(method), std::string(path), std::move(handler), execution, body});
}

std::vector<std::string> Router::Table() const {
  std::vector<std::string> table;
  table.reserve(routes_.size());
  for (const Route& route : routes_) table.push_back(route.method + " " + route.path);
  return table;
}

const Router::Route* Router::Find(std::string_view method, std::string_view path) const {
  for (const Route& route : routes_) {
    if (route.method == method && route.path == path) return &route;
  }
  return nullptr;
}

RouteMatch Router::Match(std::string_view method, std::string_view path,
                         std::string_view raw_query) const {
  RouteMatch match;
  if (const Route* route = Find(method, path)) {
    match.kind = RouteMatch::Kind::kRoute;
    match.handler = &route->handler;
    match.pattern = route->path;
    match.execution = route->execution;
    match.body = route->body;
    return match;
  }
  // "/" is left out because removing its slash would leave an empty path.
  if (method != "CONNECT" && path != "/") {
    std::string other(path);
    if (other.ends_with('/')) {
      other.pop_back();
    } else {
      other.push_back('/');
    }
    // The other spelling must exist for the same method: with only GET "/a" registered, GET
    // "/a/?x=1" goes to "/a?x=1" and POST "/a/" is not found.
    if (Find(method, other) != nullptr) {
      match.kind = RouteMatch::Kind::kRedirect;
      match.location = std::move(other);
      if (!raw_query.empty()) {
        match.location += '?';
        match.location += raw_query;
      }
      return match;
    }
  }
  return match;  // kNotFound
}

void Router::Serve(Context& ctx, const RouteMatch& match) const {
  switch (match.kind) {
    case RouteMatch::Kind::kRedirect: WriteRedirect(ctx, match.location); return;
    case RouteMatch::Kind::kRoute: Next(middlewares_, *match.handler)(ctx); return;
    case RouteMatch::Kind::kNotFound: {
      // Next holds a reference to its handler, so this needs a Handler object that outlives the
      // call.
      static const Handler kNotFound = NotFound;
      Next(middlewares_, kNotFound)(ctx);
      return;
    }
  }
}

std::vector<std::string> Router::Patterns() const {
  std::vector<std::string> patterns;
  for (const Route& route : routes_) patterns.push_back(route.path);
  return patterns;
}

}  // namespace web
