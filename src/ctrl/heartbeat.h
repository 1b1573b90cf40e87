// GET /alive: tells a caller that the service is up.
#pragma once

#include "web/context.h"

namespace ctrl {

// Replies 200 with the body "ok" as "text/plain; charset=utf-8"; prints nothing.
void HandleHeartbeat(web::Context& c);

}  // namespace ctrl
