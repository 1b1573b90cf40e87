// keykit::DeriveKeyPair and DeriveKeyPairEncrypted: the texts read back as the derived key.
#include "keykit/key_pair.h"

#include "keykit/hdkey/keys.h"
#include "keykit/test_util.h"

namespace keykit {
namespace {

using keykit_test::HexOf;

constexpr std::string_view kMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "ability";
// 66/0/0/0/1 below kMnemonic's master key (see golden_vectors_test.cpp).
constexpr std::string_view kChildOneScalar =
    "ba2f19ffaf1b81ecedfc7bfd164cc95032159ec104c90ca16c348f361e50bb9d";

TEST(DeriveKeyPair, TextsHoldThePrunedDerivedKey) {
  const auto pair = keykit::DeriveKeyPair(kMnemonic, 1);
  ASSERT_TRUE(pair.has_value()) << pair.error().text();
  EXPECT_TRUE(pair->private_pem.text().starts_with("-----BEGIN PRIVATE KEY-----\n"))
      << pair->private_pem.text();
  EXPECT_TRUE(pair->public_pem.starts_with("-----BEGIN PUBLIC KEY-----\n")) << pair->public_pem;
  const auto private_key = keytext::ParsePrivateKey(pair->private_pem.bytes(), std::nullopt);
  const auto public_key = keytext::ParsePublicKey(base::AsBytes(pair->public_pem));
  ASSERT_TRUE(private_key.has_value()) << private_key.error().text();
  ASSERT_TRUE(public_key.has_value()) << public_key.error().text();
  EXPECT_EQ(HexOf(private_key->d()), kChildOneScalar);
  EXPECT_EQ(public_key->point(), private_key->point());
  EXPECT_FALSE(private_key->chain_code().has_value());
  EXPECT_FALSE(public_key->chain_code().has_value());

  const auto again = keykit::DeriveKeyPair(kMnemonic, 1);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->private_pem.text(), pair->private_pem.text());
  EXPECT_EQ(again->public_pem, pair->public_pem);
}

TEST(DeriveKeyPairEncrypted, PasswordEncryptsOnlyThePrivateText) {
  const keytext::Password password = base::AsBytes("pw");
  const auto plain = keykit::DeriveKeyPair(kMnemonic, 1);
  const auto encrypted = keykit::DeriveKeyPairEncrypted(kMnemonic, 1, password);
  ASSERT_TRUE(plain.has_value() && encrypted.has_value());
  EXPECT_NE(encrypted->private_pem.text(), plain->private_pem.text());
  EXPECT_EQ(encrypted->public_pem, plain->public_pem);
  const auto key = keytext::ParsePrivateKey(encrypted->private_pem.bytes(), password);
  ASSERT_TRUE(key.has_value()) << key.error().text();
  EXPECT_EQ(HexOf(key->d()), kChildOneScalar);
}

}  // namespace
}  // namespace keykit
