// The key routes: mnemonics and key pairs, key conversions, signatures and digests. Each
// replies with status 200 and an envelope whose "err" is "" or the failure's text; a
// binding failure gives "err" alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "web/binding.h"
#include "web/context.h"

namespace ctrl {

// POST /sm3Hash: {"digest":"<64 hex>","err":""}.
void HandleSm3Hash(web::Context& c);

// POST /createMnemonic: {"err":"","mnemonic":"<twelve words>"}, or the failure text under
// "err" beside an empty "mnemonic". The request is not read.
void HandleCreateMnemonic(web::Context& c);

// The request of POST /deriveKeyPair: a mnemonic text (required) and a child index.
struct DeriveKeyPairReq {
  base::SecretText mnemonic;
  std::int64_t index = 0;

  static constexpr std::string_view kName = "DeriveKeyPairReq";
  static constexpr auto kFields = std::to_array<web::Field<DeriveKeyPairReq>>({
      {"Mnemonic", "mnemonic", "", web::kRequired, &DeriveKeyPairReq::mnemonic},
      {"Index", "index", "", web::kOptional, &DeriveKeyPairReq::index},
  });
};

// POST /deriveKeyPair: {"err":"","priKey":"<pruned PEM>","pubKey":"<pruned PEM>"} for the
// key at 66/0/0/0/(index mod 2^32).
void HandleDeriveKeyPair(web::Context& c);

// Request records of the key conversion and signature routes. No form keys are declared,
// so a form body carries each field under the field's name. Private keys are wiped with
// the record.
struct PriKey2PubKeyReq {
  base::SecretText pri;
  static constexpr std::string_view kName = "PriKey2PubKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<PriKey2PubKeyReq>>({
      {"Pri", "pri", "", web::kRequired, &PriKey2PubKeyReq::pri},
  });
};

struct PubKey2AddressReq {
  std::string pub_key;
  static constexpr std::string_view kName = "PubKey2AddressReq";
  static constexpr auto kFields = std::to_array<web::Field<PubKey2AddressReq>>({
      {"PubKey", "pubKey", "", web::kRequired, &PubKey2AddressReq::pub_key},
  });
};

struct PriKey2AddressReq {
  base::SecretText pri_key;
  static constexpr std::string_view kName = "PriKey2AddressReq";
  static constexpr auto kFields = std::to_array<web::Field<PriKey2AddressReq>>({
      {"PriKey", "priKey", "", web::kRequired, &PriKey2AddressReq::pri_key},
  });
};

struct SignByPriKeyReq {
  base::SecretText pri_key;
  std::string data;
  static constexpr std::string_view kName = "SignByPriKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<SignByPriKeyReq>>({
      {"PriKey", "priKey", "", web::kRequired, &SignByPriKeyReq::pri_key},
      {"Data", "data", "", web::kRequired, &SignByPriKeyReq::data},
  });
};

struct VerifyByPubKeyReq {
  std::string pub_key;
  std::string signed_data;
  std::string data;
  static constexpr std::string_view kName = "VerifyByPubKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<VerifyByPubKeyReq>>({
      {"PubKey", "pubKey", "", web::kRequired, &VerifyByPubKeyReq::pub_key},
      {"SignedData", "signedData", "", web::kRequired, &VerifyByPubKeyReq::signed_data},
      {"Data", "data", "", web::kRequired, &VerifyByPubKeyReq::data},
  });
};

// POST /priKey2PubKey: {"err":"","pub":"<pruned public-key PEM>"}.
void HandlePriKey2PubKey(web::Context& c);

// POST /pubKey2Address: {"address":"YW...","err":""}.
void HandlePubKey2Address(web::Context& c);

// POST /priKey2Address: {"address":"YW...","err":""}.
void HandlePriKey2Address(web::Context& c);

// POST /signByPriKey: {"err":"","signedData":"<lower-case hex DER>"}.
void HandleSignByPriKey(web::Context& c);

// POST /verifyByPubKey: {"err":"","isValid":true|false}; "err" alone when the key, the hex
// or the signature's DER cannot be read.
void HandleVerifyByPubKey(web::Context& c);

}  // namespace ctrl
