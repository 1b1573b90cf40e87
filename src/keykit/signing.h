// keykit: SM2 signatures of texts with PEM keys, as hexadecimal text.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "keykit/keytext/key_text.h"

namespace keykit {

// The lower-case hex of the signature of `data` (its bytes as given) with the private-key
// text `pri_key`, decrypted with `password` when present. On failure the parser's or the
// signer's error ("sm2: private key cannot sign", a random-source failure) and no text.
[[nodiscard]] base::Result<std::string> SignByEncryptedPriKey(std::string_view pri_key,
                                                              std::string_view data,
                                                              const keytext::Password& password);

// SignByEncryptedPriKey without a password.
[[nodiscard]] base::Result<std::string> SignByPriKey(std::string_view pri_key, std::string_view data);

// Whether `signed_data` (hex, either case) is a signature of `data` by the public-key text
// `pub_key`. Fails only when an input cannot be read: the key text, the hex, or the DER of
// the signature; a signature that does not verify is false.
[[nodiscard]] base::Result<bool> VerifyByPubKey(std::string_view pub_key, std::string_view signed_data,
                                                std::string_view data);

}  // namespace keykit
