/*
 * Builds the errors that the key text, account key and PBES2 code returns, pairing each message
 * with a kind. The kinds separate malformed input, well-formed input of a sort not handled here,
 * input over a limit, and failures of the platform itself. Where a decoder has already reported an
 * error, its text is kept behind a prefix instead of being replaced.
 */
#include "keykit/keytext/errors.h"

#include <string>

#include "encoding/hex.h"

namespace keykit::keytext::errors {

using base::ErrorKind;

base::Error InvalidPrivateKeyPem() {
  return base::Error(ErrorKind::kInvalidInput, "invalid private key PEM");
}
base::Error InvalidPublicKeyPem() {
  return base::Error(ErrorKind::kInvalidInput, "invalid public key PEM");
}
base::Error NotSm2Curve() {
  return base::Error(ErrorKind::kUnsupported, "x509: not sm2 elliptic curve");
}
base::Error BadEcPrivateKey(base::Error der_error) {
  return std::move(der_error).Wrapped("x509: failed to parse SM2 private key: ");
}
base::Error InvalidPrivateKeyValue() {
  return base::Error(ErrorKind::kInvalidInput, "x509: invalid elliptic curve private key value");
}
base::Error BadPoint() {
  return base::Error(ErrorKind::kInvalidInput, "x509: failed to unmarshal elliptic curve point");
}
// ParsePrivateKey gives this whenever the decrypted bytes do not read as a private structure, so
// damaged ciphertext can end here as well as a wrong password.
base::Error IncorrectPassword() {
  return base::Error(ErrorKind::kInvalidInput, "pkcs8: incorrect password");
}

// A text of 113 characters gives "invalid account key: 113 characters, at most 112".
base::Error AccountKeyLength(std::size_t size, std::size_t limit) {
  return base::Error(ErrorKind::kTooLarge, "invalid account key: " + std::to_string(size) +
                                               " characters, at most " + std::to_string(limit));
}
base::Error InvalidAccountKey(base::Error decoder_error) {
  return std::move(decoder_error).Wrapped("invalid account key: ");
}
base::Error AccountKeySize(std::size_t size, std::size_t want) {
  return base::Error(ErrorKind::kInvalidInput, "invalid account key: " + std::to_string(size) +
                                                   " bytes, want " + std::to_string(want));
}
base::Error NotSm2PublicAccountKey(base::ByteView version) {
  return base::Error(ErrorKind::kUnsupported, "account key is not an SM2 public key: version " +
                                                  encoding::HexEncode(version));
}
// Covers both a prefix byte other than 02 or 03 and an x that belongs to no point.
base::Error AccountKeyPoint() {
  return base::Error(ErrorKind::kInvalidInput,
                     "invalid account key: its public key is not a point of the SM2 curve");
}

// Stands in for whatever the DER reader reported on an encrypted structure. A plain key parsed
// with a password ends here too, as its first element is an INTEGER and not a SEQUENCE.
base::Error UnknownFormat() {
  return base::Error(ErrorKind::kInvalidInput, "x509: unknown format");
}
base::Error NotPbes2() { return base::Error(ErrorKind::kUnsupported, "x509: only support PBES2"); }
base::Error NotPbkdf2() {
  return base::Error(ErrorKind::kUnsupported, "x509: only support PBKDF2");
}
base::Error UnknownCipher() {
  return base::Error(ErrorKind::kUnsupported, "x509: unknow encryption algorithm");
}
base::Error UnknownPrf() {
  return base::Error(ErrorKind::kUnsupported, "x509: unknown hash algorithm");
}
base::Error InvalidIterationCount() {
  return base::Error(ErrorKind::kInvalidInput, "x509: invalid pbkdf2 iteration count");
}
// The upper limit bounds the work that a key text can demand.
base::Error IterationCountTooLarge() {
  return base::Error(ErrorKind::kTooLarge, "x509: pbkdf2 iteration count too large");
}
base::Error InvalidIvLength() {
  return base::Error(ErrorKind::kInvalidInput, "x509: invalid encryption iv length");
}
// For example 40 bytes, which leave 8 after two AES blocks.
base::Error NotBlockMultiple() {
  return base::Error(ErrorKind::kInvalidInput,
                     "x509: encrypted data is not a multiple of the block size");
}

base::Error RandomSourceFailed() {
  return base::Error(ErrorKind::kInternal, "crypto/rand: random source failed");
}
base::Error KeyDerivationFailed() {
  return base::Error(ErrorKind::kInternal, "pkcs8: key derivation failed");
}
base::Error CipherSetupFailed() {
  return base::Error(ErrorKind::kInternal, "pkcs8: cipher setup failed");
}
// A wrong password does not show up here on decryption, because padding is not checked there.
base::Error CipherFailed() { return base::Error(ErrorKind::kInternal, "pkcs8: cipher failed"); }

}  // namespace keykit::keytext::errors
