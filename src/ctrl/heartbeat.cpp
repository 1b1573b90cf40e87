#include "ctrl/heartbeat.h"

namespace ctrl {

void Heartbeat(web::Context& c) { c.Write(200, "text/plain; charset=utf-8", "ok"); }

}  // namespace ctrl
