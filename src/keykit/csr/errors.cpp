/*
 * Builds the error values for making certificate requests and reading templates, each a text
 * paired with a kind. Input that is malformed gets kInvalidInput, while an algorithm or curve that
 * is recognizable but not served gets kUnsupported. The functions only build the value; callers
 * wrap it with base::Fail.
 */
#include "keykit/csr/errors.h"

#include <string>

namespace keykit::csr::errors {
namespace {

using base::ErrorKind;

base::Error Invalid(const char* text) { return base::Error(ErrorKind::kInvalidInput, text); }

}  // namespace

base::Error AlgorithmDoesNotMatchKey() {
  return base::Error(ErrorKind::kUnsupported,
                     "x509: requested SignatureAlgorithm does not match private key type");
}
// Meant for enum values set by a caller: the template parser maps an OID it does not recognize to
// kUnknown, which is accepted.
base::Error UnknownAlgorithm() {
  return base::Error(ErrorKind::kUnsupported, "x509: unknown SignatureAlgorithm");
}

base::Error InvalidTemplate() { return Invalid("invalid CSR template"); }
base::Error TrailingDataAfterSubject() {
  return Invalid("x509: trailing data after X.509 Subject");
}
// Unsupported rather than invalid, because the curve OID was readable and the point on it was not
// examined.
base::Error UnsupportedCurve() {
  return base::Error(ErrorKind::kUnsupported, "x509: unsupported elliptic curve");
}
base::Error BadRsaKey() { return Invalid("x509: failed to parse RSA public key"); }
base::Error RsaModulusNotPositive() {
  return Invalid("x509: RSA modulus is not a positive number");
}
base::Error RsaExponentNotPositive() {
  return Invalid("x509: RSA public exponent is not a positive number");
}
base::Error BadDsaKey() { return Invalid("x509: failed to parse DSA public key"); }
base::Error BadDsaParameters() { return Invalid("x509: failed to parse DSA parameters"); }
base::Error BadEcParameters() {
  return Invalid("x509: failed to parse ECDSA parameters as named curve");
}
base::Error MalformedSubjectAltName() { return Invalid("x509: malformed subjectAltName"); }
base::Error MalformedDnsName() { return Invalid("x509: SAN dNSName is malformed"); }
base::Error MalformedEmailAddress() { return Invalid("x509: SAN rfc822Name is malformed"); }
// The length is in bytes; an entry of 5 bytes ends the text with "length 5".
base::Error BadIpAddressLength(std::size_t length) {
  return base::Error(ErrorKind::kInvalidInput,
                     "x509: cannot parse IP address of length " + std::to_string(length));
}

}  // namespace keykit::csr::errors
