// The HD key records: an SM2 key with an optional chain code, with their derivation
// (derivation.cpp) and addresses (address.cpp). Records never change after they are made,
// and hold their scalar and chain code in wiped holders: they are moved, or copied with
// Clone(). The libraries above work on them with functions of their own: key texts
// (keytext/), signatures (signature/) and certificate requests (csr/).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "keykit/curve/curve.h"

namespace keykit::hdkey {

// 0x04 ‖ X ‖ Y: the 65-byte uncompressed encoding of a finite point.
base::Bytes UncompressedPoint(const curve::AffinePoint& point);

// A chain code of 32 bytes, or absent ("pruned"). Present but empty is not pruned.
using ChainCode = std::optional<base::SecretBytes>;

// Child indexes from 2^31 up are hardened.
inline constexpr std::uint32_t kHardenedIndex = 0x80000000u;

class PublicKey;

class PrivateKey {
 public:
  // The key of scalar `d` (used as given: any 256-bit value, no range test) with its point
  // d·G and `chain_code`.
  PrivateKey(const curve::U256& d, ChainCode chain_code);

  ~PrivateKey() = default;
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;
  PrivateKey(PrivateKey&&) = default;
  PrivateKey& operator=(PrivateKey&&) = default;
  [[nodiscard]] PrivateKey Clone() const;

  const curve::U256& d() const { return d_.value(); }
  const curve::AffinePoint& point() const { return point_; }
  const ChainCode& chain_code() const { return chain_code_; }

  // The record of the same point and chain code.
  PublicKey GetPublicKey() const;

  // Child at `index` (hardened from 2^31). Fails with "parent key is pruned".
  [[nodiscard]] base::Result<PrivateKey> DeriveChildPrivateKey(std::uint32_t index) const;
  // The public record of DeriveChildPrivateKey(index).
  [[nodiscard]] base::Result<PublicKey> DeriveChildPublicKey(std::uint32_t index) const;
  // The record at the end of `index_path`; "empty index path" for an empty path, otherwise
  // the first failing step's error.
  [[nodiscard]] base::Result<PrivateKey> DeriveKeyPairObjFromFullPath(
      std::span<const std::uint32_t> index_path) const;

  // "YW" and 40 lower-case hex digits of the public point's SM3 digest.
  std::string GetAddress() const;

 private:
  PrivateKey(base::SecretArray<32> d, const curve::AffinePoint& point, ChainCode chain_code);

  base::SecretArray<32> d_;
  curve::AffinePoint point_;
  ChainCode chain_code_;
};

class PublicKey {
 public:
  PublicKey(const curve::AffinePoint& point, ChainCode chain_code)
      : point_(point), chain_code_(std::move(chain_code)) {}

  ~PublicKey() = default;
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;
  PublicKey(PublicKey&&) = default;
  PublicKey& operator=(PublicKey&&) = default;
  [[nodiscard]] PublicKey Clone() const;

  const curve::AffinePoint& point() const { return point_; }
  const ChainCode& chain_code() const { return chain_code_; }

  // The uncompressed point: the form that addresses and normal child steps hash.
  base::Bytes Bytes() const;

  // Normal children only: fails with "parent key is pruned" first, then with
  // "only private key can derive keys for hardened child %v".
  [[nodiscard]] base::Result<PublicKey> DeriveChildPublicKey(std::uint32_t index) const;
  // DeriveChildPublicKey at `count` consecutive indexes from `from`, each equal to its single
  // step, with the points' conversions sharing one inversion. Fails as the single step would
  // at the first index that fails, before any work.
  [[nodiscard]] base::Result<std::vector<PublicKey>> DeriveChildPublicKeys(
      std::uint32_t from, std::uint32_t count) const;
  [[nodiscard]] base::Result<PublicKey> DeriveKeyPairObjFromFullPath(
      std::span<const std::uint32_t> index_path) const;

  std::string GetAddress() const;

 private:
  curve::AffinePoint point_;
  ChainCode chain_code_;
};

// A copy of `code` in a holder of its own.
ChainCode CloneChainCode(const ChainCode& code);

// The master key pair of a mnemonic text, taken byte for byte as given.
std::pair<PrivateKey, PublicKey> CreateMasterKey(std::string_view mnemonic);

}  // namespace keykit::hdkey
