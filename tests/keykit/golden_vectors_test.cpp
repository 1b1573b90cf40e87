// Keys derived from mnemonics must never change between versions: these vectors were
// computed once with an independent big-integer implementation and pin the master key
// text, the re-hash rule, both child steps, the index path 66/0/0/0 and the curve backend.
#include <string>
#include <thread>
#include <vector>

#include "keykit/hdkey/keys.h"
#include "keykit/key_pair.h"
#include "keykit/test_util.h"

namespace keykit {
namespace {

using keykit_test::HexOf;

constexpr const char* kTwelveWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "ability";

struct MasterVector {
  const char* mnemonic;
  const char* d;
  const char* code;
};

const MasterVector kMasters[] = {
    {kTwelveWords, "3cf6775cfb84598cae910dc8bbe97816b34a9c63db00ca1a18c2d03596b6f9df",
     "b0574f871c34cb196d1ee7149d1c4fe6550ea866800758e981b9675df5c57d16"},
    {"", "898f10a5b9491ba743e8754122fa4cde53da40aceeaa1014e864d42074aaa7df",
     "8a67d9901a91d5fc516b97461ec587a09c5eba8b7e13eaf57d703566d6cc7b2f"},
};

// The child at 66/0/0/0/index: scalar, chain code and the X coordinate of its point.
struct ChildVector {
  const char* mnemonic;
  std::uint32_t index;
  const char* d;
  const char* code;
  const char* x;
};

const ChildVector kChildren[] = {
    {kTwelveWords, 0u, "63948d4bfb5e2e550529a6048908dfcb17dc76618edcf6a862df39ac5b6e4bd3",
     "e07c6ec12d2c292218bb23edeb393b0708251982ce79320e272956c97b5c7d47",
     "0ee27b7adb38e503bb0db2ebea64b22e5045a64e3b5786a5150484786b6a7f8d"},
    {kTwelveWords, 1u, "ba2f19ffaf1b81ecedfc7bfd164cc95032159ec104c90ca16c348f361e50bb9d",
     "055caa4270501e960944ab16a01fd156d576ec0aec428e679493c0211c5751f3",
     "5c5b0188b441b3de7caea374977c178d2581334e70b6879ed2e5da88bad49de9"},
    {kTwelveWords, 2147483648u, "98d369fab1af45e6c0045cf0b89ae00a44c7562fbeeaa55332ac8117c8745847",
     "0c42283a71d39b0cd36d9a09c6075b1af236aee014e9287843a560ce857429ea",
     "6cb9cbf3de29e574534dc56666929ba99afeff54eeb2841f7aec4d1b13a02474"},
    {kTwelveWords, 4294967295u, "b35bd32b7d62f0926c1b3925d978746fb899af98d0e8659c6baa4d1579617536",
     "5be9953402b9b2a9eae90e56b5092cf6ee4234148d00851ee14c4f541e53770d",
     "5c073c74f5f4726804d010a5b8c7a33620dd9943f99145e3df3bac24ed8d43f2"},
    {"", 0u, "3c88750ec348cf9fe2bb7065bc7dae909caccf77c4242e06a2301ffe4c7dd9af",
     "8476b8e6ba1baeb2465ee00bb9e467c9f23e115d813c6d2957e8224e63fbdfef",
     "a39b64c72ec9c33fe44c85d2159671f750ea40811247d32139815acd4acc4366"},
    {"", 1u, "755029c98ed9f03703ebd2cb321b31229ba51c510b2bdff525c1f4f501ce0516",
     "f7d713dec990ec13737cd5b948dc027e13fc2f51cf36ed1ec2a0566fac9b09d2",
     "4e9170e1cf49fd5f08098d9012971e0ac6f95e9aa687e8bd0022a368f1f5b3f9"},
    {"", 2147483648u, "ee2940f64685be4d92fa6bc657ad242b8906e74fa65f0addc9952abacd8ef734",
     "eecfe3ae429b8b6f9de9fee8566349819c3765cbd7f34f5987e5201c3378d551",
     "c61a2983e4aa6880a5809c6449e18e2965e6dd3d643680f19b48be33b808c2f1"},
    {"", 4294967295u, "13336937a3ef95da92635199488ce098f578c51fa9a2f263951bb861a7521124",
     "69c2bfcd662d740e438309c4de6111b06616c6914a5bcc7f9fc45a55e72634f4",
     "64266024527cc0d8e4a3ee69d785940e6d2d5b6dd437e35b647d47f7bcf56798"},
};

TEST(GoldenVectors, MasterKeys) {
  for (const MasterVector& v : kMasters) {
    SCOPED_TRACE(std::string("'") + v.mnemonic + "'");
    const auto master = hdkey::CreateMasterKey(v.mnemonic);
    EXPECT_EQ(HexOf(master.first.d()), v.d);
    ASSERT_TRUE(master.first.chain_code().has_value());
    EXPECT_EQ(HexOf(master.first.chain_code()->value()), v.code);
  }
}

TEST(GoldenVectors, ChildrenBelowTheDefaultPrefix) {
  for (const ChildVector& v : kChildren) {
    SCOPED_TRACE(std::string("'") + v.mnemonic + "' / " + std::to_string(v.index));
    const auto master = hdkey::CreateMasterKey(v.mnemonic);
    const auto parent = master.first.DeriveKeyPairObjFromFullPath(kDefaultIndexPathPrefix);
    ASSERT_TRUE(parent.has_value());
    const auto child = parent->DeriveChildPrivateKey(v.index);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(HexOf(child->d()), v.d);
    ASSERT_TRUE(child->chain_code().has_value());
    EXPECT_EQ(HexOf(child->chain_code()->value()), v.code);
    EXPECT_EQ(HexOf(child->point().x), v.x);
  }
}

// Request threads derive at once: the backend's per-thread contexts and one-time set-up
// must give every thread the same keys.
TEST(GoldenVectors, SameKeysFromManyThreadsAtOnce) {
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      for (const ChildVector& v : kChildren) {
        auto master = hdkey::CreateMasterKey(v.mnemonic);
        auto parent = master.first.DeriveKeyPairObjFromFullPath(kDefaultIndexPathPrefix);
        if (!parent.has_value()) return;
        auto child = parent->DeriveChildPrivateKey(v.index);
        if (!child.has_value()) return;
        got[static_cast<std::size_t>(t)].push_back(HexOf(child->point().x));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const auto& xs = got[static_cast<std::size_t>(t)];
    ASSERT_EQ(xs.size(), std::size(kChildren));
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(xs[i], kChildren[i].x);
  }
}

}  // namespace
}  // namespace keykit
