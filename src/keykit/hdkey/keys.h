// The HD key records: an SM2 key with an optional chain code, with their derivation
// (derivation.cpp) and addresses (address.cpp). Records never change after they are made.
// The libraries above work on them with functions of their own: key texts (keytext/),
// signatures (signature/) and certificate requests (csr/).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "base/result.h"
#include "keykit/curve/curve.h"

namespace keykit::hdkey {

using curve::AffinePoint;
using curve::U256;

// An SM2 public key: a point on the SM2 curve.
struct SM2PublicKey {
  AffinePoint point;
};

// An SM2 private key: the scalar d and its public point d·G. The scalar is wiped when
// the key is destroyed.
struct SM2PrivateKey {
  U256 d{};
  AffinePoint point;

  SM2PrivateKey() = default;
  SM2PrivateKey(const U256& scalar, const AffinePoint& public_point)
      : d(scalar), point(public_point) {}
  SM2PrivateKey(const SM2PrivateKey&) = default;
  SM2PrivateKey& operator=(const SM2PrivateKey&) = default;
  ~SM2PrivateKey();
};

// 0x04 ‖ X ‖ Y: the 65-byte uncompressed encoding of a finite point.
base::Bytes UncompressedPoint(const AffinePoint& point);

// A chain code of 32 bytes, or absent ("pruned"). Present but empty is not pruned.
using ChainCode = std::optional<base::Bytes>;

// Child indexes from 2^31 up are hardened.
inline constexpr std::uint32_t kHardenedIndex = 0x80000000u;

class PublicKey;

class PrivateKey {
 public:
  SM2PrivateKey Key;
  ChainCode Code;

  // The record of the same point and chain code. Never fails.
  PublicKey GetPublicKey() const;

  // Child at `index` (hardened from 2^31). Fails with "parent key is pruned".
  [[nodiscard]] base::Result<PrivateKey> DeriveChildPrivateKey(std::uint32_t index) const;
  // The public record of DeriveChildPrivateKey(index).
  [[nodiscard]] base::Result<PublicKey> DeriveChildPublicKey(std::uint32_t index) const;
  // The record at the end of `indexPath`; "empty index path" for an empty path, otherwise
  // the first failing step's error.
  [[nodiscard]] base::Result<PrivateKey> DeriveKeyPairObjFromFullPath(
      std::span<const std::uint32_t> indexPath) const;

  // "YW" and 40 lower-case hex digits of the public point's SM3 digest.
  std::string GetAddress() const;
};

class PublicKey {
 public:
  SM2PublicKey Key;
  ChainCode Code;

  // The uncompressed point of Key (UncompressedPoint).
  base::Bytes Bytes() const;

  // Normal children only: fails with "parent key is pruned" first, then with
  // "only private key can derive keys for hardened child %v".
  [[nodiscard]] base::Result<PublicKey> DeriveChildPublicKey(std::uint32_t index) const;
  [[nodiscard]] base::Result<PublicKey> DeriveKeyPairObjFromFullPath(
      std::span<const std::uint32_t> indexPath) const;

  std::string GetAddress() const;
};

// The master key pair of a mnemonic text, taken byte for byte as given.
std::pair<PrivateKey, PublicKey> CreateMasterKey(std::string_view mnemonic);

}  // namespace keykit::hdkey
