// Certificate requests from templates: layout, signature, names kept once, refusals, and
// `openssl req -verify` on the result.
#include "keykit/csr/csr.h"

#include <gtest/gtest.h>

#include <string>

#include "encoding/der.h"
#include "encoding/pem.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/key_text.h"
#include "keykit/openssl_tool.h"
#include "keykit/signature/signature.h"

namespace keykit {
namespace {

namespace der = encoding::der;
using csr::CertificateRequestTemplate;
using hdkey::PrivateKey;
using keykit_test::HexOf;
using keykit_test::KeyOf;

// Makes certificate requests for a fixed SM2 key, from templates written by the openssl tool or
// built in code, and checks them from two sides. Split takes a request apart so that single fields
// can be compared as DER, and the openssl tool confirms that the self-signature holds. The tool
// leaves its files in the fixture's working place, where a later template replaces an earlier one.
// Refusals are compared by their exact error text.
constexpr std::string_view kSm2WithSm3Hex =
    "300a06082a811ccf5501837"
    "5";
constexpr std::string_view kSanOidHex = "0603551d11";

// The parts of a request: the DER of its info, subject, public key, attributes, algorithm
// identifier and signature bytes.
struct Parts {
  // All but the signature keep their tag and length, so they compare directly with other DER. The
  // signature holds only the content of the bit string, which is the form signature::Verify is
  // given.
  base::Bytes info, subject, spki, attributes, algorithm, signature;
};

// Walks the request in its fixed order: info, algorithm, signature, then the fields inside info.
// On bad input it records a failure and returns what it has so far, so later comparisons see empty
// parts instead of a crash.
Parts Split(const std::string& pem) {
  Parts parts;
  auto block = encoding::PemDecode(pem);
  EXPECT_TRUE(block.has_value());
  if (!block.has_value()) return parts;
  EXPECT_EQ(block->label, "CERTIFICATE REQUEST");
  der::Reader top(block->body.bytes());
  auto request = top.ReadConstructed();
  EXPECT_TRUE(request.has_value() && top.empty());
  if (!request.has_value()) return parts;
  auto info = request->ReadAny();
  auto algorithm = request->ReadAny();
  auto signature = request->ReadBitString();
  EXPECT_TRUE(info.has_value() && algorithm.has_value() && signature.has_value() &&
              request->empty());
  if (!info.has_value() || !algorithm.has_value() || !signature.has_value()) return parts;
  parts.info.assign(info->encoding.begin(), info->encoding.end());
  parts.algorithm.assign(algorithm->encoding.begin(), algorithm->encoding.end());
  parts.signature.assign(signature->bytes.begin(), signature->bytes.end());
  der::Reader fields(info->content);
  // The version must be 0. A failed read becomes -1, so it fails the same comparison.
  EXPECT_EQ(fields.ReadInt64().value_or(-1), 0);
  auto subject = fields.ReadAny();
  auto spki = fields.ReadAny();
  auto attributes = fields.ReadAny();
  EXPECT_TRUE(subject.has_value() && spki.has_value() && attributes.has_value() && fields.empty());
  if (!subject.has_value() || !spki.has_value() || !attributes.has_value()) return parts;
  parts.subject.assign(subject->encoding.begin(), subject->encoding.end());
  parts.spki.assign(spki->encoding.begin(), spki->encoding.end());
  parts.attributes.assign(attributes->encoding.begin(), attributes->encoding.end());
  return parts;
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string& haystack, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

class CsrTest : public keykit_test::OpenSslToolTest {
 protected:
  // A request made by the openssl tool from `options` (which name or make its key).
  std::string OpenSslTemplate(const std::string& options) {
    // The options go into the command line as they stand, so values with spaces or shell
    // characters need their own quotes. The subject is the same for every template.
    auto [ok, out] =
        Run("openssl req -new -subj '/C=CN/O=Org/CN=example' " + options + " -out tmpl.csr");
    EXPECT_TRUE(ok) << out;
    return Read("tmpl.csr");
  }
  // Whether openssl accepts the request's self-signature.
  bool OpenSslVerifies(const std::string& csr) {
    Write("out.csr", csr);
    // The identifier is hashed into the SM2 digest, so it must equal the one used in signing; with
    // another one a good signature would not verify.
    auto [ok, out] = Run("openssl req -in out.csr -verify -noout -vfyopt distid:1234567812345678");
    return ok && out.find("verify OK") != std::string::npos;
  }

  // Signs every request here. The tool's templates carry keys of their own, so a request that
  // verifies under this key cannot have kept the template's public key.
  PrivateKey key_ = KeyOf(keykit_test::kScalars[1]);
};

TEST_F(CsrTest, Sm2TemplateKeepsSubjectAndNamesAndSignsWithTheRecord) {
  auto [generated, gen_out] = Run("openssl genpkey -algorithm SM2 -out sm2.pem");
  ASSERT_TRUE(generated) << gen_out;
  std::string tmpl = OpenSslTemplate(
      "-key sm2.pem -sm3 -sigopt distid:1234567812345678 "
      "-addext 'subjectAltName=DNS:a.example,email:x@y.z,IP:10.0.0.1'");
  auto parsed = csr::ParseCertificateRequestTemplate(base::AsBytes(tmpl));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  EXPECT_EQ(parsed->signature_algorithm, csr::SignatureAlgorithm::kSM2WithSM3);
  EXPECT_EQ(parsed->dns_names, std::vector<std::string>{"a.example"});
  EXPECT_EQ(parsed->email_addresses, std::vector<std::string>{"x@y.z"});
  ASSERT_EQ(parsed->ip_addresses.size(), 1u);
  EXPECT_EQ(HexOf(parsed->ip_addresses[0]), "0a000001");
  EXPECT_EQ(parsed->subject.common_name, "example");

  // Two requests from the same inputs show which parts are fixed and which vary: the info must
  // repeat byte for byte, the signature must not.
  auto first = csr::CreateCSRFromTemplatePEM(key_, base::AsBytes(tmpl));
  auto second = csr::CreateCSRFromTemplatePEM(key_, base::AsBytes(tmpl));
  ASSERT_TRUE(first.has_value()) << first.error().text();
  ASSERT_TRUE(second.has_value());
  Parts a = Split(*first);
  Parts b = Split(*second);
  // Compares the whole encoding, so the order of the names and their string types must survive,
  // not just their text.
  EXPECT_EQ(a.subject, Split(tmpl).subject);
  EXPECT_EQ(a.spki, encoding::PemDecode(keytext::GetPrunedPEM(key_.GetPublicKey()))->body.value());
  EXPECT_EQ(HexOf(a.algorithm), kSm2WithSm3Hex);
  EXPECT_EQ(a.info, b.info);
  EXPECT_NE(a.signature, b.signature);
  EXPECT_EQ(Count(HexOf(a.attributes), kSanOidHex), 1u) << "names are not added a second time";

  // The signed message is the complete info encoding, with its tag and length. Verify reports an
  // error apart from a plain mismatch, hence the two checks.
  auto valid = signature::Verify(key_.GetPublicKey(), a.info, a.signature);
  ASSERT_TRUE(valid.has_value()) << valid.error().text();
  EXPECT_TRUE(*valid);
  EXPECT_TRUE(OpenSslVerifies(*first));
}

// The template's algorithm only has to suit an elliptic curve key. RSA is refused, while ECDSA
// templates are accepted whatever their curve or hash and the result is still signed with
// SM2-with-SM3.
TEST_F(CsrTest, AlgorithmSelection) {
  struct Case {
    std::string_view name;
    std::string options;
    std::string_view want_error;  // empty: signed with SM2-with-SM3
  };
  const Case kCases[] = {
      {"RSA", "-newkey rsa:1024 -nodes -keyout k.pem -sha256",
       "x509: requested SignatureAlgorithm does not match private key type"},
      {"ECDSA with SHA-256",
       "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -sha256", ""},
      {"ECDSA with SHA-384 on P-384",
       "-newkey ec -pkeyopt ec_paramgen_curve:P-384 -nodes -keyout k.pem -sha384", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string tmpl = OpenSslTemplate(c.options);
    auto csr = csr::CreateCSRFromTemplatePEM(key_, base::AsBytes(tmpl));
    if (!c.want_error.empty()) {
      ASSERT_FALSE(csr.has_value());
      EXPECT_EQ(csr.error().text(), c.want_error);
      continue;
    }
    ASSERT_TRUE(csr.has_value()) << csr.error().text();
    EXPECT_EQ(HexOf(Split(*csr).algorithm), kSm2WithSm3Hex);
    EXPECT_TRUE(OpenSslVerifies(*csr));
  }

  CertificateRequestTemplate built;
  // The cast puts a number into the template object directly, without any template text being
  // parsed; it must come back as an error.
  built.signature_algorithm = static_cast<csr::SignatureAlgorithm>(999);
  auto unknown = csr::CreateCSRFromTemplateObj(key_, built);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(), "x509: unknown SignatureAlgorithm");
}

TEST_F(CsrTest, BuiltTemplates) {
  CertificateRequestTemplate empty;
  auto bare = csr::CreateCSRFromTemplateObj(key_, empty);
  ASSERT_TRUE(bare.has_value()) << bare.error().text();
  Parts parts = Split(*bare);
  // Without names the attributes field is still written, as a tag with length zero, and the
  // subject is an empty sequence. Split relies on both being present.
  EXPECT_EQ(HexOf(parts.attributes), "a000");
  EXPECT_EQ(HexOf(parts.subject), "3000");
  EXPECT_TRUE(OpenSslVerifies(*bare));

  CertificateRequestTemplate named;
  named.subject.countries = {"CN"};
  named.subject.organizations = {"Org & Co"};
  named.subject.common_name = "example";
  named.dns_names = {"a.example", "b.example"};
  named.ip_addresses = {base::Bytes{127, 0, 0, 1}};
  auto csr = csr::CreateCSRFromTemplateObj(key_, named);
  ASSERT_TRUE(csr.has_value()) << csr.error().text();
  parts = Split(*csr);
  // C as PrintableString, O as UTF8String ("&" is not printable), CN printable.
  EXPECT_EQ(HexOf(parts.subject),
            "3032"
            "310b300906035504061302434e"
            "3111300f060355040a0c084f7267202620436f"
            "3110300e06035504031307"
            "6578616d706c65");
  EXPECT_EQ(Count(HexOf(parts.attributes), kSanOidHex), 1u);
  EXPECT_TRUE(OpenSslVerifies(*csr));
  Write("named.csr", *csr);
  auto [ok, text] = Run("openssl req -in named.csr -noout -text");
  ASSERT_TRUE(ok) << text;
  EXPECT_NE(text.find("DNS:a.example, DNS:b.example, IP Address:127.0.0.1"), std::string::npos)
      << text;
}

TEST_F(CsrTest, TemplateRefusals) {
  std::string good =
      OpenSslTemplate("-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -sha256");
  const base::Bytes body = encoding::PemDecode(good)->body.value();
  base::Bytes with_tail = body;
  // The extra byte lies after the outer sequence, so the request itself stays well formed and only
  // the check for leftover data can object.
  with_tail.push_back(0);
  // Corrupt the P-256 point's last coordinate byte so that it leaves the curve.
  Parts parts = Split(good);
  std::string spki_hex = HexOf(parts.spki);
  std::string bad_point_hex = HexOf(body);
  std::size_t at = bad_point_hex.find(spki_hex);
  ASSERT_NE(at, std::string::npos);
  // The public key encoding ends with the point's Y, so its last hex digit is the lowest digit of
  // Y. Replacing one digit, such as c by 0, keeps every DER length valid, and the failure comes
  // from the point, not the parsing.
  std::size_t last = at + spki_hex.size() - 1;
  bad_point_hex[last] = bad_point_hex[last] == '0' ? '1' : '0';

  struct Case {
    std::string_view name;
    std::string text;
    std::string_view want;
  };
  // Each case gets further than the one before: no PEM block, then an integer where a sequence
  // must start, then a whole request with a byte left over, then a readable request whose key is
  // not a curve point.
  const Case kCases[] = {
      {"no PEM block", "hello", "invalid CSR template"},
      {"not a request", encoding::PemEncode("CERTIFICATE REQUEST", base::Bytes{0x02, 0x01, 0x00}),
       "asn1: structure error: tags don't match (expected 0x30, got 0x02)"},
      {"bytes after the request", encoding::PemEncode("CERTIFICATE REQUEST", with_tail),
       "asn1: syntax error: trailing data"},
      {"point off the curve",
       encoding::PemEncode("CERTIFICATE REQUEST", keykit_test::BytesOfHex(bad_point_hex)),
       "x509: failed to unmarshal elliptic curve point"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto csr = csr::CreateCSRFromTemplatePEM(key_, base::AsBytes(c.text));
    ASSERT_FALSE(csr.has_value());
    EXPECT_EQ(csr.error().text(), c.want);
  }
  // Any label is read like "CERTIFICATE REQUEST".
  auto relabelled = csr::CreateCSRFromTemplatePEM(
      key_, base::AsBytes(encoding::PemEncode("NEW CERTIFICATE REQUEST", body)));
  ASSERT_TRUE(relabelled.has_value()) << relabelled.error().text();
}

}  // namespace
}  // namespace keykit
