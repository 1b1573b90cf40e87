// The DER structures of SM2 keys: PrivateKeyInfo with an ECPrivateKey inside,
// SubjectPublicKeyInfo, and the HDKeyASN1 pair that adds a chain code. Shared by the key
// texts, their parsers and certificate requests.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/secret.h"
#include "keykit/hdkey/keys.h"

namespace keykit::keytext {

// OID content bytes.
inline constexpr std::array<std::uint8_t, 7> kOidEcPublicKey = {
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};  // 1.2.840.10045.2.1
inline constexpr std::array<std::uint8_t, 8> kOidSm2Curve = {
    0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d};  // 1.2.156.10197.1.301

// The 150-byte unencrypted private structure of `key`.
base::SecretBytes PrivateKeyInfoDer(const hdkey::PrivateKey& key);

// The 91-byte public structure of `point`.
base::Bytes SubjectPublicKeyInfoDer(const curve::AffinePoint& point);

// SEQUENCE { OCTET STRING key, OCTET STRING code }; an absent code is written empty.
base::SecretBytes HdKeyAsn1Der(base::ByteView key, const hdkey::ChainCode& code);

// A body split into its key structure and chain code: when `body` starts with a SEQUENCE
// whose first two elements are OCTET STRINGs, those two (bytes after either are ignored);
// otherwise the whole body and no chain code. Never fails.
struct HdKeyParts {
  base::ByteView key;
  hdkey::ChainCode code;
};
HdKeyParts SplitHdKeyAsn1(base::ByteView body);

}  // namespace keykit::keytext
