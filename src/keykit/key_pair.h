// keykit: the HD key pair of a mnemonic and a child index, as PEM texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
[[nodiscard]] base::Result<KeyPairTexts> DeriveKeyPairEncrypted(std::string_view mnemonic,
                                                                std::uint32_t index,
                                                                const keytext::Password& password);

// DeriveKeyPairEncrypted without a password: a plain private-key text.
[[nodiscard]] base::Result<KeyPairTexts> DeriveKeyPair(std::string_view mnemonic,
                                                       std::uint32_t index);

// The most pairs one call of DeriveKeyPairs gives.
inline constexpr std::int64_t kMaxKeyPairs = 1000;

// One pair of a range, with its child index and address.
struct IndexedKeyPair {
  std::uint32_t index = 0;
  KeyPairTexts texts;
  std::string address;
};

// The pairs at `count` consecutive child indexes from `from` (wrapping from 2^32 − 1 to 0)
// with their parent at kDefaultIndexPathPrefix derived once, so that the pairs can then be
// made one by one, in any order and on several threads at once.
class KeyPairRange {
 public:
  // "count must be 1 to 1000, got <count>" outside 1 … kMaxKeyPairs, else the parent's
  // derivation failure.
  [[nodiscard]] static base::Result<KeyPairRange> Open(std::string_view mnemonic,
                                                       std::uint32_t from, std::int64_t count);

  std::size_t size() const { return count_; }

  // Pair `i` of the range, at child index from + i: DeriveKeyPair(mnemonic, index) and its
  // address, or the first failing step's error.
  [[nodiscard]] base::Result<IndexedKeyPair> Pair(std::size_t i) const;

 private:
  KeyPairRange(hdkey::PrivateKey parent, std::uint32_t from, std::size_t count)
      : parent_(std::move(parent)), from_(from), count_(count) {}

  hdkey::PrivateKey parent_;
  std::uint32_t from_;
  std::size_t count_;
};

// All pairs of KeyPairRange::Open(mnemonic, from, count) in order; the first failure of
// Open or of a pair, and no pair.
[[nodiscard]] base::Result<std::vector<IndexedKeyPair>> DeriveKeyPairs(std::string_view mnemonic,
                                                                       std::uint32_t from,
                                                                       std::int64_t count);

}  // namespace keykit
