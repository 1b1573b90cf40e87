// The admin listener's routes: what operators and orchestrators ask of a running service.
#pragma once

#include "web/metrics.h"
#include "web/router.h"
#include "web/server.h"

namespace web {

// Registers on `admin`, with the recovery layer around them:
//   GET /metrics  every metric in the Prometheus text format;
//   GET /healthz  200 "ok" while the process serves;
//   GET /readyz   200 "ok" while serving, 503 "draining" once a drain has begun.
// `server` and `metrics` must outlive the router.
void AddAdminRoutes(Router& admin, const Server& server, const Metrics& metrics);

}  // namespace web
