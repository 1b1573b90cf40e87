// ParsePrivateKey / ParsePublicKey: key texts back into records.
#include <algorithm>

#include "encoding/der.h"
#include "encoding/pem.h"
#include "keykit/keytext/errors.h"
#include "keykit/keytext/key_der.h"
#include "keykit/keytext/key_text.h"
#include "keykit/keytext/pbes2.h"

namespace keykit::keytext {
namespace {

namespace der = encoding::der;

bool IsEcPublicKey(base::ByteView oid) { return std::ranges::equal(oid, kOidEcPublicKey); }

// The AlgorithmIdentifier's OID; its parameters may hold anything or be absent.
[[nodiscard]] base::Result<base::ByteView> ReadAlgorithm(der::Reader& reader) {
  BASE_ASSIGN_OR_RETURN(der::Reader algorithm, reader.ReadConstructed());
  return algorithm.ReadOid();
}

// The privateKey octets of an ECPrivateKey; the optional [0] curve and [1] public key are
// checked for form and otherwise ignored (the point is always recomputed).
[[nodiscard]] base::Result<base::ByteView> ReadECPrivateKey(base::ByteView der_bytes) {
  der::Reader top(der_bytes);
  BASE_ASSIGN_OR_RETURN(der::Reader ec, top.ReadConstructed());
  BASE_RETURN_IF_ERROR(ec.ReadInteger());
  BASE_ASSIGN_OR_RETURN(base::ByteView scalar, ec.Read(der::kTagOctetString));
  if (ec.PeekTag(der::ContextTag(0, true))) {
    BASE_ASSIGN_OR_RETURN(der::Reader params, ec.ReadConstructed(der::ContextTag(0, true)));
    BASE_RETURN_IF_ERROR(params.ReadOid());
  }
  if (ec.PeekTag(der::ContextTag(1, true))) {
    BASE_ASSIGN_OR_RETURN(der::Reader point, ec.ReadConstructed(der::ContextTag(1, true)));
    BASE_RETURN_IF_ERROR(point.ReadBitString());
  }
  return scalar;
}

// The scalar of big-endian `bytes` of any length, when it lies in 1 … n − 1. Zero is
// refused too: its point is at infinity, which no key text or signature can carry.
[[nodiscard]] base::Result<base::SecretArray<32>> ReadScalar(base::ByteView bytes) {
  while (!bytes.empty() && bytes[0] == 0) bytes = bytes.subspan(1);
  if (bytes.empty() || bytes.size() > 32) return base::Fail(errors::InvalidPrivateKeyValue());
  base::SecretArray<32> d;
  std::ranges::copy(bytes, d.value().end() - static_cast<std::ptrdiff_t>(bytes.size()));
  if (!curve::ScalarIsBelowOrder(d.value())) return base::Fail(errors::InvalidPrivateKeyValue());
  return d;
}

// The scalar of an unencrypted private structure (PrivateKeyInfo around an ECPrivateKey).
[[nodiscard]] base::Result<base::SecretArray<32>> ReadPrivateKeyInfo(base::ByteView der_bytes) {
  der::Reader top(der_bytes);
  BASE_ASSIGN_OR_RETURN(der::Reader info, top.ReadConstructed());
  BASE_RETURN_IF_ERROR(info.ReadInteger());
  BASE_ASSIGN_OR_RETURN(base::ByteView algorithm, ReadAlgorithm(info));
  BASE_ASSIGN_OR_RETURN(base::ByteView ec_der, info.Read(der::kTagOctetString));
  if (!IsEcPublicKey(algorithm)) return base::Fail(errors::NotSm2Curve());

  auto scalar = ReadECPrivateKey(ec_der);
  if (!scalar.has_value()) return base::Fail(errors::BadEcPrivateKey(std::move(scalar).error()));
  return ReadScalar(*scalar);
}

// The point of a public structure (SubjectPublicKeyInfo).
[[nodiscard]] base::Result<curve::AffinePoint> ReadSubjectPublicKeyInfo(base::ByteView der_bytes) {
  der::Reader top(der_bytes);
  BASE_ASSIGN_OR_RETURN(der::Reader info, top.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(base::ByteView algorithm, ReadAlgorithm(info));
  BASE_ASSIGN_OR_RETURN(der::Reader::BitString bits, info.ReadBitString());
  if (!IsEcPublicKey(algorithm)) return base::Fail(errors::NotSm2Curve());

  const base::ByteView point = bits.bytes;
  if (bits.unused_bits != 0 || point.size() != 65 || point[0] != 0x04) {
    return base::Fail(errors::BadPoint());
  }
  curve::AffinePoint parsed;
  std::ranges::copy(point.subspan(1, 32), parsed.x.begin());
  std::ranges::copy(point.subspan(33, 32), parsed.y.begin());
  if (!curve::IsOnCurve(parsed)) return base::Fail(errors::BadPoint());
  return parsed;
}

}  // namespace

base::Result<hdkey::PrivateKey> ParsePrivateKey(base::ByteView sk_pem, const Password& password) {
  const auto block = encoding::PemDecode(base::AsText(sk_pem));
  if (!block.has_value()) return base::Fail(errors::InvalidPrivateKeyPem());
  HdKeyParts parts = SplitHdKeyAsn1(block->body.bytes());

  if (!password.has_value()) {
    BASE_ASSIGN_OR_RETURN(const base::SecretArray<32> d, ReadPrivateKeyInfo(parts.key));
    return hdkey::PrivateKey(d.value(), std::move(parts.code));
  }
  BASE_ASSIGN_OR_RETURN(const base::SecretBytes plain, DecryptPrivateKeyInfo(parts.key, *password));
  const auto d = ReadPrivateKeyInfo(plain.bytes());
  if (!d.has_value()) return base::Fail(errors::IncorrectPassword());
  return hdkey::PrivateKey(d->value(), std::move(parts.code));
}

base::Result<hdkey::PublicKey> ParsePublicKey(base::ByteView pk_pem) {
  const auto block = encoding::PemDecode(base::AsText(pk_pem));
  if (!block.has_value()) return base::Fail(errors::InvalidPublicKeyPem());
  HdKeyParts parts = SplitHdKeyAsn1(block->body.bytes());
  BASE_ASSIGN_OR_RETURN(const curve::AffinePoint point, ReadSubjectPublicKeyInfo(parts.key));
  return hdkey::PublicKey(point, std::move(parts.code));
}

}  // namespace keykit::keytext
