// POST /generateApiSign: signed API credentials.
#pragma once

#include "web/context.h"

namespace ctrl {

// Replies {"err":"","signData":{...}}; a binding failure gives "err" alone, a signing
// failure "err" and an empty "signData" text. Always status 200.
void HandleGenerateApiSign(web::Context& c);

}  // namespace ctrl
