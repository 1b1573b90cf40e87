// ParsePrivateKey / ParsePublicKey: key texts back into records.
#include <openssl/crypto.h>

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
using curve::U256;
using hdkey::SM2PrivateKey;
using hdkey::SM2PublicKey;

// Decoded key material wiped when dropped.
struct Wiped {
  base::Bytes bytes;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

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
[[nodiscard]] base::Result<U256> ReadScalar(base::ByteView bytes) {
  while (!bytes.empty() && bytes[0] == 0) bytes = bytes.subspan(1);
  if (bytes.empty() || bytes.size() > 32) return base::Fail(errors::InvalidPrivateKeyValue());
  U256 d{};
  std::ranges::copy(bytes, d.end() - static_cast<std::ptrdiff_t>(bytes.size()));
  if (!curve::ScalarIsBelowOrder(d)) {
    OPENSSL_cleanse(d.data(), d.size());
    return base::Fail(errors::InvalidPrivateKeyValue());
  }
  return d;
}

// The unencrypted private structure (PrivateKeyInfo around an ECPrivateKey).
[[nodiscard]] base::Result<SM2PrivateKey> ReadPrivateKeyInfo(base::ByteView der_bytes) {
  der::Reader top(der_bytes);
  BASE_ASSIGN_OR_RETURN(der::Reader info, top.ReadConstructed());
  BASE_RETURN_IF_ERROR(info.ReadInteger());
  BASE_ASSIGN_OR_RETURN(base::ByteView algorithm, ReadAlgorithm(info));
  BASE_ASSIGN_OR_RETURN(base::ByteView ec_der, info.Read(der::kTagOctetString));
  if (!IsEcPublicKey(algorithm)) return base::Fail(errors::NotSm2Curve());

  auto scalar = ReadECPrivateKey(ec_der);
  if (!scalar.has_value()) return base::Fail(errors::BadEcPrivateKey(std::move(scalar).error()));
  BASE_ASSIGN_OR_RETURN(U256 d, ReadScalar(*scalar));
  SM2PrivateKey key(d, curve::MulBase(d));
  OPENSSL_cleanse(d.data(), d.size());
  return key;
}

[[nodiscard]] base::Result<SM2PublicKey> ReadSubjectPublicKeyInfo(base::ByteView der_bytes) {
  der::Reader top(der_bytes);
  BASE_ASSIGN_OR_RETURN(der::Reader info, top.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(base::ByteView algorithm, ReadAlgorithm(info));
  BASE_ASSIGN_OR_RETURN(der::Reader::BitString bits, info.ReadBitString());
  if (!IsEcPublicKey(algorithm)) return base::Fail(errors::NotSm2Curve());

  const base::ByteView point = bits.bytes;
  if (bits.unused_bits != 0 || point.size() != 65 || point[0] != 0x04) {
    return base::Fail(errors::BadPoint());
  }
  SM2PublicKey key;
  std::ranges::copy(point.subspan(1, 32), key.point.x.begin());
  std::ranges::copy(point.subspan(33, 32), key.point.y.begin());
  if (!curve::IsOnCurve(key.point)) return base::Fail(errors::BadPoint());
  return key;
}

}  // namespace

base::Result<hdkey::PrivateKey> ParsePrivateKey(base::ByteView skPEM, const Password& password) {
  auto block = encoding::PemDecode(base::AsText(skPEM));
  if (!block.has_value()) return base::Fail(errors::InvalidPrivateKeyPem());
  Wiped body{std::move(block->body)};
  HDKeyParts parts = SplitHDKeyASN1(body.bytes);

  if (!password.has_value()) {
    BASE_ASSIGN_OR_RETURN(SM2PrivateKey key, ReadPrivateKeyInfo(parts.key));
    return hdkey::PrivateKey{std::move(key), std::move(parts.code)};
  }
  BASE_ASSIGN_OR_RETURN(base::Bytes decrypted, DecryptPrivateKeyInfo(parts.key, *password));
  Wiped plain{std::move(decrypted)};
  auto key = ReadPrivateKeyInfo(plain.bytes);
  if (!key.has_value()) return base::Fail(errors::IncorrectPassword());
  return hdkey::PrivateKey{std::move(*key), std::move(parts.code)};
}

base::Result<hdkey::PublicKey> ParsePublicKey(base::ByteView pkPEM) {
  auto block = encoding::PemDecode(base::AsText(pkPEM));
  if (!block.has_value()) return base::Fail(errors::InvalidPublicKeyPem());
  HDKeyParts parts = SplitHDKeyASN1(block->body);
  BASE_ASSIGN_OR_RETURN(SM2PublicKey key, ReadSubjectPublicKeyInfo(parts.key));
  return hdkey::PublicKey{key, std::move(parts.code)};
}

}  // namespace keykit::keytext
