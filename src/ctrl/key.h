// The key routes: digests, and (alongside) key pairs, conversions and signatures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/binding.h"
#include "web/context.h"

namespace ctrl {

// POST /sm3Hash: replies {"digest":"<64 hex>","err":""}, or "err" alone on a binding or
// digest failure. Always status 200.
void SM3Hash(web::Context& c);

// POST /createMnemonic: replies {"err":"","mnemonic":"<twelve words>"}, or the failure text
// under "err" beside an empty "mnemonic". The request is not read. Always status 200.
void CreateMnemonic(web::Context& c);

// The request of POST /deriveKeyPair: a mnemonic text (required) and a child index.
struct DeriveKeyPairReq {
  std::string Mnemonic;
  std::int64_t Index = 0;

  static constexpr std::string_view kName = "DeriveKeyPairReq";
  static constexpr auto kFields = std::to_array<web::Field<DeriveKeyPairReq>>({
      {"Mnemonic", "mnemonic", "", web::kRequired, &DeriveKeyPairReq::Mnemonic},
      {"Index", "index", "", web::kOptional, &DeriveKeyPairReq::Index},
  });
};

// POST /deriveKeyPair: replies {"err":"","priKey":"<pruned PEM>","pubKey":"<pruned PEM>"}
// for the key at 66/0/0/0/(Index mod 2^32), or "err" alone on a binding or derivation
// failure. Always status 200.
void DeriveKeyPair(web::Context& c);

// Request records of the key conversion and signature routes. No form keys are declared,
// so a form body carries each field under the field's own name.
struct PriKey2PubKeyReq {
  std::string Pri;
  static constexpr std::string_view kName = "PriKey2PubKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<PriKey2PubKeyReq>>({
      {"Pri", "pri", "", web::kRequired, &PriKey2PubKeyReq::Pri},
  });
};

struct PubKey2AddressReq {
  std::string PubKey;
  static constexpr std::string_view kName = "PubKey2AddressReq";
  static constexpr auto kFields = std::to_array<web::Field<PubKey2AddressReq>>({
      {"PubKey", "pubKey", "", web::kRequired, &PubKey2AddressReq::PubKey},
  });
};

struct PriKey2AddressReq {
  std::string PriKey;
  static constexpr std::string_view kName = "PriKey2AddressReq";
  static constexpr auto kFields = std::to_array<web::Field<PriKey2AddressReq>>({
      {"PriKey", "priKey", "", web::kRequired, &PriKey2AddressReq::PriKey},
  });
};

struct SignByPriKeyReq {
  std::string PriKey;
  std::string Data;
  static constexpr std::string_view kName = "SignByPriKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<SignByPriKeyReq>>({
      {"PriKey", "priKey", "", web::kRequired, &SignByPriKeyReq::PriKey},
      {"Data", "data", "", web::kRequired, &SignByPriKeyReq::Data},
  });
};

struct VerifyByPubKeyReq {
  std::string PubKey;
  std::string SignedData;
  std::string Data;
  static constexpr std::string_view kName = "VerifyByPubKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<VerifyByPubKeyReq>>({
      {"PubKey", "pubKey", "", web::kRequired, &VerifyByPubKeyReq::PubKey},
      {"SignedData", "signedData", "", web::kRequired, &VerifyByPubKeyReq::SignedData},
      {"Data", "data", "", web::kRequired, &VerifyByPubKeyReq::Data},
  });
};

// POST /priKey2PubKey: {"err":"","pub":"<pruned public-key PEM>"}, or "err" alone.
void PriKey2PubKey(web::Context& c);

// POST /pubKey2Address: {"address":"YW...","err":""}, or "err" alone.
void PubKey2Address(web::Context& c);

// POST /priKey2Address: {"address":"YW...","err":""}, or "err" alone.
void PriKey2Address(web::Context& c);

// POST /signByPriKey: {"err":"","signedData":"<lower-case hex DER>"}, or "err" alone.
void SignByPriKey(web::Context& c);

// POST /verifyByPubKey: {"err":"","isValid":true|false}; "err" alone when the key, the hex
// or the signature's DER cannot be read, or binding fails.
void VerifyByPubKey(web::Context& c);

}  // namespace ctrl
