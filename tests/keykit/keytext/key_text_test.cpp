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

using keytext::Password;
using hdkey::PrivateKey;
using hdkey::PublicKey;
using keykit_test::HexOf;
using keykit_test::KeyOf;

constexpr std::string_view kAlgorithmHex = "301306072a8648ce3d020106082a811ccf5501822d";

std::string PointHex(const PrivateKey& key) { return "04" + HexOf(key.Key.point.x) + HexOf(key.Key.point.y); }

// The PEM body, or a test failure.
base::Bytes BodyOf(const std::string& pem, std::string_view want_label) {
  auto block = encoding::PemDecode(pem);
  EXPECT_TRUE(block.has_value());
  if (!block.has_value()) return {};
  EXPECT_EQ(block->label, want_label);
  return block->body;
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
                               "0479307702010104" "20" + std::string(d_hex) +
                               "a00a06082a811ccf5501822d" "a144034200" + PointHex(key);
    const std::string pk_hex = "3059" + std::string(kAlgorithmHex) + "034200" + PointHex(key);
    const std::string code_hex = "0420" + std::string(64, 'c');

    auto pruned = keytext::GetPrunedPEM(key, std::nullopt);
    ASSERT_TRUE(pruned.has_value());
    EXPECT_EQ(pruned->size(), 258u);
    EXPECT_EQ(LineLengths(*pruned), (std::vector<std::size_t>{27, 64, 64, 64, 8, 25}));
    EXPECT_EQ(pruned->substr(28, 48), "MIGTAgEAMBMGByqGSM49AgEGCCqBHM9VAYItBHkwdwIBAQQg");
    EXPECT_EQ(HexOf(BodyOf(*pruned, "PRIVATE KEY")), sk_hex);

    const std::string pruned_pub = keytext::GetPrunedPEM(pub);
    EXPECT_EQ(pruned_pub.size(), 178u);
    EXPECT_EQ(pruned_pub.substr(27, 36), "MFkwEwYHKoZIzj0CAQYIKoEcz1UBgi0DQgAE");
    EXPECT_EQ(HexOf(BodyOf(pruned_pub, "PUBLIC KEY")), pk_hex);

    auto full = keytext::GetPEM(key, std::nullopt);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), 320u);
    EXPECT_EQ(HexOf(BodyOf(*full, "YW PRIVATE KEY")), "3081bb048196" + sk_hex + code_hex);

    const std::string full_pub = keytext::GetPEM(pub);
    EXPECT_EQ(full_pub.size(), 233u);
    EXPECT_EQ(HexOf(BodyOf(full_pub, "YW PUBLIC KEY")), "307f045b" + pk_hex + code_hex);

    auto b64 = keytext::GetBase64String(key, std::nullopt);
    ASSERT_TRUE(b64.has_value());
    EXPECT_EQ(*b64, encoding::Base64Encode(keykit_test::BytesOfHex(sk_hex)));
    EXPECT_EQ(keytext::GetBase64String(pub), encoding::Base64Encode(keykit_test::BytesOfHex(pk_hex)));

    // Plain texts depend on the key alone.
    auto again = keytext::GetPrunedPEM(key, std::nullopt);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *pruned);
  }
}

TEST(KeyTextTest, EncryptedFormHasTheFixedLayoutAndFreshSaltAndIv) {
  PrivateKey key = KeyOf(keykit_test::kScalars[1]);
  const Password password = base::ToBytes("secret");
  auto first = keytext::GetPrunedPEM(key, password);
  auto second = keytext::GetPrunedPEM(key, password);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->size(), 400u);
  EXPECT_NE(*first, *second);
  const std::string pattern = std::string("3081fc") + "3057" "06092a864886f70d01050d" "304a"
                              "3029" "06092a864886f70d01050c" "301c" "0408" + std::string(16, 'x') +
                              "02020800" "300c" "06082a864886f70d0207" "0500"
                              "301d" "060960864801650304012a" "0410" + std::string(32, 'x') +
                              "0481a0" + std::string(320, 'x');
  EXPECT_TRUE(MatchesMask(HexOf(BodyOf(*first, "PRIVATE KEY")), pattern))
      << HexOf(BodyOf(*first, "PRIVATE KEY"));

  auto full = keytext::GetPEM(key, password);
  ASSERT_TRUE(full.has_value());
  auto b64 = keytext::GetBase64String(key, password);
  ASSERT_TRUE(b64.has_value());
  EXPECT_EQ(b64->size(), 340u);
}

TEST(KeyTextTest, EveryFormRoundTrips) {
  struct Case {
    std::string_view name;
    Password password;
  };
  const Case kCases[] = {
      {"no password", std::nullopt},
      {"password", base::ToBytes("correct horse")},
      {"empty but present password", base::Bytes{}},
  };
  for (std::string_view d_hex : keykit_test::kScalars) {
    PrivateKey key = KeyOf(d_hex);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(d_hex) + " " + std::string(c.name));
      auto pruned = keytext::GetPrunedPEM(key, c.password);
      auto full = keytext::GetPEM(key, c.password);
      ASSERT_TRUE(pruned.has_value());
      ASSERT_TRUE(full.has_value());
      auto from_pruned = keytext::ParsePrivateKey(base::AsBytes(*pruned), c.password);
      auto from_full = keytext::ParsePrivateKey(base::AsBytes(*full), c.password);
      ASSERT_TRUE(from_pruned.has_value()) << from_pruned.error().text();
      ASSERT_TRUE(from_full.has_value()) << from_full.error().text();
      EXPECT_EQ(from_pruned->Key.d, key.Key.d);
      EXPECT_EQ(from_pruned->Key.point, key.Key.point);
      EXPECT_FALSE(from_pruned->Code.has_value());
      EXPECT_EQ(from_full->Key.d, key.Key.d);
      EXPECT_EQ(from_full->Code, key.Code);
    }
    auto from_pruned = keytext::ParsePublicKey(base::AsBytes(keytext::GetPrunedPEM(key.GetPublicKey())));
    auto from_full = keytext::ParsePublicKey(base::AsBytes(keytext::GetPEM(key.GetPublicKey())));
    ASSERT_TRUE(from_pruned.has_value()) << from_pruned.error().text();
    ASSERT_TRUE(from_full.has_value()) << from_full.error().text();
    EXPECT_EQ(from_pruned->Key.point, key.Key.point);
    EXPECT_FALSE(from_pruned->Code.has_value());
    EXPECT_EQ(from_full->Key.point, key.Key.point);
    EXPECT_EQ(from_full->Code, key.Code);
  }
}

TEST(KeyTextTest, ChainCodeSurvivesPruningAndRelabelling) {
  PrivateKey key = KeyOf(keykit_test::kScalars[1]);
  // A pruned record writes an empty chain code; read back it is present and empty.
  PrivateKey pruned_record = KeyOf(keykit_test::kScalars[1], std::nullopt);
  auto full_of_pruned = keytext::GetPEM(pruned_record, std::nullopt);
  ASSERT_TRUE(full_of_pruned.has_value());
  EXPECT_NE(full_of_pruned->find("-----BEGIN YW PRIVATE KEY-----"), std::string::npos);
  auto read = keytext::ParsePrivateKey(base::AsBytes(*full_of_pruned), std::nullopt);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->Code.has_value());
  EXPECT_TRUE(read->Code->empty());

  // The body alone decides the form, not the label.
  auto pruned = keytext::GetPrunedPEM(key, std::nullopt);
  auto full = keytext::GetPEM(key, std::nullopt);
  ASSERT_TRUE(pruned.has_value());
  ASSERT_TRUE(full.has_value());
  auto relabel = [](const std::string& pem, std::string_view label) {
    return encoding::PemEncode(label, encoding::PemDecode(pem).value().body);
  };
  auto pruned_as_full = keytext::ParsePrivateKey(
      base::AsBytes(relabel(*pruned, "YW PRIVATE KEY")), std::nullopt);
  ASSERT_TRUE(pruned_as_full.has_value());
  EXPECT_FALSE(pruned_as_full->Code.has_value());
  auto full_as_pruned =
      keytext::ParsePrivateKey(base::AsBytes(relabel(*full, "PRIVATE KEY")), std::nullopt);
  ASSERT_TRUE(full_as_pruned.has_value());
  EXPECT_EQ(full_as_pruned->Code, key.Code);

  // Full form with a password: the chain code is in clear, the key is not readable
  // without the password.
  const Password password = base::ToBytes("pw");
  auto encrypted_full = keytext::GetPEM(key, password);
  ASSERT_TRUE(encrypted_full.has_value());
  auto parts = keytext::SplitHDKeyASN1(encoding::PemDecode(*encrypted_full).value().body);
  EXPECT_EQ(parts.code, key.Code);
  auto without = keytext::ParsePrivateKey(base::AsBytes(*encrypted_full), std::nullopt);
  ASSERT_FALSE(without.has_value());
  EXPECT_EQ(without.error().text(), "asn1: structure error: tags don't match (expected 0x02, got 0x30)");
}

}  // namespace
}  // namespace keykit
