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

}  // namespace ctrl
