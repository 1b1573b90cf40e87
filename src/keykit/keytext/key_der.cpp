#include "keykit/keytext/key_der.h"

#include "encoding/der.h"

namespace keykit::keytext {

namespace der = encoding::der;

namespace {

der::Writer AlgorithmIdentifier() {
  der::Writer alg;
  alg.AddOid(kOidEcPublicKey);
  alg.AddOid(kOidSM2Curve);
  return alg;
}

}  // namespace

base::Bytes PrivateKeyInfoDER(const hdkey::SM2PrivateKey& key) {
  der::Writer curve_oid;
  curve_oid.AddOid(kOidSM2Curve);
  der::Writer public_key;
  public_key.AddBitString(hdkey::UncompressedPoint(key.point));

  der::Writer ec;
  ec.AddInteger(1);
  ec.AddOctetString(key.d);
  ec.Add(der::ContextTag(0, true), curve_oid);
  ec.Add(der::ContextTag(1, true), public_key);
  base::Bytes ec_der = der::EncodeElement(der::kTagSequence, ec.bytes());

  der::Writer info;
  info.AddInteger(0);
  info.Add(der::kTagSequence, AlgorithmIdentifier());
  info.AddOctetString(ec_der);
  return der::EncodeElement(der::kTagSequence, info.bytes());
}

base::Bytes SubjectPublicKeyInfoDER(const curve::AffinePoint& point) {
  der::Writer info;
  info.Add(der::kTagSequence, AlgorithmIdentifier());
  info.AddBitString(hdkey::UncompressedPoint(point));
  return der::EncodeElement(der::kTagSequence, info.bytes());
}

base::Bytes HDKeyASN1DER(base::ByteView key, const hdkey::ChainCode& code) {
  der::Writer pair;
  pair.AddOctetString(key);
  pair.AddOctetString(code.has_value() ? base::ByteView(*code) : base::ByteView());
  return der::EncodeElement(der::kTagSequence, pair.bytes());
}

HDKeyParts SplitHDKeyASN1(base::ByteView body) {
  der::Reader top(body);
  auto seq = top.ReadConstructed();
  if (seq.has_value()) {
    auto key = seq->Read(der::kTagOctetString);
    if (key.has_value()) {
      auto code = seq->Read(der::kTagOctetString);
      if (code.has_value()) return {*key, base::Bytes(code->begin(), code->end())};
    }
  }
  return {body, std::nullopt};
}

}  // namespace keykit::keytext
