// HD key records: the scalar test, the key string with its re-hash loop, master keys, the
// two kinds of child steps and index paths, checked against hand-built HMAC inputs.
#include "keykit/hdkey/derivation.h"

#include <string>
#include <vector>

#include "keykit/hdkey/keys.h"
#include "keykit/key_test_util.h"
#include "keykit/sm3/sm3.h"

namespace keykit {
namespace {

using hdkey::KeyString;
using hdkey::PrivateKey;
using hdkey::PublicKey;
using keykit_test::BytesOfHex;
using keykit_test::CodeOf;
using keykit_test::HexOf;
using keykit_test::U256;
using keykit_test::U256Of;

constexpr std::string_view kMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "ability";

PrivateKey Master(std::string_view mnemonic = kMnemonic) {
  return hdkey::CreateMasterKey(mnemonic).first;
}

// The HMAC part of one child step done by hand: IL (checked valid) and the chain code.
std::pair<U256, base::Bytes> ExpectedKeyString(base::ByteView code, base::ByteView seed) {
  const sm3::Digest left = sm3::Hmac(code, seed);
  EXPECT_TRUE(hdkey::ValidatePrivateKey(left).has_value());
  const sm3::Digest right = sm3::Hmac(code, left);
  return {left, base::Bytes(right.begin(), right.end())};
}

TEST(ValidatePrivateKey, AcceptsExactlyOneToNMinusOne) {
  struct Case {
    const char* name;
    std::string hex;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"one", std::string(63, '0') + "1", true},
      {"n-1", "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54122", true},
      {"zero", std::string(64, '0'), false},
      {"n", "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123", false},
      {"all ff", std::string(64, 'f'), false},
      {"31 bytes of one", std::string(61, '0') + "1", false},
      {"33 bytes of one", std::string(65, '0') + "1", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto status = hdkey::ValidatePrivateKey(BytesOfHex(c.hex));
    EXPECT_EQ(status.has_value(), c.valid);
    if (!c.valid) {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().text(), "invalid integer");
    }
  }
}

// A scripted MAC: first n (invalid), then zero (invalid), then a valid value, then the
// chain code half; each call records its data so the loop's inputs can be checked.
struct ScriptedMac {
  static inline std::vector<base::Bytes> data_seen;
  static inline int calls = 0;
  static sm3::Digest Mac(base::ByteView, base::ByteView data) {
    data_seen.emplace_back(data.begin(), data.end());
    sm3::Digest out{};
    switch (calls++) {
      case 0: out = curve::Order(); break;
      case 1: break;
      case 2: out.fill(0x11); break;
      default: out.fill(0x22); break;
    }
    return out;
  }
};

TEST(DeriveKeyString, RehashesRejectedCandidatesWithThemselves) {
  ScriptedMac::data_seen.clear();
  ScriptedMac::calls = 0;
  const base::Bytes seed = {1, 2, 3};
  const hdkey::KeyString key_string = hdkey::DeriveKeyString(seed, {}, &ScriptedMac::Mac);
  ASSERT_EQ(ScriptedMac::data_seen.size(), 4u);
  EXPECT_EQ(ScriptedMac::data_seen[0], seed);
  EXPECT_EQ(ScriptedMac::data_seen[1], base::Bytes(curve::Order().begin(), curve::Order().end()));
  EXPECT_EQ(ScriptedMac::data_seen[2], base::Bytes(32, 0));
  EXPECT_EQ(ScriptedMac::data_seen[3], base::Bytes(32, 0x11));  // skR is the MAC of skL
  EXPECT_EQ(HexOf(key_string.left.value()), std::string(64, '1'));
  EXPECT_EQ(HexOf(key_string.right.value()), std::string(64, '2'));
}

TEST(MasterKey, IsAFunctionOfTheExactText) {
  const PrivateKey master = Master();
  EXPECT_TRUE(hdkey::ValidatePrivateKey(master.d()).has_value());
  EXPECT_EQ(master.point(), curve::MulBase(master.d()));
  ASSERT_TRUE(master.chain_code().has_value());
  EXPECT_EQ(master.chain_code()->size(), 32u);
  EXPECT_EQ(Master().d(), master.d());

  const auto pair = hdkey::CreateMasterKey(kMnemonic);
  EXPECT_EQ(pair.second.point(), master.point());
  EXPECT_EQ(CodeOf(pair.second.chain_code()), CodeOf(master.chain_code()));

  for (const std::string& other :
       {std::string(kMnemonic) + " ", std::string("Abandon") + std::string(kMnemonic.substr(7)),
        std::string()}) {
    SCOPED_TRACE("'" + other + "'");
    const PrivateKey key = Master(other);
    EXPECT_NE(key.d(), master.d());
    EXPECT_NE(CodeOf(key.chain_code()), CodeOf(master.chain_code()));
    EXPECT_EQ(key.point(), curve::MulBase(key.d()));
  }
}

TEST(PublicKeyBytes, IsUncompressedWithPaddedCoordinates) {
  curve::AffinePoint point;
  point.x[31] = 0xAB;
  point.y[0] = 0xCD;
  const base::Bytes bytes = PublicKey(point, std::nullopt).Bytes();
  ASSERT_EQ(bytes.size(), 65u);
  EXPECT_EQ(HexOf(bytes), "04" + std::string(62, '0') + "ab" + "cd" + std::string(62, '0'));
}

TEST(ChildKey, NormalStepHashesPointAndIndex) {
  const PrivateKey parent = Master();
  for (const std::uint32_t index : {0u, 7u, 2147483647u}) {
    SCOPED_TRACE(index);
    base::Bytes seed = parent.GetPublicKey().Bytes();
    for (int shift = 24; shift >= 0; shift -= 8)
      seed.push_back(static_cast<std::uint8_t>(index >> shift));
    ASSERT_EQ(seed.size(), 69u);
    const auto [il, code] = ExpectedKeyString(parent.chain_code()->value(), seed);
    const auto child = parent.DeriveChildPrivateKey(index);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->d(), curve::ScalarAdd(il, parent.d()));
    EXPECT_EQ(child->point(), curve::MulBase(child->d()));
    EXPECT_EQ(CodeOf(child->chain_code()), code);

    // The public route gives the same child: (IL + d)·G = IL·G + d·G.
    const auto public_child = parent.GetPublicKey().DeriveChildPublicKey(index);
    ASSERT_TRUE(public_child.has_value());
    EXPECT_EQ(public_child->point(), child->point());
    EXPECT_EQ(CodeOf(public_child->chain_code()), CodeOf(child->chain_code()));
    const auto via_private = parent.DeriveChildPublicKey(index);
    ASSERT_TRUE(via_private.has_value());
    EXPECT_EQ(via_private->point(), child->point());
  }
}

// Hardened steps hash d's minimal bytes, behind a single zero byte when shorter than 32.
TEST(ChildKey, HardenedSeedUsesOneZeroByteForShortScalars) {
  struct Case {
    const char* name;
    std::string d;
    std::string seed;  // expected HMAC data, index 0x80000001
  };
  const std::string full = "9c" + std::string(60, '3') + "01";
  const std::string pad31 = "00" + std::string(60, '4') + "05";
  const std::string short29 = "000000" + std::string(56, '5') + "06";
  const std::vector<Case> cases = {
      {"d >= 2^248: no zero byte", full, full + "80000001"},
      {"2^240 <= d < 2^248: same as a pad to 32", pad31, pad31 + "80000001"},
      {"d < 2^240: one zero byte only", short29, "00" + std::string(56, '5') + "06" + "80000001"},
      {"d = 1", std::string(63, '0') + "1",
       "0001"
       "80000001"},
  };
  const base::Bytes code(32, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const U256 d = U256Of(c.d);
    PrivateKey parent(d, base::SecretBytes(base::Bytes(code)));
    const base::Bytes seed = BytesOfHex(c.seed);
    const auto [il, chain] = ExpectedKeyString(code, seed);
    const auto child = parent.DeriveChildPrivateKey(0x80000001u);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(HexOf(child->d()), HexOf(curve::ScalarAdd(il, d)));
    EXPECT_EQ(CodeOf(child->chain_code()), chain);
    EXPECT_EQ(child->point(), curve::MulBase(child->d()));
  }
  // The short case's seed is 34 bytes, not the usual 36.
  EXPECT_EQ(BytesOfHex(cases[2].seed).size(), 34u);
}

TEST(ChildKey, EmptyChainCodeIsAnEmptyHmacKey) {
  PrivateKey parent(Master().d(), base::SecretBytes());
  base::Bytes seed = parent.GetPublicKey().Bytes();
  seed.insert(seed.end(), {0, 0, 0, 3});
  const auto [il, code] = ExpectedKeyString({}, seed);
  const auto child = parent.DeriveChildPrivateKey(3);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->d(), curve::ScalarAdd(il, parent.d()));
  EXPECT_EQ(CodeOf(child->chain_code()), code);
  const auto public_child = parent.GetPublicKey().DeriveChildPublicKey(3);
  ASSERT_TRUE(public_child.has_value());
  EXPECT_EQ(public_child->point(), child->point());
}

TEST(ChildKey, DistinctIndexesGiveUnrelatedChildren) {
  const PrivateKey parent = Master();
  const auto a = parent.DeriveChildPrivateKey(2147483647u);
  const auto b = parent.DeriveChildPrivateKey(2147483648u);
  const auto c = parent.DeriveChildPrivateKey(2147483648u);
  ASSERT_TRUE(a.has_value() && b.has_value() && c.has_value());
  EXPECT_NE(a->d(), b->d());
  EXPECT_NE(CodeOf(a->chain_code()), CodeOf(b->chain_code()));
  EXPECT_EQ(b->d(), c->d());
  EXPECT_EQ(CodeOf(b->chain_code()), CodeOf(c->chain_code()));
}

TEST(ChildKey, RefusalsCarryTheirTexts) {
  const PrivateKey master = Master();
  const PrivateKey pruned(master.d(), std::nullopt);
  const PublicKey pruned_public = pruned.GetPublicKey();
  const PublicKey parent = master.GetPublicKey();

  struct Case {
    const char* name;
    base::Result<PublicKey> result;
    std::string text;
  };
  const std::vector<std::uint32_t> empty;
  const std::vector<std::uint32_t> stops = {1, 2147483648u, 2};
  std::vector<Case> cases;
  cases.push_back({"public hardened 2^31", parent.DeriveChildPublicKey(2147483648u),
                   "only private key can derive keys for hardened child 2147483648"});
  cases.push_back({"public hardened max", parent.DeriveChildPublicKey(4294967295u),
                   "only private key can derive keys for hardened child 4294967295"});
  cases.push_back({"pruned before hardened", pruned_public.DeriveChildPublicKey(2147483648u),
                   "parent key is pruned"});
  cases.push_back({"pruned public", pruned_public.DeriveChildPublicKey(0), "parent key is pruned"});
  cases.push_back({"pruned private", pruned.DeriveChildPublicKey(0), "parent key is pruned"});
  cases.push_back(
      {"empty public path", parent.DeriveKeyPairObjFromFullPath(empty), "empty index path"});
  cases.push_back({"path stops at first failure", parent.DeriveKeyPairObjFromFullPath(stops),
                   "only private key can derive keys for hardened child 2147483648"});
  cases.push_back({"pruned public path", pruned_public.DeriveKeyPairObjFromFullPath(stops),
                   "parent key is pruned"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(c.result.error().text(), c.text);
  }

  const auto pruned_child = pruned.DeriveChildPrivateKey(2147483648u);
  ASSERT_FALSE(pruned_child.has_value());
  EXPECT_EQ(pruned_child.error().text(), "parent key is pruned");
  const auto empty_path = master.DeriveKeyPairObjFromFullPath(empty);
  ASSERT_FALSE(empty_path.has_value());
  EXPECT_EQ(empty_path.error().text(), "empty index path");
  const auto pruned_path = pruned.DeriveKeyPairObjFromFullPath(stops);
  ASSERT_FALSE(pruned_path.has_value());
  EXPECT_EQ(pruned_path.error().text(), "parent key is pruned");
}

TEST(ChildKey, RangesOfPublicChildrenEqualTheirSingleSteps) {
  const PublicKey parent = Master().GetPublicKey();
  for (const auto& [from, count] :
       {std::pair<std::uint32_t, std::uint32_t>{0, 17}, {2147483640u, 8}, {5, 1}}) {
    SCOPED_TRACE(from);
    auto range = parent.DeriveChildPublicKeys(from, count);
    ASSERT_TRUE(range.has_value()) << range.error().text();
    ASSERT_EQ(range->size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
      auto single = parent.DeriveChildPublicKey(from + i);
      ASSERT_TRUE(single.has_value());
      EXPECT_EQ((*range)[i].point(), single->point()) << i;
      EXPECT_EQ(CodeOf((*range)[i].chain_code()), CodeOf(single->chain_code())) << i;
    }
  }
  const struct {
    const char* name;
    base::Result<std::vector<PublicKey>> result;
    std::string text;
  } kRefused[] = {
      {"reaches 2^31", parent.DeriveChildPublicKeys(2147483640u, 9),
       "only private key can derive keys for hardened child 2147483648"},
      {"starts hardened", parent.DeriveChildPublicKeys(4294967295u, 1),
       "only private key can derive keys for hardened child 4294967295"},
      {"pruned first",
       PrivateKey(Master().d(), std::nullopt).GetPublicKey().DeriveChildPublicKeys(2147483648u, 1),
       "parent key is pruned"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(c.result.error().text(), c.text);
  }
}

TEST(IndexPath, WalksStepByStep) {
  const PrivateKey master = Master();
  const std::vector<std::uint32_t> one = {5};
  const std::vector<std::uint32_t> path = {66, 0, 2147483648u, 9};
  const auto single = master.DeriveChildPrivateKey(5);
  const auto via_path = master.DeriveKeyPairObjFromFullPath(one);
  ASSERT_TRUE(single.has_value() && via_path.has_value());
  EXPECT_EQ(via_path->d(), single->d());
  EXPECT_EQ(CodeOf(via_path->chain_code()), CodeOf(single->chain_code()));

  PrivateKey step = master.Clone();
  for (const std::uint32_t index : path) {
    auto next = step.DeriveChildPrivateKey(index);
    ASSERT_TRUE(next.has_value());
    step = std::move(*next);
  }
  const auto walked = master.DeriveKeyPairObjFromFullPath(path);
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ(walked->d(), step.d());
  EXPECT_EQ(CodeOf(walked->chain_code()), CodeOf(step.chain_code()));

  // All-normal paths agree between the private and the public walk.
  const std::vector<std::uint32_t> normal = {66, 0, 0, 0, 2147483647u};
  const auto private_end = master.DeriveKeyPairObjFromFullPath(normal);
  const auto public_end = master.GetPublicKey().DeriveKeyPairObjFromFullPath(normal);
  ASSERT_TRUE(private_end.has_value() && public_end.has_value());
  EXPECT_EQ(public_end->point(), private_end->point());
  EXPECT_EQ(CodeOf(public_end->chain_code()), CodeOf(private_end->chain_code()));
}

// A zero scalar (its point is infinity) can reach derivation from a parsed key text: both
// step kinds must still give a child, never a fault.
TEST(ChildKey, ZeroScalarParentDerivesWithoutFault) {
  const PrivateKey parent(U256{}, keykit_test::ChainCodeOf(0x01));
  ASSERT_TRUE(parent.point().infinity);
  for (const std::uint32_t index : {0u, 2147483648u}) {
    SCOPED_TRACE(index);
    const auto child = parent.DeriveChildPrivateKey(index);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->point(), curve::MulBase(child->d()));
  }
  const auto public_child = parent.GetPublicKey().DeriveChildPublicKey(0);
  const auto private_child = parent.DeriveChildPrivateKey(0);
  ASSERT_TRUE(public_child.has_value() && private_child.has_value());
  EXPECT_EQ(public_child->point(), private_child->point());
}

}  // namespace
}  // namespace keykit
