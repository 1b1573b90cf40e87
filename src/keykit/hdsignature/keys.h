// The HD key records: an SM2 key with an optional chain code, and everything a record
// can do. Records never change after they are made.
//
// Operations are implemented by topic: key_derivation.cpp (master key, children,
// paths), key_text.cpp (PEM, pruned PEM, Base64), key_parse.cpp (ParsePrivateKey /
// ParsePublicKey), signature.cpp (Sign / Verify), address.cpp (GetAddress), csr.cpp
// (certificate signing requests).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "base/result.h"
#include "keykit/hdsignature/curve/curve.h"

namespace hdsignature {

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

// A chain code of 32 bytes, or absent ("pruned"). Present but empty is not pruned.
using ChainCode = std::optional<base::Bytes>;

// Password of the private-key texts: absent gives plain keys; present (even empty) encrypts.
using Password = std::optional<base::Bytes>;

// Child indexes from 2^31 up are hardened.
inline constexpr std::uint32_t kHardenedIndex = 0x80000000u;

class PublicKey;
struct CertificateRequestTemplate;  // keykit/hdsignature/csr.h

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

  // Key texts: full form ("YW PRIVATE KEY", with chain code), pruned form ("PRIVATE KEY")
  // and bare Base64; encrypted with PBES2 when `password` is present. Fail only when the
  // random source fails.
  [[nodiscard]] base::Result<std::string> GetPEM(const Password& password) const;
  [[nodiscard]] base::Result<std::string> GetPrunedPEM(const Password& password) const;
  [[nodiscard]] base::Result<std::string> GetBase64String(const Password& password) const;

  // SM2 signature of `data` (user ID "1234567812345678"), DER of (r, s).
  [[nodiscard]] base::Result<base::Bytes> Sign(base::ByteView data) const;

  // "YW" and 40 lower-case hex digits of the public point's SM3 digest.
  [[nodiscard]] base::Result<std::string> GetAddress() const;

  // A certificate signing request ("CERTIFICATE REQUEST" PEM text) with the template's
  // subject, names and attributes and this key, signed with SM2-with-SM3; see csr.h.
  [[nodiscard]] base::Result<std::string> CreateCSRFromTemplatePEM(
      base::ByteView templateStr) const;
  [[nodiscard]] base::Result<std::string> CreateCSRFromTemplateObj(
      const CertificateRequestTemplate& tmpl) const;
};

class PublicKey {
 public:
  SM2PublicKey Key;
  ChainCode Code;

  // The 65-byte uncompressed point 0x04 ‖ X ‖ Y.
  base::Bytes Bytes() const;

  // Normal children only: fails with "parent key is pruned" first, then with
  // "only private key can derive keys for hardened child %v".
  [[nodiscard]] base::Result<PublicKey> DeriveChildPublicKey(std::uint32_t index) const;
  [[nodiscard]] base::Result<PublicKey> DeriveKeyPairObjFromFullPath(
      std::span<const std::uint32_t> indexPath) const;

  [[nodiscard]] base::Result<std::string> GetPEM() const;
  [[nodiscard]] base::Result<std::string> GetPrunedPEM() const;
  [[nodiscard]] base::Result<std::string> GetBase64String() const;

  // Verdict of an SM2 signature; the error is set only when `sig` is not DER.
  [[nodiscard]] std::pair<bool, std::optional<base::Error>> Verify(base::ByteView data,
                                                                   base::ByteView sig) const;

  [[nodiscard]] base::Result<std::string> GetAddress() const;
};

// The master key pair of a mnemonic text, taken byte for byte as given.
[[nodiscard]] base::Result<std::pair<PrivateKey, PublicKey>> CreateMasterKey(
    std::string_view mnemonic);

// Key texts back into records (any PEM label; the body decides the form).
[[nodiscard]] base::Result<PrivateKey> ParsePrivateKey(base::ByteView skPEM,
                                                       const Password& password);
[[nodiscard]] base::Result<PublicKey> ParsePublicKey(base::ByteView pkPEM);

}  // namespace hdsignature
