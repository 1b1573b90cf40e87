#include "keykit/keytext/key_der.h"

#include <algorithm>

#include "encoding/der.h"

namespace keykit::keytext {
namespace {

namespace der = encoding::der;

// PrivateKeyInfo { 0, { ecPublicKey, SM2 curve }, OCTET STRING ECPrivateKey { 1,
// OCTET STRING d, [0] { SM2 curve }, [1] { BIT STRING point } } }: everything but d and
// the point is fixed, so the structure is written straight into one wiped buffer; built
// element by element it would leave copies of d in discarded buffers.
constexpr std::uint8_t kBeforeScalar[] = {
    0x30, 0x81, 0x93, 0x02, 0x01, 0x00,                                // PrivateKeyInfo, version
    0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,  // ecPublicKey
    0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d,        // SM2 curve
    0x04, 0x79, 0x30, 0x77, 0x02, 0x01, 0x01,                          // ECPrivateKey, version
    0x04, 0x20,                                                        // d follows
};
constexpr std::uint8_t kBeforePoint[] = {
    0xa0, 0x0a, 0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d,  // [0] SM2 curve
    0xa1, 0x44, 0x03, 0x42, 0x00,                                           // the point follows
};
constexpr std::size_t kPrivateKeyInfoBytes = sizeof kBeforeScalar + 32 + sizeof kBeforePoint + 65;
static_assert(kPrivateKeyInfoBytes == 3 + 0x93);

der::Writer AlgorithmIdentifier() {
  der::Writer alg;
  alg.AddOid(kOidEcPublicKey);
  alg.AddOid(kOidSm2Curve);
  return alg;
}

}  // namespace

base::SecretBytes PrivateKeyInfoDer(const hdkey::PrivateKey& key) {
  base::SecretBytes out;
  base::Bytes& der = out.value();
  der.reserve(kPrivateKeyInfoBytes);
  der.insert(der.end(), std::begin(kBeforeScalar), std::end(kBeforeScalar));
  der.insert(der.end(), key.d().begin(), key.d().end());
  der.insert(der.end(), std::begin(kBeforePoint), std::end(kBeforePoint));
  const base::Bytes point = hdkey::UncompressedPoint(key.point());
  der.insert(der.end(), point.begin(), point.end());
  return out;
}

base::Bytes SubjectPublicKeyInfoDer(const curve::AffinePoint& point) {
  der::Writer info;
  info.Add(der::kTagSequence, AlgorithmIdentifier());
  info.AddBitString(hdkey::UncompressedPoint(point));
  return der::EncodeElement(der::kTagSequence, info.bytes());
}

base::SecretBytes HdKeyAsn1Der(base::ByteView key, const hdkey::ChainCode& code) {
  const base::ByteView code_bytes = code.has_value() ? code->bytes() : base::ByteView();
  const std::size_t content = der::ElementSize(key.size()) + der::ElementSize(code_bytes.size());
  base::SecretBytes out;
  out.value().reserve(der::ElementSize(content));
  der::AppendHeader(out.value(), der::kTagSequence, content);
  der::AppendElement(out.value(), der::kTagOctetString, key);
  der::AppendElement(out.value(), der::kTagOctetString, code_bytes);
  return out;
}

HdKeyParts SplitHdKeyAsn1(base::ByteView body) {
  der::Reader top(body);
  auto seq = top.ReadConstructed();
  if (seq.has_value()) {
    auto key = seq->Read(der::kTagOctetString);
    if (key.has_value()) {
      auto code = seq->Read(der::kTagOctetString);
      if (code.has_value())
        return {*key, base::SecretBytes(base::Bytes(code->begin(), code->end()))};
    }
  }
  return {body, std::nullopt};
}

}  // namespace keykit::keytext
