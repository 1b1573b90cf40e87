// keykit: the HD key pair of a mnemonic and a child index, as PEM texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "keykit/keytext/key_text.h"

namespace keykit {

// Derived keys sit at 66 / 0 / 0 / 0 / index below the master key.
inline constexpr std::array<std::uint32_t, 4> kDefaultIndexPathPrefix = {66, 0, 0, 0};

// The two pruned PEM texts of one derived key.
struct KeyPairTexts {
  base::SecretText private_pem;
  std::string public_pem;
};

// The pair at kDefaultIndexPathPrefix / `index` below the master key of `mnemonic` (taken
// byte for byte); the private text is encrypted when `password` is present. On failure
// the first failing step's error and no text.
[[nodiscard]] base::Result<KeyPairTexts> DeriveKeyPairEncrypted(
    std::string_view mnemonic, std::uint32_t index, const keytext::Password& password);

// DeriveKeyPairEncrypted without a password: a plain private-key text.
[[nodiscard]] base::Result<KeyPairTexts> DeriveKeyPair(std::string_view mnemonic,
                                                       std::uint32_t index);

}  // namespace keykit
