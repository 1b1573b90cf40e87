// The key routes: digests, and (alongside) key pairs, conversions and signatures.
#pragma once

#include "web/context.h"

namespace ctrl {

// POST /sm3Hash: replies {"digest":"<64 hex>","err":""}, or "err" alone on a binding or
// digest failure. Always status 200.
void SM3Hash(web::Context& c);

// POST /createMnemonic: replies {"err":"","mnemonic":"<twelve words>"}, or the failure text
// under "err" beside an empty "mnemonic". The request is not read. Always status 200.
void CreateMnemonic(web::Context& c);

}  // namespace ctrl
