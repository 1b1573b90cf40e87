// The certificate request of a key text: the toolkit's template operation behind a
// private-key text, with its texts for the same failures.
#include <gtest/gtest.h>

#include "encoding/der.h"
#include "encoding/pem.h"
#include "keykit/certificate_request.h"
#include "keykit/csr/csr.h"
#include "keykit/csr_test_template.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/key_text.h"

namespace keykit {
namespace {

// Turns a private-key text and a template text into a certificate request and checks it against
// the two steps done by hand: parsing the key, then running the toolkit's template operation.
// Signatures change from call to call, so successes are compared through InfoOf, which cuts out
// the part before the signature. Failures are compared by their error text.
constexpr std::string_view kTemplate = keykit_test::kCsrTemplate;

// The DER of a request's certificationRequestInfo.
base::Bytes InfoOf(const std::string& pem) {
  auto block = encoding::PemDecode(pem);
  // EXPECT rather than ASSERT, because ASSERT cannot return from a function with a result. A bad
  // request records a failure and yields empty bytes, so two bad ones compare equal but the test
  // still fails.
  EXPECT_TRUE(block.has_value());
  if (!block.has_value()) return {};
  encoding::der::Reader outer(block->body.bytes());
  auto request = outer.ReadConstructed();
  EXPECT_TRUE(request.has_value());
  if (!request.has_value()) return {};
  auto info = request->ReadAny();
  EXPECT_TRUE(info.has_value());
  return info.has_value() ? base::Bytes(info->encoding.begin(), info->encoding.end())
                          : base::Bytes{};
}

TEST(CertificateRequestTest, IsTheTemplateOperationOnTheKeyOfTheText) {
  const hdkey::PrivateKey key = keykit_test::KeyOf(keykit_test::kScalars[1]);
  const std::string pri = keykit_test::TextOf(keytext::GetPrunedPEM(key, std::nullopt));
  auto ours = CreateCsr(pri, kTemplate);
  ASSERT_TRUE(ours.has_value()) << ours.error().text();
  auto toolkit = csr::CreateCSRFromTemplatePEM(key, base::AsBytes(kTemplate));
  ASSERT_TRUE(toolkit.has_value());
  EXPECT_EQ(InfoOf(*ours), InfoOf(*toolkit)) << "the same request; only the signatures differ";
  // Guards the comparison above: equal texts would mean that the signature had repeated.
  EXPECT_NE(*ours, *toolkit);
  // The full text of the key gives the same request.
  auto from_full = CreateCsr(keykit_test::TextOf(keytext::GetPEM(key, std::nullopt)), kTemplate);
  ASSERT_TRUE(from_full.has_value());
  EXPECT_EQ(InfoOf(*from_full), InfoOf(*ours));
}

TEST(CertificateRequestTest, FailuresAreTheKeyParsersThenTheTemplateOperations) {
  const hdkey::PrivateKey key = keykit_test::KeyOf(keykit_test::kScalars[1]);
  const std::string pri = keykit_test::TextOf(keytext::GetPrunedPEM(key, std::nullopt));
  const std::string pub = keytext::GetPrunedPEM(key.GetPublicKey());
  const struct {
    const char* name;
    std::string key;
    std::string tmpl;
  } kCases[] = {
      {"no key", "hello", std::string(kTemplate)},
      {"a public key as private", pub, std::string(kTemplate)},
      {"no template", pri, "hello"},
      {"a key as template", pri, pub},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = CreateCsr(c.key, c.tmpl);
    ASSERT_FALSE(got.has_value());
    // Works out the expected text by hand. If the key does not parse, the parser's error must come
    // through unchanged; otherwise the template operation on the parsed key supplies it.
    auto parsed = keytext::ParsePrivateKey(base::AsBytes(c.key), std::nullopt);
    if (!parsed.has_value()) {
      EXPECT_EQ(got.error().text(), parsed.error().text());
      continue;
    }
    auto toolkit = csr::CreateCSRFromTemplatePEM(*parsed, base::AsBytes(c.tmpl));
    ASSERT_FALSE(toolkit.has_value());
    EXPECT_EQ(got.error().text(), toolkit.error().text());
  }
  // The loop would still pass if both sides changed their wording together, so these two fix the
  // words themselves.
  EXPECT_EQ(CreateCsr(pri, "hello").error().text(), "invalid CSR template");
  EXPECT_EQ(CreateCsr("hello", kTemplate).error().text(), "invalid private key PEM");
}

}  // namespace
}  // namespace keykit
