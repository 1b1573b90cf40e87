// Request records of the watch-only, certificate-request and encryption routes. Private
// keys, mnemonics and plaintexts are wiped with the record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "web/binding.h"

namespace ctrl::ctrl_model {

// The request of POST /deriveAccountKey.
struct DeriveAccountKeyReq {
  base::SecretText mnemonic;

  static constexpr std::string_view kName = "DeriveAccountKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<DeriveAccountKeyReq>>({
      {"Mnemonic", "mnemonic", "", web::kRequired, &DeriveAccountKeyReq::mnemonic},
  });
};

// The request of POST /deriveAddresses: `count` addresses from the child index `from`.
struct DeriveAddressesReq {
  std::string account_key;
  std::int64_t from = 0;
  std::int64_t count = 0;

  static constexpr std::string_view kName = "DeriveAddressesReq";
  static constexpr auto kFields = std::to_array<web::Field<DeriveAddressesReq>>({
      {"AccountKey", "accountKey", "", web::kRequired, &DeriveAddressesReq::account_key},
      {"From", "from", "", web::kOptional, &DeriveAddressesReq::from},
      {"Count", "count", "", web::kOptional, &DeriveAddressesReq::count},
  });
};

// The request of POST /createCsr: a private key and a certificate request as template.
struct CreateCsrReq {
  base::SecretText pri_key;
  std::string template_pem;

  static constexpr std::string_view kName = "CreateCsrReq";
  static constexpr auto kFields = std::to_array<web::Field<CreateCsrReq>>({
      {"PriKey", "priKey", "", web::kRequired, &CreateCsrReq::pri_key},
      {"Template", "template", "", web::kRequired, &CreateCsrReq::template_pem},
  });
};

// The request of POST /encryptByPubKey.
struct EncryptByPubKeyReq {
  std::string pub_key;
  base::SecretText data;
  std::string data_encoding;
  std::string cipher_format;

  static constexpr std::string_view kName = "EncryptByPubKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<EncryptByPubKeyReq>>({
      {"PubKey", "pubKey", "", web::kRequired, &EncryptByPubKeyReq::pub_key},
      {"Data", "data", "", web::kRequired, &EncryptByPubKeyReq::data},
      {"DataEncoding", "dataEncoding", "", web::kOptional, &EncryptByPubKeyReq::data_encoding},
      {"CipherFormat", "cipherFormat", "", web::kOptional, &EncryptByPubKeyReq::cipher_format},
  });
};

// The request of POST /decryptByPriKey; dataEncoding is the reply's.
struct DecryptByPriKeyReq {
  base::SecretText pri_key;
  std::string cipher_text;
  std::string cipher_format;
  std::string data_encoding;

  static constexpr std::string_view kName = "DecryptByPriKeyReq";
  static constexpr auto kFields = std::to_array<web::Field<DecryptByPriKeyReq>>({
      {"PriKey", "priKey", "", web::kRequired, &DecryptByPriKeyReq::pri_key},
      {"CipherText", "cipherText", "", web::kRequired, &DecryptByPriKeyReq::cipher_text},
      {"CipherFormat", "cipherFormat", "", web::kOptional, &DecryptByPriKeyReq::cipher_format},
      {"DataEncoding", "dataEncoding", "", web::kOptional, &DecryptByPriKeyReq::data_encoding},
  });
};

}  // namespace ctrl::ctrl_model
