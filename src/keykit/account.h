// keykit: watch-only derivation. The account key of a mnemonic (the extended public key at
// kDefaultIndexPathPrefix) and, from it alone, the public keys and addresses that
// DeriveKeyPair gives for normal child indexes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace keykit {

// The account key text (keytext/account_key.h) of the key at kDefaultIndexPathPrefix below
// the master key of `mnemonic`, taken byte for byte. On failure the first failing step's
// error.
[[nodiscard]] base::Result<std::string> DeriveAccountKey(std::string_view mnemonic);

// One derived address with its child index and public key.
struct IndexedAddress {
  std::uint32_t index = 0;
  std::string public_pem;  // pruned, as DeriveKeyPair's public text
  std::string address;
};

// The public keys and addresses at `count` consecutive child indexes from `from` below the
// account key `account_key`, each equal to DeriveKeyPair's for the account's mnemonic.
// Fails, before deriving anything, with "count must be 1 to 1000, got <count>", the
// account key parser's text, or "only private key can derive keys for hardened child <i>"
// for the first index of the range at 2^31 or above.
[[nodiscard]] base::Result<std::vector<IndexedAddress>> DeriveAddresses(
    std::string_view account_key, std::uint32_t from, std::int64_t count);

}  // namespace keykit
