// keykit::DeriveKeyPair, DeriveKeyPairEncrypted and DeriveKeyPairs: the texts read back as
// the derived key, and a range equals its pairs one by one.
#include "keykit/key_pair.h"

#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

TEST(DeriveKeyPairs, EqualsOnePairAtATimeAcrossTheWrap) {
  constexpr std::uint32_t kFrom = 4294967294u;  // 2^32 − 2: hardened, then wrapping to 0 and 1
  const auto pairs = keykit::DeriveKeyPairs(kMnemonic, kFrom, 4);
  ASSERT_TRUE(pairs.has_value()) << pairs.error().text();
  ASSERT_EQ(pairs->size(), 4u);
  const std::uint32_t indexes[] = {4294967294u, 4294967295u, 0u, 1u};
  for (std::size_t i = 0; i < pairs->size(); ++i) {
    SCOPED_TRACE(indexes[i]);
    const IndexedKeyPair& got = (*pairs)[i];
    EXPECT_EQ(got.index, indexes[i]);
    const auto one = keykit::DeriveKeyPair(kMnemonic, indexes[i]);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(got.texts.private_pem.text(), one->private_pem.text());
    EXPECT_EQ(got.texts.public_pem, one->public_pem);
    const auto public_key = keytext::ParsePublicKey(base::AsBytes(one->public_pem));
    ASSERT_TRUE(public_key.has_value());
    EXPECT_EQ(got.address, public_key->GetAddress());
  }
  const auto private_key =
      keytext::ParsePrivateKey((*pairs)[3].texts.private_pem.bytes(), std::nullopt);
  ASSERT_TRUE(private_key.has_value());
  EXPECT_EQ(HexOf(private_key->d()), kChildOneScalar);
}

// The batch route makes a range's pairs on several threads at once, in no fixed order.
TEST(KeyPairRange, PairsMadeOutOfOrderOnThreadsAtOnceEqualTheRange) {
  constexpr std::uint32_t kFrom = 4294967290u;  // the range wraps to 0 after 6 pairs
  constexpr std::int64_t kCount = 24;
  const auto range = KeyPairRange::Open(kMnemonic, kFrom, kCount);
  ASSERT_TRUE(range.has_value()) << range.error().text();
  ASSERT_EQ(range->size(), static_cast<std::size_t>(kCount));
  const auto expected = keykit::DeriveKeyPairs(kMnemonic, kFrom, kCount);
  ASSERT_TRUE(expected.has_value());
  std::vector<std::optional<base::Result<IndexedKeyPair>>> made(range->size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = range->size() - 1 - t; i < range->size(); i -= 4)
        made[i] = range->Pair(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(made[i].has_value() && made[i]->has_value());
    const IndexedKeyPair& got = **made[i];
    EXPECT_EQ(got.index, (*expected)[i].index);
    EXPECT_EQ(got.texts.private_pem.text(), (*expected)[i].texts.private_pem.text());
    EXPECT_EQ(got.texts.public_pem, (*expected)[i].texts.public_pem);
    EXPECT_EQ(got.address, (*expected)[i].address);
  }
  EXPECT_EQ((*expected)[6].index, 0u);
  EXPECT_FALSE(KeyPairRange::Open(kMnemonic, 0, 0).has_value());
}

TEST(DeriveKeyPairs, CountMustBeOneToAThousand) {
  EXPECT_TRUE(keykit::DeriveKeyPairs(kMnemonic, 0, 1).has_value());
  const auto most = keykit::DeriveKeyPairs(kMnemonic, 0, kMaxKeyPairs);
  ASSERT_TRUE(most.has_value());
  EXPECT_EQ(most->size(), 1000u);
  for (const std::int64_t count : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1001},
                                   std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(count);
    const auto pairs = keykit::DeriveKeyPairs(kMnemonic, 0, count);
    ASSERT_FALSE(pairs.has_value());
    EXPECT_EQ(pairs.error().text(), "count must be 1 to 1000, got " + std::to_string(count));
    EXPECT_EQ(pairs.error().kind(),
              count > 0 ? base::ErrorKind::kTooLarge : base::ErrorKind::kInvalidInput);
  }
}

}  // namespace
}  // namespace keykit
