// The watch-only, certificate-request and encryption routes. Each replies with status 200
// and an envelope whose "err" is "" or the failure's text, as the key routes do; a binding
// failure gives "err" alone.
#pragma once

#include "web/context.h"

namespace ctrl {

// POST /deriveAccountKey: {"accountKey":"smpub…","err":""}: the extended public key at
// 66/0/0/0 (keykit/keytext/account_key.h).
void HandleDeriveAccountKey(web::Context& c);

// POST /deriveAddresses: {"addresses":[{"index":7,"pubKey":…,"address":…},…],"err":""},
// each as /deriveKeyPairs gives it for its index (from mod 2^32, then onwards).
void HandleDeriveAddresses(web::Context& c);

// POST /createCsr: {"csr":"-----BEGIN CERTIFICATE REQUEST-----\n…","err":""}.
void HandleCreateCsr(web::Context& c);

// POST /encryptByPubKey: {"cipherText":"<lower-case hex>","err":""}.
void HandleEncryptByPubKey(web::Context& c);

// POST /decryptByPriKey: {"data":"<plaintext in dataEncoding>","err":""}.
void HandleDecryptByPriKey(web::Context& c);

}  // namespace ctrl
