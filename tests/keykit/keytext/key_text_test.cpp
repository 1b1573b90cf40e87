// Key texts: byte-exact layouts of every form, and round trips through the parsers.
#include <gtest/gtest.h>

#include <string>

#include "encoding/base64.h"
#include "encoding/pem.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/key_der.h"
#include "keykit/keytext/key_text.h"

namespace keykit {
namespace {

using hdkey::PrivateKey;
using hdkey::PublicKey;
using keykit_test::CodeOf;
using keykit_test::HexOf;
using keykit_test::KeyOf;
using keykit_test::TextOf;
using keytext::Password;

constexpr std::string_view kAlgorithmHex = "301306072a8648ce3d020106082a811ccf5501822d";

std::string PointHex(const PrivateKey& key) {
  return "04" + HexOf(key.point().x) + HexOf(key.point().y);
}

// The PEM body, or a test failure.
base::Bytes BodyOf(const std::string& pem, std::string_view want_label) {
  auto block = encoding::PemDecode(pem);
  EXPECT_TRUE(block.has_value());
  if (!block.has_value()) return {};
  EXPECT_EQ(block->label, want_label);
  return block->body.value();
}

// `hex` equals `pattern` where every 'x' of the pattern stands for any digit.
bool MatchesMask(std::string_view hex, std::string_view pattern) {
  if (hex.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (pattern[i] != 'x' && pattern[i] != hex[i]) return false;
  }
  return true;
}

std::vector<std::size_t> LineLengths(const std::string& pem) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  while (start < pem.size()) {
    std::size_t lf = pem.find('\n', start);
    if (lf == std::string::npos) break;
    lengths.push_back(lf - start);
    start = lf + 1;
  }
  return lengths;
}

TEST(KeyTextTest, PlainFormsAreByteExact) {
  for (std::string_view d_hex : keykit_test::kScalars) {
    SCOPED_TRACE(d_hex);
    PrivateKey key = KeyOf(d_hex);
    PublicKey pub = key.GetPublicKey();
    const std::string sk_hex = "308193020100" + std::string(kAlgorithmHex) +
                               "0479307702010104"
                               "20" +
                               std::string(d_hex) +
                               "a00a06082a811ccf5501822d"
                               "a144034200" +
                               PointHex(key);
    const std::string pk_hex = "3059" + std::string(kAlgorithmHex) + "034200" + PointHex(key);
    const std::string code_hex = "0420" + std::string(64, 'c');

    const std::string pruned = TextOf(keytext::GetPrunedPEM(key, std::nullopt));
    EXPECT_EQ(pruned.size(), 258u);
    EXPECT_EQ(LineLengths(pruned), (std::vector<std::size_t>{27, 64, 64, 64, 8, 25}));
    EXPECT_EQ(pruned.substr(28, 48), "MIGTAgEAMBMGByqGSM49AgEGCCqBHM9VAYItBHkwdwIBAQQg");
    EXPECT_EQ(HexOf(BodyOf(pruned, "PRIVATE KEY")), sk_hex);

    const std::string pruned_pub = keytext::GetPrunedPEM(pub);
    EXPECT_EQ(pruned_pub.size(), 178u);
    EXPECT_EQ(pruned_pub.substr(27, 36), "MFkwEwYHKoZIzj0CAQYIKoEcz1UBgi0DQgAE");
    EXPECT_EQ(HexOf(BodyOf(pruned_pub, "PUBLIC KEY")), pk_hex);

    const std::string full = TextOf(keytext::GetPEM(key, std::nullopt));
    EXPECT_EQ(full.size(), 320u);
    EXPECT_EQ(HexOf(BodyOf(full, "YW PRIVATE KEY")), "3081bb048196" + sk_hex + code_hex);

    const std::string full_pub = keytext::GetPEM(pub);
    EXPECT_EQ(full_pub.size(), 233u);
    EXPECT_EQ(HexOf(BodyOf(full_pub, "YW PUBLIC KEY")), "307f045b" + pk_hex + code_hex);

    const std::string b64 = TextOf(keytext::GetBase64String(key, std::nullopt));
    EXPECT_EQ(b64, encoding::Base64Encode(keykit_test::BytesOfHex(sk_hex)));
    EXPECT_EQ(keytext::GetBase64String(pub),
              encoding::Base64Encode(keykit_test::BytesOfHex(pk_hex)));

    // Plain texts depend on the key alone.
    const std::string again = TextOf(keytext::GetPrunedPEM(key, std::nullopt));
    EXPECT_EQ(again, pruned);
  }
}

TEST(KeyTextTest, EncryptedFormHasTheFixedLayoutAndFreshSaltAndIv) {
  PrivateKey key = KeyOf(keykit_test::kScalars[1]);
  const Password password = base::AsBytes("secret");
  const std::string first = TextOf(keytext::GetPrunedPEM(key, password));
  const std::string second = TextOf(keytext::GetPrunedPEM(key, password));
  EXPECT_EQ(first.size(), 400u);
  EXPECT_NE(first, second);
  const std::string pattern = std::string("3081fc") +
                              "3057"
                              "06092a864886f70d01050d"
                              "304a"
                              "3029"
                              "06092a864886f70d01050c"
                              "301c"
                              "0408" +
                              std::string(16, 'x') +
                              "02020800"
                              "300c"
                              "06082a864886f70d0207"
                              "0500"
                              "301d"
                              "060960864801650304012a"
                              "0410" +
                              std::string(32, 'x') + "0481a0" + std::string(320, 'x');
  EXPECT_TRUE(MatchesMask(HexOf(BodyOf(first, "PRIVATE KEY")), pattern))
      << HexOf(BodyOf(first, "PRIVATE KEY"));

  const std::string full = TextOf(keytext::GetPEM(key, password));
  const std::string b64 = TextOf(keytext::GetBase64String(key, password));
  EXPECT_EQ(b64.size(), 340u);
}

TEST(KeyTextTest, EveryFormRoundTrips) {
  struct Case {
    std::string_view name;
    Password password;
  };
  const Case kCases[] = {
      {"no password", std::nullopt},
      {"password", base::AsBytes("correct horse")},
      {"empty but present password", base::ByteView()},
  };
  for (std::string_view d_hex : keykit_test::kScalars) {
    PrivateKey key = KeyOf(d_hex);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(d_hex) + " " + std::string(c.name));
      const std::string pruned = TextOf(keytext::GetPrunedPEM(key, c.password));
      const std::string full = TextOf(keytext::GetPEM(key, c.password));
      auto from_pruned = keytext::ParsePrivateKey(base::AsBytes(pruned), c.password);
      auto from_full = keytext::ParsePrivateKey(base::AsBytes(full), c.password);
      ASSERT_TRUE(from_pruned.has_value()) << from_pruned.error().text();
      ASSERT_TRUE(from_full.has_value()) << from_full.error().text();
      EXPECT_EQ(from_pruned->d(), key.d());
      EXPECT_EQ(from_pruned->point(), key.point());
      EXPECT_FALSE(from_pruned->chain_code().has_value());
      EXPECT_EQ(from_full->d(), key.d());
      EXPECT_EQ(CodeOf(from_full->chain_code()), CodeOf(key.chain_code()));
    }
    auto from_pruned =
        keytext::ParsePublicKey(base::AsBytes(keytext::GetPrunedPEM(key.GetPublicKey())));
    auto from_full = keytext::ParsePublicKey(base::AsBytes(keytext::GetPEM(key.GetPublicKey())));
    ASSERT_TRUE(from_pruned.has_value()) << from_pruned.error().text();
    ASSERT_TRUE(from_full.has_value()) << from_full.error().text();
    EXPECT_EQ(from_pruned->point(), key.point());
    EXPECT_FALSE(from_pruned->chain_code().has_value());
    EXPECT_EQ(from_full->point(), key.point());
    EXPECT_EQ(CodeOf(from_full->chain_code()), CodeOf(key.chain_code()));
  }
}

TEST(KeyTextTest, ChainCodeSurvivesPruningAndRelabelling) {
  PrivateKey key = KeyOf(keykit_test::kScalars[1]);
  // A pruned record writes an empty chain code; read back it is present and empty.
  PrivateKey pruned_record = KeyOf(keykit_test::kScalars[1], std::nullopt);
  const std::string full_of_pruned = TextOf(keytext::GetPEM(pruned_record, std::nullopt));
  EXPECT_NE(full_of_pruned.find("-----BEGIN YW PRIVATE KEY-----"), std::string::npos);
  auto read = keytext::ParsePrivateKey(base::AsBytes(full_of_pruned), std::nullopt);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->chain_code().has_value());
  EXPECT_TRUE(read->chain_code()->empty());

  // The body alone decides the form, not the label.
  const std::string pruned = TextOf(keytext::GetPrunedPEM(key, std::nullopt));
  const std::string full = TextOf(keytext::GetPEM(key, std::nullopt));
  auto relabel = [](const std::string& pem, std::string_view label) {
    return encoding::PemEncode(label, encoding::PemDecode(pem).value().body.bytes());
  };
  auto pruned_as_full =
      keytext::ParsePrivateKey(base::AsBytes(relabel(pruned, "YW PRIVATE KEY")), std::nullopt);
  ASSERT_TRUE(pruned_as_full.has_value());
  EXPECT_FALSE(pruned_as_full->chain_code().has_value());
  auto full_as_pruned =
      keytext::ParsePrivateKey(base::AsBytes(relabel(full, "PRIVATE KEY")), std::nullopt);
  ASSERT_TRUE(full_as_pruned.has_value());
  EXPECT_EQ(CodeOf(full_as_pruned->chain_code()), CodeOf(key.chain_code()));

  // Full form with a password: the chain code is in clear, the key is not readable
  // without the password.
  const Password password = base::AsBytes("pw");
  const std::string encrypted_full = TextOf(keytext::GetPEM(key, password));
  const auto block = encoding::PemDecode(encrypted_full);
  ASSERT_TRUE(block.has_value());
  const keytext::HdKeyParts parts = keytext::SplitHdKeyAsn1(block->body.bytes());
  EXPECT_EQ(CodeOf(parts.code), CodeOf(key.chain_code()));
  auto without = keytext::ParsePrivateKey(base::AsBytes(encrypted_full), std::nullopt);
  ASSERT_FALSE(without.has_value());
  EXPECT_EQ(without.error().text(),
            "asn1: structure error: tags don't match (expected 0x02, got 0x30)");
}

}  // namespace
}  // namespace keykit
