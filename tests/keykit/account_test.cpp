// Watch-only derivation: the account key of a mnemonic gives, from its public key alone,
// exactly the public keys and addresses of DeriveKeyPairs; ranges that need the private key,
// and counts outside the limit, are refused before any work.
#include <gtest/gtest.h>

#include "keykit/account.h"
#include "keykit/key_pair.h"
#include "keykit/key_test_util.h"
#include "keykit/keytext/account_key.h"

namespace keykit {
namespace {

constexpr std::string_view kMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ability";

// Derives the same ranges from the account key text and from the mnemonic, and requires equal
// results entry by entry.
TEST(AccountTest, AddressesEqualTheKeyPairsOfTheirIndexes) {
  auto account_key = DeriveAccountKey(kMnemonic);
  ASSERT_TRUE(account_key.has_value()) << account_key.error().text();
  // The second range ends at 2147483600 + 47 = 2147483647, the last index a public key can derive.
  for (const auto& [from, count] :
       {std::pair<std::uint32_t, std::int64_t>{0, 40}, {2147483600, 48}, {7, 1}}) {
    SCOPED_TRACE(from);
    auto addresses = DeriveAddresses(*account_key, from, count);
    ASSERT_TRUE(addresses.has_value()) << addresses.error().text();
    auto pairs = DeriveKeyPairs(kMnemonic, from, count);
    ASSERT_TRUE(pairs.has_value());
    ASSERT_EQ(addresses->size(), pairs->size());
    for (std::size_t i = 0; i < pairs->size(); ++i) {
      EXPECT_EQ((*addresses)[i].index, (*pairs)[i].index);
      EXPECT_EQ((*addresses)[i].public_pem, (*pairs)[i].texts.public_pem);
      EXPECT_EQ((*addresses)[i].address, (*pairs)[i].address);
    }
  }
}

// Parses the account key back and compares it with a key derived directly from the master key, so
// both the recorded position and the key material are checked.
TEST(AccountTest, AccountKeyRecordsItsPlace) {
  auto text = DeriveAccountKey(kMnemonic);
  ASSERT_TRUE(text.has_value());
  auto account = keytext::ParseAccountKey(*text);
  ASSERT_TRUE(account.has_value()) << account.error().text();
  EXPECT_EQ(account->place.depth, 4);
  EXPECT_EQ(account->place.child_number, 0u);
  const auto master = hdkey::CreateMasterKey(kMnemonic);
  // These three steps lead to the parent at depth 3, and the account key is its child 0 at depth
  // 4. The fingerprint must therefore be that of the parent's public key, not of the account key
  // itself.
  const std::uint32_t parent_path[] = {66, 0, 0};
  auto parent = master.first.DeriveKeyPairObjFromFullPath(parent_path);
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(account->place.parent_fingerprint, keytext::Fingerprint(parent->GetPublicKey()));
  auto at_path = master.first.DeriveKeyPairObjFromFullPath(kDefaultIndexPathPrefix);
  ASSERT_TRUE(at_path.has_value());
  // Child keys depend on the point and the chain code together, so both must match.
  EXPECT_EQ(account->key.point(), at_path->point());
  EXPECT_EQ(keykit_test::CodeOf(account->key.chain_code()),
            keykit_test::CodeOf(at_path->chain_code()));
  // A trailing space is neither trimmed nor refused: it gives a different account key.
  EXPECT_NE(DeriveAccountKey(std::string(kMnemonic) + " ").value(), *text);
}

TEST(AccountTest, RefusesRangesOutsideTheLimitsBeforeReadingFurther) {
  const std::string account_key = DeriveAccountKey(kMnemonic).value();
  // The rows also fix the order of the checks. "not a key" with count 1001 reports the count, so
  // the count is checked before the key is read; with count 1 the space at byte 3, counted from 0,
  // is reported. The last range starts at a normal index and reaches the first hardened one after
  // 648 steps.
  const struct {
    std::string key;
    std::uint32_t from;
    std::int64_t count;
    std::string_view want;
  } kCases[] = {
      {account_key, 0, 0, "count must be 1 to 1000, got 0"},
      {account_key, 0, -1, "count must be 1 to 1000, got -1"},
      {account_key, 0, 1001, "count must be 1 to 1000, got 1001"},
      {"not a key", 0, 1001, "count must be 1 to 1000, got 1001"},
      {"not a key", 0, 1, "invalid account key: illegal base58 data at input byte 3"},
      {account_key, 2147483648u, 1,
       "only private key can derive keys for hardened child 2147483648"},
      {account_key, 4294967295u, 1,
       "only private key can derive keys for hardened child 4294967295"},
      {account_key, 2147483000u, 1000,
       "only private key can derive keys for hardened child 2147483648"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.count));
    auto got = DeriveAddresses(c.key, c.from, c.count);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want);
  }
  // The index just below the refused 2147483648 must still work, which pins the limit from the
  // other side.
  auto last_normal = DeriveAddresses(account_key, 2147483647u, 1);
  ASSERT_TRUE(last_normal.has_value());
  EXPECT_EQ(last_normal->front().index, 2147483647u);
}

}  // namespace
}  // namespace keykit
