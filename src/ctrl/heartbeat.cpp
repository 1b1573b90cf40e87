#include "ctrl/heartbeat.h"

namespace ctrl {

// No content type of its own: an untyped body goes out as "text/plain; charset=utf-8", the
// same bytes without copying the type into every reply.
void HandleHeartbeat(web::Context& c) { c.Write(200, "", "ok"); }

}  // namespace ctrl
