// The steps shared by master-key and child-key derivation, exposed for the tests and for
// building records from a scalar.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "keykit/hdkey/keys.h"
#include "keykit/sm3/sm3.h"

namespace keykit::hdkey {

// skL (32 bytes, a scalar in 1 … n − 1) followed by skR (32 bytes, the chain code).
using KeyString = std::array<std::uint8_t, 64>;

// The keyed MAC behind DeriveKeyString; sm3::Hmac except where a test injects its own.
using HmacFunction = sm3::Digest (*)(base::ByteView key, base::ByteView data);

// MAC keyed with `code`: skL = MAC(seed), re-hashed (skL = MAC(skL)) until it is a valid
// scalar, then skR = MAC(skL).
[[nodiscard]] KeyString DeriveKeyString(base::ByteView seed, base::ByteView code,
                                        HmacFunction hmac = &sm3::Hmac);

// Success when `key` is 32 bytes holding a value in 1 … n − 1; otherwise "invalid integer".
[[nodiscard]] base::Status ValidatePrivateKey(base::ByteView key);

// The private record of scalar `d` (used as given, no range test) with point d·G and the
// chain code `code` unchanged. Cannot fail.
PrivateKey ComposePrivateKey(const U256& d, ChainCode code);

}  // namespace keykit::hdkey
