/*
 * Builds the error values that keykit's operations return, pairing each message with a kind. The
 * functions check nothing themselves: a caller decides that something failed and passes in the
 * offending value, size or lower-level error. Rejected option names are quoted through the
 * encoding helpers before they enter a message, while sizes and counts are printed as decimal
 * numbers.
 */
#include "keykit/errors.h"

#include <string>

#include "encoding/quoted_text.h"

namespace keykit::errors {

base::Error RandomSourceFailed(std::string_view openssl_error) {
  std::string text = "random source failed";
  // An empty argument means OpenSSL recorded no failure; the text then ends without a dangling
  // colon.
  if (!openssl_error.empty()) text.append(": ").append(openssl_error);
  return base::Error(base::ErrorKind::kInternal, std::move(text));
}

base::Error UnknownSignatureFormat(std::string_view given) {
  return base::Error(base::ErrorKind::kInvalidInput,
                     "signatureFormat must be der or raw, got " + encoding::QuotedPrefix(given));
}

base::Error UnknownDataEncoding(std::string_view given) {
  return base::Error(
      base::ErrorKind::kInvalidInput,
      "dataEncoding must be text, base64 or hex, got " + encoding::QuotedPrefix(given));
}

base::Error UserIdTooLong(std::size_t size, std::size_t limit) {
  // The limit comes from the caller, so the message follows the value that was enforced.
  return base::Error(
      base::ErrorKind::kInvalidInput,
      "userId must be at most " + std::to_string(limit) + " bytes, got " + std::to_string(size));
}

base::Error UserIdWithPrehashed() {
  return base::Error(base::ErrorKind::kInvalidInput,
                     "userId cannot be combined with prehashed: the digest already includes it");
}

base::Error PrehashedLength(std::size_t size) {
  return base::Error(
      base::ErrorKind::kInvalidInput,
      "prehashed data must be a 32-byte digest, got " + std::to_string(size) + " bytes");
}

base::Error UnknownCipherFormat(std::string_view given) {
  return base::Error(
      base::ErrorKind::kInvalidInput,
      "cipherFormat must be c1c3c2, c1c2c3 or asn1, got " + encoding::QuotedText(given));
}

base::Error DataNotDecoded(base::Error decoder_error) {
  // The error is taken by value and moved on, so the decoder's own text survives behind the prefix
  // that names the request field at fault.
  return std::move(decoder_error).Wrapped("data: ");
}

base::Error CipherTextNotHex(base::Error decoder_error) {
  return std::move(decoder_error).Wrapped("cipherText: ");
}

base::Error PlaintextNotUtf8() {
  return base::Error(base::ErrorKind::kInvalidInput,
                     "the plaintext is not UTF-8 text: ask for dataEncoding base64 or hex");
}

base::Error KeyPairCount(std::int64_t count, std::int64_t limit) {
  // The kind depends on which end was missed: with a limit of 1000, a count of 1001 gives
  // kTooLarge, while 0 or -5 gives kInvalidInput. A count inside the range would also come out as
  // kInvalidInput, so call this after the range test has failed.
  return base::Error(
      count > limit ? base::ErrorKind::kTooLarge : base::ErrorKind::kInvalidInput,
      "count must be 1 to " + std::to_string(limit) + ", got " + std::to_string(count));
}

base::Error MnemonicStrength(std::int64_t bits) {
  return base::Error(base::ErrorKind::kInvalidInput,
                     "strength must be 128, 160, 192, 224 or 256, got " + std::to_string(bits));
}

}  // namespace keykit::errors
