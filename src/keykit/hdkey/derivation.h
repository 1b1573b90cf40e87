// The steps shared by master-key and child-key derivation, exposed for the tests.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "keykit/hdkey/keys.h"
#include "keykit/sm3/sm3.h"

namespace keykit::hdkey {

// The output of one derivation step: skL, a scalar in 1 … n − 1 (the master scalar, or the
// tweak added to the parent's), and skR, the chain code.
struct KeyString {
  base::SecretArray<32> left;
  base::SecretArray<32> right;
};

// The keyed MAC behind DeriveKeyString; sm3::Hmac except where a test injects its own.
using HmacFunction = sm3::Digest (*)(base::ByteView key, base::ByteView data);

// MAC keyed with `code`: skL = MAC(seed), re-hashed (skL = MAC(skL)) until it is a valid
// scalar, then skR = MAC(skL).
[[nodiscard]] KeyString DeriveKeyString(base::ByteView seed, base::ByteView code,
                                        HmacFunction hmac = &sm3::Hmac);

// Success when `key` is 32 bytes holding a value in 1 … n − 1; otherwise "invalid integer".
[[nodiscard]] base::Status ValidatePrivateKey(base::ByteView key);

}  // namespace keykit::hdkey
