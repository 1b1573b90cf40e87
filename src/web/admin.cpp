/*
 * Registers the metrics, liveness and readiness routes on a router, each answering from state read
 * at request time.
 */
#include "web/admin.h"

#include <string>

#include "web/recovery.h"

namespace web {
namespace {

constexpr std::string_view kText = "text/plain; charset=utf-8";

}  // namespace

void AddAdminRoutes(Router& admin, const Server& server, const Metrics& metrics) {
  admin.Use(Recovery);
  admin.Handle("GET", "/metrics", [&metrics](Context& ctx) {
    ctx.Write(200, std::string(kExpositionContentType), metrics.Exposition());
  });
  admin.Handle("GET", "/healthz", [](Context& ctx) { ctx.Write(200, std::string(kText), "ok"); });
  // Readiness turns to 503 during a drain while /healthz keeps answering 200, so draining does not
  // look like a dead process.
  admin.Handle("GET", "/readyz", [&server](Context& ctx) {
    if (server.draining()) {
      ctx.Write(503, std::string(kText), "draining");
    } else {
      ctx.Write(200, std::string(kText), "ok");
    }
  });
}

}  // namespace web
