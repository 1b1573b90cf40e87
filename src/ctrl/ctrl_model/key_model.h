// Request records of the key routes: mnemonics and key pairs, key conversions and
// signatures. Private keys and mnemonics are wiped with the record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "keykit/signing.h"
#include "web/binding.h"

namespace ctrl::ctrl_model {

// The request of POST /createMnemonic: the bits of entropy; absent, null or 0 for 128.
struct CreateMnemonicReq {
  std::int64_t strength = 0;

  static constexpr std::string_view kName = "CreateMnemonicReq";
  static constexpr auto kFields = std::to_array<web::Field<CreateMnemonicReq>>({
      {"Strength", "strength", "", web::kOptional, &CreateMnemonicReq::strength},
  });
};

// The request of POST /validateMnemonic.
struct ValidateMnemonicReq {
  base::SecretText mnemonic;

  static constexpr std::string_view kName = "ValidateMnemonicReq";
  static constexpr auto kFields = std::to_array<web::Field<ValidateMnemonicReq>>({
      {"Mnemonic", "mnemonic", "", web::kRequired, &ValidateMnemonicReq::mnemonic},
  });
};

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
      {"SignatureFormat", "signatureFormat", "", web::kOptional,
       &SignByPriKeyReq::signature_format},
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
      {"SignatureFormat", "signatureFormat", "", web::kOptional,
       &VerifyByPubKeyReq::signature_format},
      {"DataEncoding", "dataEncoding", "", web::kOptional, &VerifyByPubKeyReq::data_encoding},
      {"Prehashed", "prehashed", "", web::kOptional, &VerifyByPubKeyReq::prehashed},
  });
};

}  // namespace ctrl::ctrl_model
