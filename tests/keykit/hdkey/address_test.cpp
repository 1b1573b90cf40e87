// Addresses: the digest of the uncompressed point, whichever record it comes from.
#include <gtest/gtest.h>

#include <string>

#include "keykit/key_test_util.h"
#include "keykit/sm3/sm3.h"

namespace keykit {
namespace {

using hdkey::PrivateKey;
using keykit_test::HexOf;
using keykit_test::KeyOf;

TEST(AddressTest, IsTheDigestOfThePoint) {
  PrivateKey one = KeyOf("0000000000000000000000000000000000000000000000000000000000000001");
  EXPECT_EQ(one.GetAddress(), "YW1a8ebc45db0c198888a115984193ff485315b84e");

  for (std::string_view d_hex : keykit_test::kScalars) {
    SCOPED_TRACE(d_hex);
    PrivateKey key = KeyOf(d_hex);
    PrivateKey pruned = KeyOf(d_hex, std::nullopt);
    const std::string from_private = key.GetAddress();
    EXPECT_EQ(from_private, key.GetPublicKey().GetAddress());
    EXPECT_EQ(from_private, pruned.GetAddress());
    ASSERT_EQ(from_private.size(), 42u);
    EXPECT_TRUE(from_private.starts_with("YW"));
    EXPECT_EQ(from_private.find_first_not_of("0123456789abcdef", 2), std::string::npos);
  }
}

// A point whose X starts with a zero byte is still hashed with 32 bytes per coordinate.
TEST(AddressTest, LeadingZeroCoordinateKeepsItsWidth) {
  keykit_test::U256 d{};
  curve::AffinePoint point;
  for (int i = 1; i < 5000; ++i) {
    d[30] = static_cast<std::uint8_t>(i >> 8);
    d[31] = static_cast<std::uint8_t>(i);
    point = curve::MulBase(d);
    if (point.x[0] == 0) break;
  }
  ASSERT_EQ(point.x[0], 0) << "no small scalar with a short X";
  base::Bytes encoded{0x04};
  encoded.insert(encoded.end(), point.x.begin(), point.x.end());
  encoded.insert(encoded.end(), point.y.begin(), point.y.end());
  const sm3::Digest digest = sm3::Hash(encoded);
  EXPECT_EQ(hdkey::PrivateKey(d, std::nullopt).GetAddress(),
            "YW" + HexOf(base::ByteView(digest).first(20)));
}

}  // namespace
}  // namespace keykit
