// The key routes: mnemonics and key pairs, key conversions, signatures and digests. Each
// replies with status 200 and an envelope whose "err" is "" or the failure's text; a
// binding failure gives "err" alone.
#pragma once

#include <string>

#include "base/result.h"
#include "ctrl/ctrl_model/key_model.h"
#include "web/context.h"

namespace ctrl {

// POST /sm3Hash: {"digest":"<64 hex>","err":""}.
void HandleSm3Hash(web::Context& c);

// POST /createMnemonic: {"err":"","mnemonic":"<words>"}, twelve unless "strength" asks for
// more, or the failure text under "err" beside an empty "mnemonic". A request that carries
// no strength never fails on its input: a body that cannot be read is ignored.
void HandleCreateMnemonic(web::Context& c);

// POST /validateMnemonic: {"err":"","problem":"","valid":true}, or "valid": false with
// what is wrong under "problem". Only a binding failure fills "err".
void HandleValidateMnemonic(web::Context& c);

// POST /deriveKeyPair: {"err":"","priKey":"<pruned PEM>","pubKey":"<pruned PEM>"} for the
// key at 66/0/0/0/(index mod 2^32).
void HandleDeriveKeyPair(web::Context& c);

// POST /deriveKeyPairs: {"err":"","keyPairs":[{"index":7,"priKey":…,"pubKey":…,"address":…},
// …]}, each pair as /deriveKeyPair gives it for its index (from mod 2^32, then onwards).
void HandleDeriveKeyPairs(web::Context& c);

// The operations of the two signature routes on a bound record: what /signByPriKey and
// /verifyByPubKey answer (the batch routes answer each item the same, through keys they
// keep).
[[nodiscard]] base::Result<std::string> SignRecord(const ctrl_model::SignByPriKeyReq& req);
[[nodiscard]] base::Result<bool> VerifyRecord(const ctrl_model::VerifyByPubKeyReq& req);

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
