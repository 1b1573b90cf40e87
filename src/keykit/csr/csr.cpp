// Certificate requests made from a template and signed with SM2-with-SM3.
#include "keykit/csr/csr.h"

#include <algorithm>
#include <span>

#include "encoding/der.h"
#include "encoding/pem.h"
#include "keykit/csr/errors.h"
#include "keykit/csr/oids.h"
#include "keykit/keytext/key_der.h"
#include "keykit/signature/signature.h"

namespace keykit::csr {
namespace {

namespace der = encoding::der;
using base::ByteView;

constexpr std::string_view kPemLabel = "CERTIFICATE REQUEST";

// Compares length as well as bytes, so an OID that is only a prefix of another does not match.
bool Is(ByteView oid, std::span<const std::uint8_t> want) { return std::ranges::equal(oid, want); }

// The algorithm the new request is signed with, or the refusal.
[[nodiscard]] base::Status SelectAlgorithm(SignatureAlgorithm algorithm) {
  using enum SignatureAlgorithm;
  // There is no default label: a value cast from outside the enum matches no case and reaches the
  // failure after the switch. kUnknown is accepted because the new signature does not depend on
  // the template's algorithm.
  switch (algorithm) {
    case kUnknown:
    case kSM2WithSM3:
    // The key can only make SM2 signatures over SM3; naming the template's algorithm would
    // give a request whose signature does not verify, so these are signed as SM2-with-SM3.
    case kSM2WithSHA1:
    case kSM2WithSHA256:
    case kECDSAWithSHA1:
    case kECDSAWithSHA256:
    case kECDSAWithSHA384:
    case kECDSAWithSHA512: return {};
    case kMD2WithRSA:
    case kMD5WithRSA:
    case kSHA1WithRSA:
    case kSHA256WithRSA:
    case kSHA384WithRSA:
    case kSHA512WithRSA:
    case kSHA256WithRSAPSS:
    case kSHA384WithRSAPSS:
    case kSHA512WithRSAPSS:
    case kDSAWithSHA1:
    case kDSAWithSHA256: return base::Fail(errors::AlgorithmDoesNotMatchKey());
  }
  return base::Fail(errors::UnknownAlgorithm());
}

// SET OF: the encodings in DER order.
base::Bytes SetOf(std::vector<base::Bytes> elements) {
  // DER orders a SET OF by the encoded bytes of its elements, so the same values give the same
  // output whatever order they arrive in.
  std::ranges::sort(elements);
  der::Writer set;
  for (const base::Bytes& element : elements) set.AddRaw(element);
  return der::EncodeElement(der::kTagSet, set.bytes());
}

// The PrintableString alphabet. '@', '*', '_' and '&' are outside it; an empty text passes.
bool IsPrintable(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
  });
}

// The value must already be a complete DER element, since it is added with no tag or length of its
// own.
base::Bytes AttributeTypeAndValue(ByteView oid, ByteView value_element) {
  der::Writer atv;
  atv.AddOid(oid);
  atv.AddRaw(value_element);
  return der::EncodeElement(der::kTagSequence, atv.bytes());
}

// "Example Ltd" becomes a PrintableString; "a@b" becomes a UTF8String because of the '@'.
base::Bytes StringValue(std::string_view text) {
  return der::EncodeElement(IsPrintable(text) ? der::kTagPrintableString : der::kTagUtf8String,
                            base::AsBytes(text));
}

// The subject as an RDNSequence: one RDN per non-empty standard type, then one per extra
// name; a type that is also among the extra names is written only there.
base::Bytes EncodeName(const CertificateName& name) {
  der::Writer rdns;
  auto add = [&](std::span<const std::uint8_t> oid, const std::vector<std::string>& values) {
    if (values.empty()) return;
    bool in_extra =
        std::ranges::any_of(name.extra_names, [&](const OidValue& e) { return Is(e.oid, oid); });
    if (in_extra) return;
    std::vector<base::Bytes> atvs;
    for (const std::string& value : values)
      atvs.push_back(AttributeTypeAndValue(oid, StringValue(value)));
    // All values of one type share one RDN: two organizations give a single SET with two entries.
    rdns.AddRaw(SetOf(std::move(atvs)));
  };
  // Turns an empty text into an empty list, so that an unset single field is left out just as an
  // empty list field is.
  auto single = [](const std::string& value) {
    return value.empty() ? std::vector<std::string>{} : std::vector<std::string>{value};
  };
  // The order of these calls is the order of the RDNs in the encoded subject.
  add(kOidCountry, name.countries);
  add(kOidProvince, name.provinces);
  add(kOidLocality, name.localities);
  add(kOidStreetAddress, name.street_addresses);
  add(kOidPostalCode, name.postal_codes);
  add(kOidOrganization, name.organizations);
  add(kOidOrganizationalUnit, name.organizational_units);
  add(kOidCommonName, single(name.common_name));
  add(kOidSerialNumber, single(name.serial_number));
  for (const OidValue& extra : name.extra_names) {
    // Each extra name gets an RDN of its own, even when two have the same type, and its value is
    // written as given.
    rdns.AddRaw(SetOf({AttributeTypeAndValue(extra.oid, extra.value)}));
  }
  return der::EncodeElement(der::kTagSequence, rdns.bytes());
}

// GeneralNames of the template's names: DNS names, then e-mail addresses, then IPs.
base::Bytes SubjectAltNameValue(const CertificateRequestTemplate& tmpl) {
  der::Writer names;
  // The numbers are the GeneralName choices: 2 for dNSName, 1 for rfc822Name, 7 for iPAddress. The
  // tags are implicit, so they replace the string type's own tag and the content is the bare
  // bytes.
  for (const std::string& dns : tmpl.dns_names)
    names.Add(der::ContextTag(2, false), base::AsBytes(dns));
  for (const std::string& email : tmpl.email_addresses) {
    names.Add(der::ContextTag(1, false), base::AsBytes(email));
  }
  for (const base::Bytes& ip : tmpl.ip_addresses) names.Add(der::ContextTag(7, false), ip);
  return der::EncodeElement(der::kTagSequence, names.bytes());
}

// The template's attributes with the extensions that its extension request lacks added.
std::vector<CertificateAttribute> AttributesWithExtensions(const CertificateRequestTemplate& tmpl) {
  std::vector<CertificateExtension> extensions;
  bool has_names =
      !tmpl.dns_names.empty() || !tmpl.email_addresses.empty() || !tmpl.ip_addresses.empty();
  // A subjectAltName given as an extra extension takes precedence over the name lists; adding both
  // would put the same extension in twice.
  bool san_given = std::ranges::any_of(tmpl.extra_extensions, [](const CertificateExtension& e) {
    return Is(e.oid, kOidSubjectAltName);
  });
  if (has_names && !san_given) {
    extensions.push_back({base::Bytes(std::begin(kOidSubjectAltName), std::end(kOidSubjectAltName)),
                          false, SubjectAltNameValue(tmpl)});
  }
  extensions.insert(extensions.end(), tmpl.extra_extensions.begin(), tmpl.extra_extensions.end());

  std::vector<CertificateAttribute> attributes = tmpl.attributes;
  if (extensions.empty()) return attributes;

  // Extensions already present in the template's own request keep the template's value. A parsed
  // template with a subjectAltName has it both in the name lists and in its attributes: the one
  // built above is found here and dropped, and the carried one stays.
  std::vector<base::Bytes> specified;
  for (const CertificateAttribute& attribute : tmpl.attributes) {
    if (!Is(attribute.oid, kOidExtensionRequest)) continue;
    for (const auto& value : attribute.values) {
      for (const OidValue& pair : value) specified.push_back(pair.oid);
    }
  }
  std::vector<OidValue> pairs;
  for (const CertificateExtension& extension : extensions) {
    if (std::ranges::find(specified, extension.oid) != specified.end()) continue;
    pairs.push_back({extension.oid, der::EncodeElement(der::kTagOctetString, extension.value)});
  }
  // New extensions join the first value of the first extension request that has one, so the
  // request does not end up with two such attributes.
  for (CertificateAttribute& attribute : attributes) {
    if (!Is(attribute.oid, kOidExtensionRequest) || attribute.values.empty()) continue;
    attribute.values[0].insert(attribute.values[0].end(), pairs.begin(), pairs.end());
    return attributes;
  }
  // Reached only when no extension request has a value. Nothing was specified then, so pairs holds
  // every extension and is not empty.
  attributes.push_back(
      {base::Bytes(std::begin(kOidExtensionRequest), std::end(kOidExtensionRequest)),
       {std::move(pairs)}});
  return attributes;
}

// [0] IMPLICIT: each attribute as SEQUENCE { OID, SET { SEQUENCE { SEQUENCE { OID, value } … } … }
// }.
base::Bytes EncodeAttributes(const std::vector<CertificateAttribute>& attributes) {
  // An empty list still gives the element A0 00, because the attributes field of a PKCS #10
  // request is not optional. Attributes keep their given order; only the values inside each one
  // are sorted.
  der::Writer all;
  for (const CertificateAttribute& attribute : attributes) {
    std::vector<base::Bytes> values;
    for (const auto& value : attribute.values) {
      der::Writer pairs;
      for (const OidValue& pair : value) pairs.AddRaw(AttributeTypeAndValue(pair.oid, pair.value));
      values.push_back(der::EncodeElement(der::kTagSequence, pairs.bytes()));
    }
    der::Writer encoded;
    encoded.AddOid(attribute.oid);
    encoded.AddRaw(SetOf(std::move(values)));
    all.Add(der::kTagSequence, encoded);
  }
  return der::EncodeElement(der::ContextTag(0, true), all.bytes());
}

}  // namespace

base::Result<std::string> CreateCSRFromTemplateObj(const hdkey::PrivateKey& key,
                                                   const CertificateRequestTemplate& tmpl) {
  // Refused before anything is encoded or signed.
  BASE_RETURN_IF_ERROR(SelectAlgorithm(tmpl.signature_algorithm));

  der::Writer info;
  // Version 0 is how PKCS #10 writes v1.
  info.AddInteger(0);
  // A raw subject goes in byte for byte, which keeps its string types, its RDN grouping and the
  // attribute types that CertificateName has no field for.
  info.AddRaw(tmpl.raw_subject.empty() ? EncodeName(tmpl.subject) : tmpl.raw_subject);
  // The public key comes from the signing key, not from the template; otherwise the signature
  // could not be verified with the key in the request.
  info.AddRaw(keytext::SubjectPublicKeyInfoDer(key.point()));
  info.AddRaw(EncodeAttributes(AttributesWithExtensions(tmpl)));
  base::Bytes info_der = der::EncodeElement(der::kTagSequence, info.bytes());

  // The signature covers exactly these bytes, and the same buffer is embedded below. Any change to
  // info_der between the two steps would break verification.
  BASE_ASSIGN_OR_RETURN(base::Bytes signature, signature::Sign(key, info_der));

  der::Writer algorithm;
  algorithm.AddOid(kOidSM2WithSM3);
  der::Writer request;
  // PKCS #10 fixes this order: the signed info, the algorithm, then the signature as a BIT STRING.
  request.AddRaw(info_der);
  request.Add(der::kTagSequence, algorithm);
  request.AddBitString(signature);
  return encoding::PemEncode(kPemLabel, der::EncodeElement(der::kTagSequence, request.bytes()));
}

base::Result<std::string> CreateCSRFromTemplatePEM(const hdkey::PrivateKey& key,
                                                   ByteView template_text) {
  BASE_ASSIGN_OR_RETURN(CertificateRequestTemplate tmpl,
                        ParseCertificateRequestTemplate(template_text));
  return CreateCSRFromTemplateObj(key, tmpl);
}

}  // namespace keykit::csr
