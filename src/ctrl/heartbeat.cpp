#include "ctrl/heartbeat.h"

namespace ctrl {

void HandleHeartbeat(web::Context& c) { c.Write(200, "text/plain; charset=utf-8", "ok"); }

}  // namespace ctrl
