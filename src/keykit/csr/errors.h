// Every failure text of certificate requests and their templates, with its kind.
#pragma once

#include <cstddef>

#include "base/result.h"

namespace keykit::csr::errors {

// Making a request.
base::Error AlgorithmDoesNotMatchKey();  // "x509: requested SignatureAlgorithm does not match ..."
base::Error UnknownAlgorithm();  // "x509: unknown SignatureAlgorithm"

// Reading a template.
base::Error InvalidTemplate();  // "invalid CSR template": no PEM block
base::Error TrailingDataAfterSubject();  // "x509: trailing data after X.509 Subject"
base::Error UnsupportedCurve();  // "x509: unsupported elliptic curve"
base::Error BadRsaKey();  // "x509: failed to parse RSA public key"
base::Error RsaModulusNotPositive();  // "x509: RSA modulus is not a positive number"
base::Error RsaExponentNotPositive();  // "x509: RSA public exponent is not a positive number"
base::Error BadDsaKey();  // "x509: failed to parse DSA public key"
base::Error BadDsaParameters();  // "x509: failed to parse DSA parameters"
base::Error BadEcParameters();  // "x509: failed to parse ECDSA parameters as named curve"
base::Error MalformedSubjectAltName();  // "x509: malformed subjectAltName"
base::Error MalformedDnsName();  // "x509: SAN dNSName is malformed"
base::Error MalformedEmailAddress();  // "x509: SAN rfc822Name is malformed"
base::Error BadIpAddressLength(std::size_t length);  // "x509: cannot parse IP address of length N"

}  // namespace keykit::csr::errors
