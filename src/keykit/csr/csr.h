// Certificate signing requests (PKCS #10) made from a template: the template's subject,
// names and attributes with the record's own public key, signed with SM2-with-SM3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "keykit/hdkey/keys.h"

namespace keykit::csr {

// The signature algorithm a template names. Values outside this list are refused with
// "x509: unknown SignatureAlgorithm".
enum class SignatureAlgorithm : int {
  kUnknown = 0,
  kMD2WithRSA,
  kMD5WithRSA,
  kSHA1WithRSA,
  kSHA256WithRSA,
  kSHA384WithRSA,
  kSHA512WithRSA,
  kSHA256WithRSAPSS,
  kSHA384WithRSAPSS,
  kSHA512WithRSAPSS,
  kDSAWithSHA1,
  kDSAWithSHA256,
  kECDSAWithSHA1,
  kECDSAWithSHA256,
  kECDSAWithSHA384,
  kECDSAWithSHA512,
  kSM2WithSM3,
  kSM2WithSHA1,
  kSM2WithSHA256,
};

// An OID as its DER content bytes, with a value as one or more complete DER elements.
struct OidValue {
  base::Bytes oid;
  base::Bytes value;
};

// A subject as attribute lists; used only when the template has no raw subject.
struct CertificateName {
  std::vector<std::string> countries, provinces, localities, street_addresses, postal_codes,
      organizations, organizational_units;
  std::string common_name, serial_number;
  std::vector<OidValue> extra_names;  // value: one DER string element
};

struct CertificateExtension {
  base::Bytes oid;
  bool critical = false;
  base::Bytes value;  // the extension's content octets
};

// An attribute: its type and values, each value a list of (OID, value) pairs.
struct CertificateAttribute {
  base::Bytes oid;
  std::vector<std::vector<OidValue>> values;
};

struct CertificateRequestTemplate {
  SignatureAlgorithm signature_algorithm = SignatureAlgorithm::kUnknown;
  base::Bytes raw_subject;  // DER of the subject Name, or empty
  CertificateName subject;
  std::vector<std::string> dns_names;
  std::vector<std::string> email_addresses;
  std::vector<base::Bytes> ip_addresses;  // 4 bytes for IPv4, 16 for IPv6
  std::vector<CertificateExtension> extra_extensions;
  std::vector<CertificateAttribute> attributes;
};

// Reads the first PEM block of `template_text` (any label) as a certificate request. Fails
// with "invalid CSR template" when there is no block, with the DER reader's text for
// malformed DER or bytes after the request, "x509: trailing data after X.509 Subject", or a
// text naming a malformed public key or subjectAltName. The template's signature is not
// checked.
[[nodiscard]] base::Result<CertificateRequestTemplate> ParseCertificateRequestTemplate(
    base::ByteView template_text);

// The new request as PEM text ("CERTIFICATE REQUEST"), signed by `key` with SM2-with-SM3
// and the user ID "1234567812345678". Templates signed with RSA or DSA fail with
// "x509: requested SignatureAlgorithm does not match private key type"; templates naming
// SM2 with SHA-1/SHA-256 or ECDSA are signed with SM2-with-SM3 and say so, since the key can
// make no other signature that would verify. `key` may be pruned.
[[nodiscard]] base::Result<std::string> CreateCSRFromTemplateObj(
    const hdkey::PrivateKey& key, const CertificateRequestTemplate& tmpl);

// ParseCertificateRequestTemplate then CreateCSRFromTemplateObj; the first error is returned.
[[nodiscard]] base::Result<std::string> CreateCSRFromTemplatePEM(const hdkey::PrivateKey& key,
                                                                 base::ByteView template_text);

}  // namespace keykit::csr
