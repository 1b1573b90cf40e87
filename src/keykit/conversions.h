// keykit: private key to public key, and either key to an address, from PEM texts.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "keykit/keytext/key_text.h"

namespace keykit {

// The pruned public-key PEM text of the private-key text `pri` (either form), decrypted
// with `password` when present. On failure the parser's error and no text.
[[nodiscard]] base::Result<std::string> EncryptedPriKey2PubKey(std::string_view pri,
                                                               const keytext::Password& password);

// EncryptedPriKey2PubKey without a password.
[[nodiscard]] base::Result<std::string> PriKey2PubKey(std::string_view pri);

// The address of the public-key text `pub_key` (either form); the parser's error otherwise.
[[nodiscard]] base::Result<std::string> PubKey2Address(std::string_view pub_key);

// The address of the private-key text `pri_key`, decrypted with `password` when present;
// the parser's error otherwise.
[[nodiscard]] base::Result<std::string> EncryptedPriKey2Address(std::string_view pri_key,
                                                                const keytext::Password& password);

// EncryptedPriKey2Address without a password.
[[nodiscard]] base::Result<std::string> PriKey2Address(std::string_view pri_key);

}  // namespace keykit
