// Every failure text of the key texts and PBES2, with its kind.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/result.h"

namespace keykit::keytext::errors {

// Reading key texts.
base::Error InvalidPrivateKeyPem();  // "invalid private key PEM": no PEM block
base::Error InvalidPublicKeyPem();   // "invalid public key PEM"
base::Error NotSm2Curve();           // "x509: not sm2 elliptic curve"
// "x509: failed to parse SM2 private key: " before the DER reader's text.
base::Error BadEcPrivateKey(base::Error der_error);
base::Error InvalidPrivateKeyValue();  // "x509: invalid elliptic curve private key value"
base::Error BadPoint();                // "x509: failed to unmarshal elliptic curve point"
base::Error IncorrectPassword();       // "pkcs8: incorrect password"

// Reading account keys.
// "invalid account key: <n> characters, at most <limit>" (kTooLarge).
base::Error AccountKeyLength(std::size_t size, std::size_t limit);
// "invalid account key: " before the Base58Check decoder's text.
base::Error InvalidAccountKey(base::Error decoder_error);
// "invalid account key: <n> bytes, want 78".
base::Error AccountKeySize(std::size_t size, std::size_t want);
// "account key is not an SM2 public key: version <8 hex digits>" (kUnsupported).
base::Error NotSm2PublicAccountKey(base::ByteView version);
// "invalid account key: its public key is not a point of the SM2 curve".
base::Error AccountKeyPoint();

// PBES2 structures.
base::Error UnknownFormat();                // "x509: unknown format"
base::Error NotPbes2();                     // "x509: only support PBES2"
base::Error NotPbkdf2();                    // "x509: only support PBKDF2"
base::Error UnknownCipher();                // "x509: unknow encryption algorithm"
base::Error UnknownPrf();                   // "x509: unknown hash algorithm"
base::Error InvalidIterationCount();        // "x509: invalid pbkdf2 iteration count"
base::Error IterationCountTooLarge();       // "x509: pbkdf2 iteration count too large"
base::Error InvalidIvLength();              // "x509: invalid encryption iv length"
base::Error NotBlockMultiple();             // "x509: encrypted data is not a multiple of ..."

// Failures of the platform: the random source or the cipher.
base::Error RandomSourceFailed();  // "crypto/rand: random source failed"
base::Error KeyDerivationFailed();  // "pkcs8: key derivation failed"
base::Error CipherSetupFailed();    // "pkcs8: cipher setup failed"
base::Error CipherFailed();         // "pkcs8: cipher failed"

}  // namespace keykit::keytext::errors
