// The key routes: mnemonics and key pairs, key conversions, signatures and digests. Each
// replies with status 200 and an envelope whose "err" is "" or the failure's text; a
// binding failure gives "err" alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "keykit/signing.h"
#include "web/binding.h"
#include "web/context.h"

namespace ctrl {

// POST /sm3Hash: {"digest":"<64 hex>","err":""}.
void HandleSm3Hash(web::Context& c);

// The request of POST /createMnemonic: the bits of entropy; absent, null or 0 for 128.
struct CreateMnemonicReq {
  std::int64_t strength = 0;

  static constexpr std::string_view kName = "CreateMnemonicReq";
  static constexpr auto kFields = std::to_array<web::Field<CreateMnemonicReq>>({
      {"Strength", "strength", "", web::kOptional, &CreateMnemonicReq::strength},
  });
};

// POST /createMnemonic: {"err":"","mnemonic":"<words>"}, twelve unless "strength" asks for
// more, or the failure text under "err" beside an empty "mnemonic". A request that carries
// no strength never fails on its input: a body that cannot be read is ignored.
void HandleCreateMnemonic(web::Context& c);

// The request of POST /validateMnemonic.
struct ValidateMnemonicReq {
  base::SecretText mnemonic;

  static constexpr std::string_view kName = "ValidateMnemonicReq";
  static constexpr auto kFields = std::to_array<web::Field<ValidateMnemonicReq>>({
      {"Mnemonic", "mnemonic", "", web::kRequired, &ValidateMnemonicReq::mnemonic},
  });
};

// POST /validateMnemonic: {"err":"","problem":"","valid":true}, or "valid": false with
// what is wrong under "problem". Only a binding failure fills "err".
void HandleValidateMnemonic(web::Context& c);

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

// The request of POST /deriveKeyPairs: `count` pairs from the child index `from`.
struct DeriveKeyPairsReq {
  base::SecretText mnemonic;
  std::int64_t from = 0;
  std::int64_t count = 0;

  static constexpr std::string_view kName = "DeriveKeyPairsReq";
  static constexpr auto kFields = std::to_array<web::Field<DeriveKeyPairsReq>>({
      {"Mnemonic", "mnemonic", "", web::kRequired, &DeriveKeyPairsReq::mnemonic},
      {"From", "from", "", web::kOptional, &DeriveKeyPairsReq::from},
      {"Count", "count", "", web::kOptional, &DeriveKeyPairsReq::count},
  });
};

// POST /deriveKeyPairs: {"err":"","keyPairs":[{"index":7,"priKey":…,"pubKey":…,"address":…},
// …]}, each pair as /deriveKeyPair gives it for its index (from mod 2^32, then onwards).
void HandleDeriveKeyPairs(web::Context& c);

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

// The SM2 options both signature routes take after their own fields (keykit::Sm2Options).
struct Sm2OptionFields {
  std::string user_id;
  std::string signature_format;
  std::string data_encoding;
  bool prehashed = false;

  keykit::Sm2Options Options() const {
    return {user_id, signature_format, data_encoding, prehashed};
  }
};

struct SignByPriKeyReq : Sm2OptionFields {
  base::SecretText pri_key;
  std::string data;
  static constexpr std::string_view kName = "SignByPriKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<SignByPriKeyReq>>({
      {"PriKey", "priKey", "", web::kRequired, &SignByPriKeyReq::pri_key},
      {"Data", "data", "", web::kRequired, &SignByPriKeyReq::data},
      {"UserId", "userId", "", web::kOptional, &SignByPriKeyReq::user_id},
      {"SignatureFormat", "signatureFormat", "", web::kOptional, &SignByPriKeyReq::signature_format},
      {"DataEncoding", "dataEncoding", "", web::kOptional, &SignByPriKeyReq::data_encoding},
      {"Prehashed", "prehashed", "", web::kOptional, &SignByPriKeyReq::prehashed},
  });
};

struct VerifyByPubKeyReq : Sm2OptionFields {
  std::string pub_key;
  std::string signed_data;
  std::string data;
  static constexpr std::string_view kName = "VerifyByPubKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<VerifyByPubKeyReq>>({
      {"PubKey", "pubKey", "", web::kRequired, &VerifyByPubKeyReq::pub_key},
      {"SignedData", "signedData", "", web::kRequired, &VerifyByPubKeyReq::signed_data},
      {"Data", "data", "", web::kRequired, &VerifyByPubKeyReq::data},
      {"UserId", "userId", "", web::kOptional, &VerifyByPubKeyReq::user_id},
      {"SignatureFormat", "signatureFormat", "", web::kOptional, &VerifyByPubKeyReq::signature_format},
      {"DataEncoding", "dataEncoding", "", web::kOptional, &VerifyByPubKeyReq::data_encoding},
      {"Prehashed", "prehashed", "", web::kOptional, &VerifyByPubKeyReq::prehashed},
  });
};

// The operations of the two signature routes on a bound record: what /signByPriKey and
// /verifyByPubKey answer (the batch routes answer each item the same, through keys they
// keep).
[[nodiscard]] base::Result<std::string> SignRecord(const SignByPriKeyReq& req);
[[nodiscard]] base::Result<bool> VerifyRecord(const VerifyByPubKeyReq& req);

// POST /priKey2PubKey: {"err":"","pub":"<pruned public-key PEM>"}.
void HandlePriKey2PubKey(web::Context& c);

// POST /pubKey2Address: {"address":"YW...","err":""}.
void HandlePubKey2Address(web::Context& c);

// POST /priKey2Address: {"address":"YW...","err":""}.
void HandlePriKey2Address(web::Context& c);

// POST /signByPriKey: {"err":"","signedData":"<lower-case hex DER>"}, or in the options'
// signature format.
void HandleSignByPriKey(web::Context& c);

// POST /verifyByPubKey: {"err":"","isValid":true|false}; "err" alone when an input cannot
// be read: the options, the key, the hex, the signature's DER or raw length, the data.
void HandleVerifyByPubKey(web::Context& c);

}  // namespace ctrl
