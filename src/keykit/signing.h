// keykit: SM2 signatures of texts with PEM keys, as hexadecimal text.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "keykit/keytext/key_text.h"

namespace keykit {

// The options of the signing and verification routes, as the caller gave them. Each one
// left empty (or false) means the routes' behaviour without options.
struct Sm2Options {
  std::string_view user_id = {};           // "" for "1234567812345678"; at most 8191 bytes
  std::string_view signature_format = {};  // "" or "der": hex DER of (r, s); "raw": hex r ‖ s
  std::string_view data_encoding = {};     // "" or "text": the bytes as given; "base64"; "hex"
  bool prehashed = false;                  // data is the 32-byte digest e (no user_id then)
};

// The lower-case hex of the signature of `data` (its bytes as given) with the private-key
// text `pri_key`, decrypted with `password` when present. On failure the parser's or the
// signer's error ("sm2: private key cannot sign", a random-source failure) and no text.
[[nodiscard]] base::Result<std::string> SignByEncryptedPriKey(std::string_view pri_key,
                                                              std::string_view data,
                                                              const keytext::Password& password);

// SignByEncryptedPriKey without a password, shaped by `options`. Checks, each failing with
// its own text: the options (before the key is read), the key text, the data in its
// encoding ("data: " and the decoder's text), a prehashed digest's length.
[[nodiscard]] base::Result<std::string> SignByPriKey(std::string_view pri_key, std::string_view data,
                                                     const Sm2Options& options = {});

// Whether `signed_data` (hex, either case, in the options' signature format) is a signature
// of `data` by the public-key text `pub_key`. Fails only when an input cannot be read, in
// this order: the options, the key text, the hex, the signature's DER or raw length, the
// data in its encoding, a prehashed digest's length. A signature that does not verify is
// false.
[[nodiscard]] base::Result<bool> VerifyByPubKey(std::string_view pub_key, std::string_view signed_data,
                                                std::string_view data, const Sm2Options& options = {});

}  // namespace keykit
