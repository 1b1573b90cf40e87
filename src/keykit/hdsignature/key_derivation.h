// The primitives shared by master-key and child-key derivation (internal to hdsignature;
// exposed here for key_derivation.cpp, the key parser and the tests).
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "keykit/hdsignature/keys.h"
#include "keykit/hdsignature/sm3.h"

namespace hdsignature {

// skL (32 bytes, a scalar in 1 … n − 1) followed by skR (32 bytes, the chain code).
using KeyString = std::array<std::uint8_t, 64>;

// The keyed MAC behind deriveKeyString; SM3HMAC except where a test injects its own.
using HmacFunction = base::Result<SM3Digest> (*)(base::ByteView key, base::ByteView data);

// MAC keyed with `code`: skL = MAC(seed), re-hashed (skL = MAC(skL)) until it is a valid
// scalar, then skR = MAC(skL). On failure (a MAC error) that error and no key string.
[[nodiscard]] base::Result<KeyString> deriveKeyString(base::ByteView seed, base::ByteView code,
                                                      HmacFunction hmac = &SM3HMAC);

// Success when `key` is 32 bytes holding a value in 1 … n − 1; otherwise "invalid integer".
[[nodiscard]] base::Status validatePrivateKey(base::ByteView key);

// The private record of scalar `d` (used as given, no range test) with point d·G and the
// chain code `code` unchanged. Cannot fail.
PrivateKey composePrivateKey(const U256& d, ChainCode code);

}  // namespace hdsignature
