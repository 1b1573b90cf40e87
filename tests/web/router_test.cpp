/*
 * Checks which route a method and path lead to and what a request then goes through. Match decides
 * between a route, a redirect and not found, and Serve carries out that result on a Context, whose
 * reply the tests read. Handlers with different bodies show which one ran, and two tracing layers
 * write their steps to a shared list. A Context keeps its reply, so each call of Serve gets a
 * fresh one.
 */
#include "web/router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace web {
namespace {

void Ok(Context& ctx) { ctx.Write(200, "text/plain", "ok"); }
void Post(Context& ctx) { ctx.Write(200, "text/plain", "post"); }
void Silent(Context&) {}

// "/dir/" is registered with its final slash, so that a redirect can also add one. One route asks
// for the wait pool, and the others leave the execution at its default.
Router ServiceLikeRouter() {
  Router router;
  router.Handle("GET", "/alive", Ok);
  router.Handle("POST", "/sm3Hash", Post);
  router.Handle("POST", "/uploadToOst", Post);
  router.Handle("POST", "/uploadToOst/proxy", Post, Execution::kWaitPool);
  router.Handle("POST", "/dir/", Post);
  return router;
}

TEST(RouterTest, MatchesExactlyPerMethod) {
  using Kind = RouteMatch::Kind;
  struct Case {
    const char* method;
    const char* path;
    const char* raw_query;
    Kind kind;
    const char* location;
  };
  // A redirect is offered when adding or removing a single final slash gives a route of the same
  // method. So /alive/ leads to /alive with its query kept, but /alive// would become /alive/,
  // which is no route, and is not found.
  const Case kCases[] = {
      {"GET", "/alive", "", Kind::kRoute, ""},
      {"GET", "/alive", "x=1", Kind::kRoute, ""},
      {"POST", "/alive", "", Kind::kNotFound, ""},  // known path, other method
      {"HEAD", "/alive", "", Kind::kNotFound, ""},
      {"OPTIONS", "/alive", "", Kind::kNotFound, ""},
      {"GET", "/ALIVE", "", Kind::kNotFound, ""},   // no case correction
      {"get", "/alive", "", Kind::kNotFound, ""},
      {"GET", "//alive", "", Kind::kNotFound, ""},  // slashes are not collapsed
      {"GET", "/sm3Hash", "", Kind::kNotFound, ""},
      {"GET", "/", "", Kind::kNotFound, ""},
      {"GET", "", "", Kind::kNotFound, ""},
      {"GET", "/alive/", "", Kind::kRedirect, "/alive"},
      {"GET", "/alive/", "a=1&b", Kind::kRedirect, "/alive?a=1&b"},
      {"POST", "/sm3Hash/", "", Kind::kRedirect, "/sm3Hash"},
      {"POST", "/uploadToOst/", "", Kind::kRedirect, "/uploadToOst"},
      {"POST", "/dir", "", Kind::kRedirect, "/dir/"},  // slash added
      {"POST", "/alive/", "", Kind::kNotFound, ""},   // redirects stay within the method
      {"CONNECT", "/alive/", "", Kind::kNotFound, ""},
      {"GET", "/alive//", "", Kind::kNotFound, ""},
  };
  Router router = ServiceLikeRouter();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + "?" + c.raw_query);
    RouteMatch match = router.Match(c.method, c.path, c.raw_query);
    EXPECT_EQ(match.kind, c.kind);
    EXPECT_EQ(match.location, c.location);
  }
  EXPECT_EQ(router.Match("POST", "/uploadToOst/proxy", "").execution, Execution::kWaitPool);
  // Without a fourth argument to Handle a route runs on the I/O thread.
  EXPECT_EQ(router.Match("POST", "/uploadToOst", "").execution, Execution::kIoThread);
}

TEST(RouterTest, RedirectRepliesCarryLocationAndGetGetsALink) {
  Router router = ServiceLikeRouter();
  {
    Request request;
    request.method = "GET";
    Context ctx(request);
    // The query holds angle brackets to show the difference between the two places: the HTML link
    // escapes them, the Location header carries them as they came.
    router.Serve(ctx, router.Match("GET", "/alive/", "q=<1>"));
    EXPECT_EQ(ctx.reply().status, 301);
    EXPECT_EQ(ctx.reply().content_type, "text/html; charset=utf-8");
    EXPECT_EQ(ctx.reply().body, "<a href=\"/alive?q=&lt;1&gt;\">Moved Permanently</a>.\n\n");
    ASSERT_EQ(ctx.reply().headers.size(), 1u);
    EXPECT_EQ(ctx.reply().headers[0].name, "Location");
    EXPECT_EQ(ctx.reply().headers[0].value, "/alive?q=<1>");
  }
  {
    Request request;
    request.method = "POST";
    Context ctx(request);
    router.Serve(ctx, router.Match("POST", "/sm3Hash/", ""));
    // Other than 301, status 307 obliges the client to repeat the same method and body, which a
    // POST needs.
    EXPECT_EQ(ctx.reply().status, 307);
    EXPECT_EQ(ctx.reply().body, "");
    ASSERT_EQ(ctx.reply().headers.size(), 1u);
    EXPECT_EQ(ctx.reply().headers[0].value, "/sm3Hash");
  }
}

// Records the order in which layers run around the handler.
std::vector<std::string>* trail = nullptr;
// Code before next runs on the way in, code after it on the way out, when the reply's status is
// already set.
void Outer(Context& ctx, const Next& next) {
  trail->push_back("outer in");
  next(ctx);
  trail->push_back("outer out " + std::to_string(ctx.reply().status));
}
void Inner(Context& ctx, const Next& next) {
  trail->push_back("inner in");
  next(ctx);
  trail->push_back("inner out");
}
void Traced(Context& ctx) {
  trail->push_back("handler");
  ctx.Write(200, "", "x");
}

TEST(RouterTest, LayersWrapRoutedAndNotFoundButNotRedirects) {
  std::vector<std::string> seen;
  trail = &seen;
  Router router;
  // The layer added first is the outermost one: it is entered first and left last.
  router.Use(Outer);
  router.Use(Inner);
  router.Handle("GET", "/t", Traced);
  Request request;
  request.method = "GET";

  Context routed(request);
  router.Serve(routed, router.Match("GET", "/t", ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"outer in", "inner in", "handler", "inner out",
                                            "outer out 200"}));

  seen.clear();
  Context missing(request);
  router.Serve(missing, router.Match("GET", "/nope", ""));
  // Both layers run without a handler between them, and the 404 is already in place when control
  // comes back to Outer.
  EXPECT_EQ(seen, (std::vector<std::string>{"outer in", "inner in", "inner out", "outer out 404"}));
  EXPECT_EQ(missing.reply().content_type, "text/plain");
  EXPECT_EQ(missing.reply().body, "404 page not found");

  seen.clear();
  Context redirected(request);
  router.Serve(redirected, router.Match("GET", "/t/", ""));
  // A redirect is answered before the layers, so neither of them leaves a trace.
  EXPECT_TRUE(seen.empty());
  // The list is local to this test, so the pointer must not outlast it.
  trail = nullptr;
}

TEST(RouterTest, HandlerThatWritesNothingLeavesAnEmpty200) {
  Router router;
  router.Handle("POST", "/quiet", Silent);
  Request request;
  request.method = "POST";
  Context ctx(request);
  router.Serve(ctx, router.Match("POST", "/quiet", ""));
  // Status 200 is where a reply starts, not something the handler has to set.
  EXPECT_EQ(ctx.reply().status, 200);
  EXPECT_EQ(ctx.reply().body, "");
}

TEST(RouterTest, LaterRegistrationReplacesEarlier) {
  Router router;
  router.Handle("GET", "/x", Ok);
  router.Handle("GET", "/x", Post);
  Request request;
  Context ctx(request);
  router.Serve(ctx, router.Match("GET", "/x", ""));
  // Both handlers answer 200, so the body is what tells them apart.
  EXPECT_EQ(ctx.reply().body, "post");
}

}  // namespace
}  // namespace web
