// keykit: SM2 signatures of texts with PEM keys, as hexadecimal text.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "keykit/keytext/key_text.h"

namespace keykit {

// The lower-case hex of the signature of `data` (its bytes as given) with the private-key
// text `priKey`, decrypted with `password` when present. On failure the parser's or the
// signer's error ("sm2: private key cannot sign", a random-source failure) and no text.
[[nodiscard]] base::Result<std::string> SignByEncryptedPriKey(std::string_view priKey,
                                                              std::string_view data,
                                                              const keytext::Password& password);

// SignByEncryptedPriKey without a password.
[[nodiscard]] base::Result<std::string> SignByPriKey(std::string_view priKey, std::string_view data);

// Whether `signedData` (hex, either case) is a signature of `data` by the public-key text
// `pubKey`. Fails only when an input cannot be read: the key text, the hex, or the DER of
// the signature; a signature that does not verify is false.
[[nodiscard]] base::Result<bool> VerifyByPubKey(std::string_view pubKey, std::string_view signedData,
                                                std::string_view data);

}  // namespace keykit
