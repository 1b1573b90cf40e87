// Every failure text of keykit's own operations, with its kind. The operations otherwise
// pass on the texts of the libraries below them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace keykit::errors {

// "random source failed", then ": " and OpenSSL's text of the failure when it gave one.
base::Error RandomSourceFailed(std::string_view openssl_error);

// The SM2 options of signing and verification (kInvalidInput), the value quoted and cut to
// its first base::kShownValueBytes (then "..."):
// `signatureFormat must be der or raw, got "pem"`.
base::Error UnknownSignatureFormat(std::string_view given);
// `dataEncoding must be text, base64 or hex, got "utf8"`.
base::Error UnknownDataEncoding(std::string_view given);
// "userId must be at most 8191 bytes, got <size>".
base::Error UserIdTooLong(std::size_t size, std::size_t limit);
// "userId cannot be combined with prehashed: the digest already includes it".
base::Error UserIdWithPrehashed();
// "prehashed data must be a 32-byte digest, got <size> bytes".
base::Error PrehashedLength(std::size_t size);

// The options and inputs of encryption and decryption:
// `cipherFormat must be c1c3c2, c1c2c3 or asn1, got "c1c3"` (kInvalidInput).
base::Error UnknownCipherFormat(std::string_view given);
// "data: " before the decoder's text: data that its dataEncoding cannot read.
base::Error DataNotDecoded(base::Error decoder_error);
// "cipherText: " before the hex decoder's text.
base::Error CipherTextNotHex(base::Error decoder_error);
// "the plaintext is not UTF-8 text: ask for dataEncoding base64 or hex" (kInvalidInput).
base::Error PlaintextNotUtf8();

// "count must be 1 to 1000, got <count>": a range of key pairs (kTooLarge above the limit,
// kInvalidInput below 1).
base::Error KeyPairCount(std::int64_t count, std::int64_t limit);

// "strength must be 128, 160, 192, 224 or 256, got <bits>" (kInvalidInput).
base::Error MnemonicStrength(std::int64_t bits);

}  // namespace keykit::errors
