// keykit: SM2 encryption of data for a PEM public key and decryption with a PEM private
// key, ciphertexts as hexadecimal text (encryption/sm2_encryption.h has the layouts).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"

namespace keykit {

// The options of the two encryption routes, as the caller gave them; empty means the
// default.
struct EncryptionOptions {
  std::string_view cipher_format = {};  // "" or "c1c3c2"; "c1c2c3"; "asn1"
  std::string_view data_encoding = {};  // "" or "text": the bytes as given; "base64"; "hex"
};

// The lower-case hex ciphertext of `data` (in the options' encoding) for the public-key
// text `pub_key`. Checks, each failing with its own text: the options, the key text, the
// data ("data: " and the decoder's text), an empty plaintext.
[[nodiscard]] base::Result<std::string> EncryptByPubKey(std::string_view pub_key,
                                                        std::string_view data,
                                                        const EncryptionOptions& options = {});

// The plaintext of `cipher_text` (hex, either case) for the private-key text `pri_key`, in
// the options' encoding. Fails with the options' texts, the key parser's, "cipherText: "
// and the hex decoder's, the one text of every ciphertext that does not decrypt, or, for a
// plaintext asked for as text that is not UTF-8, "the plaintext is not UTF-8 text: ask for
// dataEncoding base64 or hex".
[[nodiscard]] base::Result<base::SecretText> DecryptByPriKey(std::string_view pri_key,
                                                             std::string_view cipher_text,
                                                             const EncryptionOptions& options = {});

}  // namespace keykit
