// Reading a certificate request as a template: subject, names, attributes, algorithm.
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "encoding/der.h"
#include "encoding/pem.h"
#include "keykit/csr/csr.h"
#include "keykit/csr/errors.h"
#include "keykit/csr/oids.h"
#include "keykit/keytext/errors.h"
#include "keykit/keytext/key_der.h"

namespace keykit::csr {
namespace {

namespace der = encoding::der;
using base::ByteView;
using keytext::kOidEcPublicKey;
using keytext::kOidSm2Curve;

bool Is(ByteView oid, std::span<const std::uint8_t> want) { return std::ranges::equal(oid, want); }

// The readers hand out views into the decoded PEM block, which ends with the parse, so whatever
// the template keeps has to be copied.
base::Bytes Copy(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

struct AlgorithmOid {
  std::span<const std::uint8_t> oid;
  SignatureAlgorithm algorithm;
};

// An OID outside the table is not an error here; it gives kUnknown and the template stays usable.
SignatureAlgorithm AlgorithmOf(ByteView oid) {
  using enum SignatureAlgorithm;
  // RSA-PSS has a single OID for all hashes, with the hash in the parameters, which are not read.
  // Mapping it to the SHA-256 entry is enough, since SelectAlgorithm refuses all three PSS values
  // alike.
  const AlgorithmOid kTable[] = {
      {kOidMD2WithRSA, kMD2WithRSA},           {kOidMD5WithRSA, kMD5WithRSA},
      {kOidSHA1WithRSA, kSHA1WithRSA},         {kOidSHA256WithRSA, kSHA256WithRSA},
      {kOidSHA384WithRSA, kSHA384WithRSA},     {kOidSHA512WithRSA, kSHA512WithRSA},
      {kOidRSAPSS, kSHA256WithRSAPSS},         {kOidDSAWithSHA1, kDSAWithSHA1},
      {kOidDSAWithSHA256, kDSAWithSHA256},     {kOidECDSAWithSHA1, kECDSAWithSHA1},
      {kOidECDSAWithSHA256, kECDSAWithSHA256}, {kOidECDSAWithSHA384, kECDSAWithSHA384},
      {kOidECDSAWithSHA512, kECDSAWithSHA512}, {kOidSM2WithSM3, kSM2WithSM3},
      {kOidSM2WithSHA1, kSM2WithSHA1},         {kOidSM2WithSHA256, kSM2WithSHA256},
  };
  for (const AlgorithmOid& entry : kTable) {
    if (Is(oid, entry.oid)) return entry.algorithm;
  }
  return kUnknown;
}

// The subject's attributes into `name`; only the standard types are kept.
[[nodiscard]] base::Status ReadName(ByteView raw, CertificateName& name) {
  der::Reader top(raw);
  BASE_ASSIGN_OR_RETURN(der::Reader rdns, top.ReadConstructed());
  // The subject must be exactly one element, with no bytes after it.
  if (!top.empty()) return base::Fail(errors::TrailingDataAfterSubject());
  while (!rdns.empty()) {
    BASE_ASSIGN_OR_RETURN(der::Reader rdn, rdns.ReadConstructed(der::kTagSet));
    // An RDN may hold several attributes. They are flattened into the lists, so the grouping
    // survives only in raw_subject.
    while (!rdn.empty()) {
      BASE_ASSIGN_OR_RETURN(der::Reader atv, rdn.ReadConstructed());
      BASE_ASSIGN_OR_RETURN(ByteView oid, atv.ReadOid());
      BASE_ASSIGN_OR_RETURN(der::Element value, atv.ReadAny());
      // Takes the content bytes whatever the string tag is; no character set is converted.
      std::string text(base::AsText(value.content));
      // List fields collect repeated values in order, while a repeated common name or serial
      // number keeps the last one. Types not named here are skipped without an error.
      if (Is(oid, kOidCountry)) name.countries.push_back(text);
      else if (Is(oid, kOidProvince)) name.provinces.push_back(text);
      else if (Is(oid, kOidLocality)) name.localities.push_back(text);
      else if (Is(oid, kOidStreetAddress)) name.street_addresses.push_back(text);
      else if (Is(oid, kOidPostalCode)) name.postal_codes.push_back(text);
      else if (Is(oid, kOidOrganization)) name.organizations.push_back(text);
      else if (Is(oid, kOidOrganizationalUnit)) name.organizational_units.push_back(text);
      else if (Is(oid, kOidCommonName)) name.common_name = text;
      else if (Is(oid, kOidSerialNumber)) name.serial_number = text;
    }
  }
  return {};
}

// These deleters let unique_ptr release the OpenSSL objects on each return path of CheckEcPoint.
struct EcGroupFree {
  void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct EcPointFree {
  void operator()(EC_POINT* point) const { EC_POINT_free(point); }
};

// Named curves whose points a template may carry.
int CurveNid(ByteView oid) {
  // The SM2 curve is missing here because CheckEcPoint handles it before asking for a NID.
  if (Is(oid, kOidP224)) return NID_secp224r1;
  if (Is(oid, kOidP256)) return NID_X9_62_prime256v1;
  if (Is(oid, kOidP384)) return NID_secp384r1;
  if (Is(oid, kOidP521)) return NID_secp521r1;
  return NID_undef;
}

[[nodiscard]] base::Status CheckEcPoint(ByteView curve_oid, ByteView point) {
  const base::Status bad = base::Fail(keytext::errors::BadPoint());
  // 0x04 marks an uncompressed point. Compressed points (02 or 03) and the one-byte point at
  // infinity are refused for every curve, even an unsupported one.
  if (point.empty() || point[0] != 0x04) return bad;
  if (Is(curve_oid, kOidSm2Curve)) {
    // One marker byte, 32 bytes of x and 32 of y. The size has to be checked before the subspans
    // below are taken.
    if (point.size() != 65) return bad;
    curve::AffinePoint p;
    std::ranges::copy(point.subspan(1, 32), p.x.begin());
    std::ranges::copy(point.subspan(33, 32), p.y.begin());
    return curve::IsOnCurve(p) ? base::Status{} : bad;
  }
  int nid = CurveNid(curve_oid);
  if (nid == NID_undef) return base::Fail(errors::UnsupportedCurve());
  std::unique_ptr<EC_GROUP, EcGroupFree> group(EC_GROUP_new_by_curve_name(nid));
  // Declared after the group, so it is freed first. If either allocation fails it is null, and the
  // point is reported as bad.
  std::unique_ptr<EC_POINT, EcPointFree> p(group ? EC_POINT_new(group.get()) : nullptr);
  // OpenSSL checks here that the length fits the curve, such as 65 bytes for P-256 or 97 for
  // P-384, and that the point lies on it.
  if (!p || EC_POINT_oct2point(group.get(), p.get(), point.data(), point.size(), nullptr) != 1) {
    return bad;
  }
  return {};
}

// The content must have at least one byte. DER integers are two's complement, so a set top bit
// means negative: 80 is -128, while 00 80 is 128 and passes.
bool IsPositive(ByteView integer) {
  return integer[0] < 0x80 && !(integer.size() == 1 && integer[0] == 0);
}

// The template's own public key must be well formed for the kinds that are checked.
[[nodiscard]] base::Status CheckPublicKey(ByteView spki) {
  der::Reader top(spki);
  BASE_ASSIGN_OR_RETURN(der::Reader info, top.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(der::Reader algorithm, info.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(ByteView oid, algorithm.ReadOid());
  // Read before the key kind is looked at, so a key of an unchecked kind still needs this outer
  // structure.
  BASE_ASSIGN_OR_RETURN(der::Reader::BitString bits, info.ReadBitString());
  if (Is(oid, kOidRSAEncryption)) {
    der::Reader key(bits.bytes);
    // An RSA key is a SEQUENCE of modulus and exponent inside the bit string. Reader failures from
    // here on are replaced by texts that name the key kind.
    auto seq = key.ReadConstructed();
    if (!seq.has_value()) return base::Fail(errors::BadRsaKey());
    auto n = seq->ReadInteger();
    auto e = seq->ReadInteger();
    if (!n.has_value() || !e.has_value()) return base::Fail(errors::BadRsaKey());
    if (!IsPositive(*n)) return base::Fail(errors::RsaModulusNotPositive());
    if (!IsPositive(*e)) return base::Fail(errors::RsaExponentNotPositive());
    return {};
  }
  if (Is(oid, kOidDSA)) {
    // A DSA key splits its numbers: the public value is in the bit string, and the three
    // parameters p, q and g are in the algorithm field.
    der::Reader key(bits.bytes);
    auto y = key.ReadInteger();
    if (!y.has_value()) return base::Fail(errors::BadDsaKey());
    auto params = algorithm.ReadConstructed();
    if (!params.has_value() || !params->ReadInteger().has_value() ||
        !params->ReadInteger().has_value() || !params->ReadInteger().has_value()) {
      return base::Fail(errors::BadDsaParameters());
    }
    return {};
  }
  if (Is(oid, kOidEcPublicKey)) {
    // Only a named curve is accepted; parameters spelled out as a SEQUENCE are not an OID and fail
    // here.
    auto curve_oid = algorithm.ReadOid();
    if (!curve_oid.has_value()) return base::Fail(errors::BadEcParameters());
    return CheckEcPoint(*curve_oid, bits.bytes);
  }
  return {};  // other key kinds are carried without a check
}

// dNSName, rfc822Name and iPAddress entries of a subjectAltName value.
[[nodiscard]] base::Status ReadSubjectAltName(ByteView value, CertificateRequestTemplate& out) {
  der::Reader top(value);
  auto names = top.ReadConstructed();
  // Bytes after the list make the whole value malformed.
  if (!names.has_value() || !top.empty()) return base::Fail(errors::MalformedSubjectAltName());
  while (!names->empty()) {
    auto name = names->ReadAny();
    if (!name.has_value()) return base::Fail(errors::MalformedSubjectAltName());
    // Both kinds of text are IA5String, which is limited to 7-bit characters.
    auto ascii = [&] {
      return std::ranges::all_of(name->content, [](std::uint8_t b) { return b < 0x80; });
    };
    // The tags match those SubjectAltNameValue writes. Other kinds of name, such as URIs, are
    // passed over without an error.
    if (name->tag == der::ContextTag(2, false)) {
      if (!ascii()) return base::Fail(errors::MalformedDnsName());
      out.dns_names.emplace_back(base::AsText(name->content));
    } else if (name->tag == der::ContextTag(1, false)) {
      if (!ascii()) return base::Fail(errors::MalformedEmailAddress());
      out.email_addresses.emplace_back(base::AsText(name->content));
    } else if (name->tag == der::ContextTag(7, false)) {
      if (name->content.size() != 4 && name->content.size() != 16) {
        return base::Fail(errors::BadIpAddressLength(name->content.size()));
      }
      out.ip_addresses.push_back(Copy(name->content));
    }
  }
  return {};
}

// The extensions of one extension-request value; the subjectAltName fills the names.
[[nodiscard]] base::Status ReadExtensionRequest(ByteView value, CertificateRequestTemplate& out) {
  der::Reader top(value);
  BASE_ASSIGN_OR_RETURN(der::Reader extensions, top.ReadConstructed());
  while (!extensions.empty()) {
    BASE_ASSIGN_OR_RETURN(der::Reader extension, extensions.ReadConstructed());
    BASE_ASSIGN_OR_RETURN(ByteView oid, extension.ReadOid());
    // Tag 0x01 is BOOLEAN, the critical flag. DER omits it when false, so it has to be stepped
    // over only when present.
    if (extension.PeekTag(0x01)) BASE_RETURN_IF_ERROR(extension.Read(0x01));
    BASE_ASSIGN_OR_RETURN(ByteView content, extension.Read(der::kTagOctetString));
    // Other extensions are checked for shape only; ReadPairs is what carries them into the new
    // request.
    if (Is(oid, kOidSubjectAltName)) BASE_RETURN_IF_ERROR(ReadSubjectAltName(content, out));
  }
  return {};
}

// One attribute value as (OID, value) pairs: a SEQUENCE of SEQUENCEs that each start with
// an OID. Everything after the OID is the value, so an extension with a critical flag is
// carried whole. Nothing when the value has another shape.
std::optional<std::vector<OidValue>> ReadPairs(ByteView value) {
  der::Reader top(value);
  auto seq = top.ReadConstructed();
  if (!seq.has_value()) return std::nullopt;
  std::vector<OidValue> pairs;
  while (!seq->empty()) {
    auto pair = seq->ReadConstructed();
    if (!pair.has_value()) return std::nullopt;
    auto oid = pair->ReadOid();
    // An OID with nothing after it is not a pair.
    if (!oid.has_value() || pair->empty()) return std::nullopt;
    // For { OID, TRUE, OCTET STRING } the value is both trailing elements, starting 01 01 FF 04.
    // EncodeAttributes writes them back raw after the OID, so the flag survives.
    pairs.push_back({Copy(*oid), Copy(pair->remaining())});
  }
  return pairs;
}

[[nodiscard]] base::Status ReadAttributes(ByteView content, CertificateRequestTemplate& out) {
  der::Reader attributes(content);
  while (!attributes.empty()) {
    BASE_ASSIGN_OR_RETURN(der::Reader attribute, attributes.ReadConstructed());
    BASE_ASSIGN_OR_RETURN(ByteView oid, attribute.ReadOid());
    BASE_ASSIGN_OR_RETURN(der::Reader values, attribute.ReadConstructed(der::kTagSet));
    CertificateAttribute parsed{Copy(oid), {}};
    // One value of another shape drops the whole attribute, rather than carrying it with some of
    // its values missing. The loop still goes on, so that later extension requests are read.
    bool pairs_only = true;
    while (!values.empty()) {
      BASE_ASSIGN_OR_RETURN(der::Element value, values.ReadAny());
      // Runs before ReadPairs and is strict: a malformed extension request fails the parse,
      // whereas another attribute of an unexpected shape is only left out.
      if (Is(oid, kOidExtensionRequest))
        BASE_RETURN_IF_ERROR(ReadExtensionRequest(value.encoding, out));
      auto pairs = ReadPairs(value.encoding);
      if (!pairs.has_value()) {
        pairs_only = false;
        continue;
      }
      parsed.values.push_back(std::move(*pairs));
    }
    if (pairs_only) out.attributes.push_back(std::move(parsed));
  }
  return {};
}

}  // namespace

base::Result<CertificateRequestTemplate> ParseCertificateRequestTemplate(ByteView template_text) {
  auto block = encoding::PemDecode(base::AsText(template_text));
  if (!block.has_value()) return base::Fail(errors::InvalidTemplate());

  // The readers and views below point into block, so it must stay alive until the function
  // returns.
  der::Reader top(block->body.bytes());
  BASE_ASSIGN_OR_RETURN(der::Reader request, top.ReadConstructed());
  BASE_RETURN_IF_ERROR(top.ExpectEnd());
  BASE_ASSIGN_OR_RETURN(der::Reader info, request.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(der::Reader signature_algorithm, request.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(ByteView algorithm_oid, signature_algorithm.ReadOid());
  // The old signature only has to be a bit string; its value is discarded.
  BASE_RETURN_IF_ERROR(request.ReadBitString());

  CertificateRequestTemplate out;
  out.signature_algorithm = AlgorithmOf(algorithm_oid);
  // The version must be an integer, but its value is not used.
  BASE_RETURN_IF_ERROR(info.ReadInteger());
  BASE_ASSIGN_OR_RETURN(der::Element subject, info.ReadAny());
  BASE_ASSIGN_OR_RETURN(der::Element spki, info.ReadAny());
  // Not guarded by PeekTag as an optional field would be: the attributes element is expected even
  // when it is empty.
  BASE_ASSIGN_OR_RETURN(ByteView attributes, info.Read(der::ContextTag(0, true)));
  // CreateCSRFromTemplateObj prefers this copy over the parsed names. ReadName still runs, so a
  // malformed subject is refused here instead of being copied into a request.
  out.raw_subject = Copy(subject.encoding);
  BASE_RETURN_IF_ERROR(ReadName(subject.encoding, out.subject));
  BASE_RETURN_IF_ERROR(CheckPublicKey(spki.encoding));
  BASE_RETURN_IF_ERROR(ReadAttributes(attributes, out));
  return out;
}

}  // namespace keykit::csr
